// The meter tick of the composite stage: once every 2048 frames, one entry in
// each meter history, in the order of the chain's meters: the AGC, the FFT
// compressors, the classic multiband's bands, the noise gate, the clipper,
// the stereo boost, the de-esser, the bass AGC, the declipper, the
// singleband compressors, the FFT multiband's bands, the input and output
// levels and the composite limiter. After reading a stage's extremes the tick
// tells the stage to start them again.
//
// The stereo image, the bass boost and the FM hiss reducer keep no meter
// values, so their histories are not written.
#include <algorithm>
#include <cstdint>

#include "clipper/clip.h"
#include "clipper/declipper_wrapper.h"
#include "composite/composite_encoder.h"
#include "dynamics/agc_bass_band.h"
#include "dynamics/band_gain_computer.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/emphasis_limiter_pair.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/highs_deesser.h"
#include "dynamics/noise_gate.h"
#include "dynamics/rms_agc.h"
#include "dynamics/singleband_compressor.h"
#include "dynamics/singleband_rms_compressor.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "stage/meter_history.h"

namespace {

constexpr float inverse_full_scale = 1.0f / 32768.0f;
constexpr float inverse_max_sample = 3.0518509e-05f;  // 1 / 32767
// The value of a meter series that this meter does not use.
constexpr float unused_series = -1.0f;

float ring_peak(HistoryRing16* ring, float rate) {
    if (!ring) return 0.0f;
    // Every window ends at the newest sample the ring holds.
    ring->anchor_pos = ring->write_pos;
    return ring->peak_over_window(CompositeEncoder::meter_tick_frames, rate);
}

// Gains are shown in percent.
constexpr float percent_scale = 100.0f;
// The AGC's three band engines (the second slot is band 1's measuring twin).
constexpr int agc_band_engines[3] = {0, 2, 3};
// The emphasis limiter's ratio is shown in percent of the de-esser's scale.
constexpr float emphasis_peak_scale = 0.01f;
// Keeps the singleband compressor's ratio finite at a gain of 0.
constexpr float singleband_gain_offset = 0.00001f;
// The stereo boost's ratios need this many accumulated samples to mean
// something; until then the meter repeats its last ratios.
constexpr int32_t stereo_boost_min_samples = 10000;
// Keeps the stereo boost's ratios finite in silence.
constexpr float stereo_boost_offset = 0.000001f;
// The FFT band compressor's gain histogram: its bins span gains 0..1 (the
// total follows the last bin), and the median is recomputed on every ninth
// tick (it moves slowly).
constexpr int histogram_bins = GainChannelMeters::histogram_bins;
constexpr int32_t ticks_per_median = 9;
// The peaks of the declipper are on the 16-bit scale and shown over 65536.
constexpr float declipper_peak_scale = 1.0f / 65536.0f;

// One pair of rings from a gain engine: the follower's gain and the block
// gain (times `gain_scale`) and the deepest reduction since the last tick,
// which the engine restarts at its next block.
void tick_gain_engine(RmsAgc* agc, MeterHistory* pair, float gain_scale, bool main_gain_shown, float seconds) {
    if (!agc) return;
    for (int c = 0; c < 2; ++c) {
        const float first = main_gain_shown ? agc->main_gain[c] * gain_scale : agc->block_gain[c] * gain_scale;
        const float second = main_gain_shown ? agc->block_gain[c] * gain_scale : unused_series;
        pair[c].tick(first, second, 1.0f - agc->headroom_min[c], seconds);
    }
    agc->reset_headroom = 1;
}

void tick_agc(Engine& engine, MeterHistories& meters, float seconds) {
    DualBandAgc* agc = engine.agc;
    if (!agc) return;
    for (int p = 0; p < 3; ++p)
        tick_gain_engine(agc->band_engine[agc_band_engines[p]], meters.agc_bands + 2 * p, percent_scale, true,
                         seconds);
    if (RmsAgc* first = agc->band_engine[agc_band_engines[0]])
        meters.gain_reduction[0].tick(1.0f - first->gate_factor, unused_series, unused_series, seconds);
}

// An FFT band compressor's gain and its gain after the loud-burst blending
// at the hop point, each times `scale[c]`, and its deepest output limiting
// since the last tick; the tick restarts that hold itself.
void tick_band_compressor(FftBandCompressor* band, MeterHistory* ring[2], const float scale[2], float seconds) {
    for (int c = 0; c < 2; ++c)
        ring[c]->tick(band->gain_at_hop[c] * scale[c], band->blended_gain_at_hop[c] * scale[c],
                      1.0f - band->limiter_min[c], seconds);
    band->limiter_min[0] = band->limiter_min[1] = 1.0f;
}

// The post-AGC compressor or the second singleband compressor, unscaled.
void tick_fft_compressor(FftBandCompressor* band, MeterHistory* pair, float seconds) {
    if (!band) return;
    MeterHistory* ring[2] = {&pair[0], &pair[1]};
    const float unscaled[2] = {1.0f, 1.0f};
    tick_band_compressor(band, ring, unscaled, seconds);
}

// The classic multiband's bands, one ring per band and channel: the gain
// reduction of the band (the deeper of its own gain and the gain it
// applied) and its clipping since the last tick; the stage restarts its
// clip meters at its next sample.
void tick_classic_multiband(Engine& engine, MeterHistories& meters, float seconds) {
    ClassicMultiband* mb = engine.classic_multiband;
    if (!mb) return;
    for (int b = 0; b < ClassicMultiband::bands; ++b)
        for (int c = 0; c < 2; ++c) {
            const float applied = mb->saved.band_applied_gain[b][c] * mb->saved.steep_gain[b][c];
            meters.classic_multiband[2 * b + c].tick(std::max(mb->saved.band_gain[b][c], applied), applied,
                                                     mb->clip_meter[b][c], seconds);
            mb->band_meter_read[b][c] = 1;
        }
}

// The noise gate's bands: how far each is open (1 - the share it removes).
void tick_noise_gate(Engine& engine, MeterHistories& meters, float seconds) {
    NoiseGate* gate = engine.noise_gate;
    if (!gate) return;
    for (int k = 1; k <= NoiseGate::bands; ++k)
        for (int c = 0; c < 2; ++c)
            meters.noise_gate[2 * (k - 1) + c].tick(1.0f - gate->band_gain[k][c], unused_series, unused_series,
                                                    seconds);
}

// The clipper, per channel: the lowest masking floor, and the highest
// masking top with the last block's output-to-clean energy ratio, since the
// last tick; the clipper starts the two extremes again at its next block.
void tick_clipper(Engine& engine, MeterHistories& meters, float seconds) {
    Clip* clip = engine.clipper;
    if (!clip) return;
    for (int c = 0; c < 2; ++c) {
        meters.clipper[c].tick(clip->masking_floor_min[c], unused_series, unused_series, seconds);
        meters.clipper_second[c].tick(clip->masking_top_max[c], clip->energy_ratio_last[c], unused_series,
                                      seconds);
        clip->meter_reset[c] = 1;
    }
}

// The stereo boost inside the classic multiband: its side level and its
// boosted side level over its band level, from the sums since the last
// ratios, which then start again. (The standalone stereo boost keeps no
// sums.) Too few samples repeat the last ratios.
void tick_stereo_boost(Engine& engine, MeterHistories& meters, float last_ratios[2], float seconds) {
    ClassicMultiband* mb = engine.classic_multiband;
    if (mb && mb->sb_sample_count > stereo_boost_min_samples) {
        const float inverse_level = 1.0f / (mb->sb_level_sum + stereo_boost_offset);
        last_ratios[0] = (mb->sb_side_sum + stereo_boost_offset) * inverse_level;
        last_ratios[1] = (mb->sb_boosted_side_sum + stereo_boost_offset) * inverse_level;
        mb->sb_meter_read[0] = mb->sb_meter_read[1] = 1;
    }
    meters.stereo_boost[0].tick(last_ratios[0], last_ratios[1], unused_series, seconds);
}

// The de-esser: with FM pre-emphasis on, the emphasis limiter's engine and
// its own hold; else the highs de-esser's engine and its section ramps.
void tick_deesser(Engine& engine, MeterHistories& meters, float seconds) {
    const bool emphasis = engine.FmEnab && engine.FmPreOn;
    EmphasisLimiterPair* pair = engine.emphasis_limiters;
    RmsAgc* agc = emphasis ? (pair ? pair->normal_engine : nullptr)
                           : (engine.highs_deesser ? engine.highs_deesser->deesser_engine : nullptr);
    if (!agc) return;
    float hold;
    float scale = 1.0f;
    if (emphasis) {
        hold = pair->ratio_min;
        pair->ratio_min = 1.0f;
        scale = emphasis_peak_scale;
    } else {
        hold = std::min(agc->ramp_min[0], agc->ramp_min[1]);
    }
    const float peak = std::max(agc->section_over_max[0], agc->section_over_max[1]);
    meters.highs_deesser[0].tick(peak * scale, unused_series, 1.0f - hold, seconds);
    agc->reset_ramp_min[0] = agc->reset_ramp_min[1] = 1;
    agc->reset_section_max = 1;
}

// The declipper: input and restored peaks of each channel since the last
// tick; the stage starts them again at its next block.
void tick_declipper(Engine& engine, MeterHistories& meters, float seconds) {
    DeclipperWrapper* declipper = engine.declipper;
    if (!declipper) return;
    for (int c = 0; c < 2; ++c)
        meters.declipper[c].tick(declipper->peak_meters[c] * declipper_peak_scale,
                                 declipper->peak_meters[2 + c] * declipper_peak_scale, unused_series, seconds);
    declipper->meter_reset = 1;
}

// The singleband compressor: its gain as a share of the gain it releases to
// (1 while it does not compress), both channels from the shared gain; or,
// with its RMS AGC, that engine's gain and reduction.
void tick_singleband(Engine& engine, MeterHistories& meters, float seconds) {
    if (engine.SiAgc) {
        if (SinglebandRmsCompressor* rms = engine.singleband_rms_compressor)
            tick_gain_engine(rms->rms_engine, meters.singleband_compressor, percent_scale, false, seconds);
        return;
    }
    SinglebandCompressor* s = engine.singleband_compressor;
    if (!s) return;
    const float v = (1.0f / (s->max_volume + singleband_gain_offset)) * s->gain_state[0];
    for (MeterHistory& ring : meters.singleband_compressor) ring.tick(v, unused_series, unused_series, seconds);
}

// The median of a band's gain histogram: the upper edge of the first bin at
// which the running count reaches half the total; 0 for an empty one.
float histogram_median(const uint64_t* histogram, uint64_t total) {
    const uint64_t half = total / 2;
    if (half == 0) return 0.0f;
    uint64_t running = 0;
    int k = 1;
    for (; k <= histogram_bins; ++k) {
        running += histogram[k - 1];
        if (running >= half) break;
    }
    return static_cast<float>(std::min(k, histogram_bins)) / static_cast<float>(histogram_bins);
}

// The FFT multiband's bands, one ring per band and channel (band b's left in
// ring b, its right in ring 9 + b). With band coupling on the gains are
// shown as coupled: scaled by the coupled gain over the band's own. Each
// ring's current value is the band's median gain, unless hidden.
void tick_fft_multiband(Engine& engine, MeterHistories& meters, float seconds) {
    FftMultiband* mb = engine.fft_multiband;
    if (!mb) return;
    for (int b = 0; b < FftMultiband::max_bands; ++b) {
        FftBandCompressor* band = mb->mb_bands[b];
        if (!band) continue;
        MeterHistory* ring[2] = {&meters.fft_multiband[b], &meters.fft_multiband[FftMultiband::max_bands + b]};
        float scale[2] = {1.0f, 1.0f};
        if (mb->band_coupling > 0.0f)
            for (int c = 0; c < 2; ++c)
                // A band gain of 0 has no share to scale by: shown as it is.
                if (band->gain_at_hop[c] != 0.0f) scale[c] = band->coupled_gain_at_hop[c] / band->gain_at_hop[c];
        tick_band_compressor(band, ring, scale, seconds);
        for (int c = 0; c < 2; ++c) {
            if (mb->hide_median) {
                ring[c]->current_value = -1.0f;
                continue;
            }
            if (++band->histogram_reads[c] >= ticks_per_median) {
                band->histogram_reads[c] = 0;
                const uint64_t* histogram = band->gain_histogram[c];
                band->histogram_median[c] = histogram_median(histogram, histogram[histogram_bins]);
            }
            ring[c]->current_value = band->histogram_median[c];
        }
    }
}

// Input levels: before and after the input gain.
void tick_input_levels(Engine& engine, MeterHistories& meters, float rate, float seconds) {
    for (int c = 0; c < 2; ++c) {
        const float raw = ring_peak(engine.input_trace_raw[c], rate) * inverse_full_scale;
        const float gained = ring_peak(engine.input_trace[c], rate) * inverse_full_scale;
        meters.input_levels[c].tick(raw, gained, unused_series, seconds);
    }
}

// Output levels: de-emphasised and processed. With FM on and the multiplex
// inside full scale, both are scaled to the processed peak.
void tick_output_levels(Engine& engine, MeterHistories& meters, float rate, float seconds) {
    const float processed_peak[2] = {ring_peak(engine.output_trace_a[0], rate),
                                     ring_peak(engine.output_trace_a[1], rate)};
    float scale = 1.0f;
    float limit = 16.0f;
    if (engine.FmEnab && ring_peak(engine.mpx_trace, rate) < 32768.0f) {
        scale = 32767.0f / std::max({processed_peak[0], processed_peak[1], 32767.0f});
        limit = 1.0f;
    }
    for (int c = 0; c < 2; ++c) {
        const float deemphasized = ring_peak(engine.output_trace_b[c], rate);
        meters.output_levels[c].tick(std::min(limit, deemphasized * scale * inverse_full_scale),
                                     std::min(limit, processed_peak[c] * scale * inverse_full_scale), unused_series,
                                     seconds);
    }
}

// The parts of a tick, by the group of the chain whose stages they read
// (bit g: ChainGroup g); the levels and the composite limiter belong to the
// output side, which runs on the caller's thread.
constexpr unsigned group_bit(ChainGroup g) { return chain_group_bits(static_cast<int>(g), static_cast<int>(g) + 1); }
constexpr unsigned front_part = group_bit(ChainGroup::front);
constexpr unsigned middle_part = group_bit(ChainGroup::middle);
constexpr unsigned back_part = group_bit(ChainGroup::back);
constexpr unsigned output_part = 1u << chain_groups;
constexpr unsigned every_part = front_part | middle_part | group_bit(ChainGroup::feed) | back_part | output_part;

// The histories whose stages may run on the chain's second thread: those of
// the middle group and of the feed.
template <class Visit>
void visit_deferrable(MeterHistories& m, Visit visit) {
    for (MeterHistory& h : m.post_agc_compressor) visit(h);
    for (MeterHistory& h : m.classic_multiband) visit(h);
    for (MeterHistory& h : m.stereo_boost) visit(h);
    for (MeterHistory& h : m.fft_multiband) visit(h);
    for (MeterHistory& h : m.singleband_compressor) visit(h);
    for (MeterHistory& h : m.singleband_compressor_2) visit(h);
}

}  // namespace

void CompositeEncoder::record_meter_parts(Engine& engine, unsigned parts) {
    MeterHistories* meters = engine.meters;
    if (!meters) return;

    const float rate = meter_tick_rate;
    const float seconds = rate > 0.0f ? static_cast<float>(meter_tick_frames) / std::max(rate, 1.0f) : -1.0f;
    // The singleband compressors follow the BS.412 limiter in the back half
    // where it runs.
    const unsigned feed_part = engine.bs412_on ? back_part : group_bit(ChainGroup::feed);

    if (parts & front_part) tick_agc(engine, *meters, seconds);
    if (parts & middle_part) tick_fft_compressor(engine.post_agc_compressor, meters->post_agc_compressor, seconds);
    if (parts & middle_part) tick_classic_multiband(engine, *meters, seconds);
    if (parts & front_part) tick_noise_gate(engine, *meters, seconds);
    if (parts & back_part) tick_clipper(engine, *meters, seconds);
    if (parts & middle_part) tick_stereo_boost(engine, *meters, stereo_boost_meter, seconds);
    if (parts & back_part) tick_deesser(engine, *meters, seconds);
    if (AgcBassBand* bass = engine.agc_bass_band; bass && (parts & front_part))
        tick_gain_engine(bass->bass_engine, meters->agc_bass_band, 1.0f, false, seconds);
    if (parts & front_part) tick_declipper(engine, *meters, seconds);
    if (parts & feed_part) tick_singleband(engine, *meters, seconds);
    if (parts & feed_part)
        tick_fft_compressor(engine.singleband_compressor_2, meters->singleband_compressor_2, seconds);
    if (parts & middle_part) tick_fft_multiband(engine, *meters, seconds);
    if (!(parts & output_part)) return;
    tick_input_levels(engine, *meters, rate, seconds);
    tick_output_levels(engine, *meters, rate, seconds);

    // The composite limiter: peak and deepest gain since the last tick.
    meters->composite_limiter[0].tick(composite_peak * inverse_max_sample, unused_series, 1.0f - limiter.min_gain,
                                      seconds);
    limiter.min_gain = 1.0f;
    composite_peak = 0.0f;
}

void CompositeEncoder::record_meter_tick(Engine& engine) {
    const unsigned busy = engine.meter_groups_busy;
    record_meter_parts(engine, every_part & ~busy);
    if (!busy) return;
    engine.meter_groups_pending |= busy;
    ++engine.meter_ticks_pending;
}

void CompositeEncoder::catch_up_meter_ticks(Engine& engine) {
    const int ticks = engine.meter_ticks_pending;
    if (ticks == 0) return;
    engine.meter_ticks_pending = 0;
    const unsigned parts = engine.meter_groups_pending;
    engine.meter_groups_pending = 0;
    if (!engine.meters) return;
    // One reading; the histories it wrote get it again for each tick that
    // waited besides (a second reading would find the extremes just reset).
    MeterHistories& meters = *engine.meters;
    int written[MeterHistories::count];
    int n = 0;
    visit_deferrable(meters, [&](MeterHistory& h) { written[n++] = h.write_index; });
    record_meter_parts(engine, parts);
    n = 0;
    visit_deferrable(meters, [&](MeterHistory& h) {
        if (h.write_index != written[n++]) h.repeat_last(ticks - 1);
    });
}
