// The meter tick of the composite stage: once every 2048 frames, one entry in
// each meter history of the stages built so far (the AGC, the band stages,
// the de-esser, the bass AGC, the singleband compressor, the declipper, input
// and output levels and the composite limiter). The meters of the other
// processing stages join as those stages are built.
#include <algorithm>

#include "clipper/declipper_wrapper.h"
#include "composite/composite_encoder.h"
#include "dynamics/agc_bass_band.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/emphasis_limiter_pair.h"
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

// The singleband compressor: the gain it may return to over its gain; or,
// with its RMS AGC, that engine's gain and reduction.
void tick_singleband(Engine& engine, MeterHistories& meters, float seconds) {
    if (engine.SiAgc) {
        if (SinglebandRmsCompressor* rms = engine.singleband_rms_compressor)
            tick_gain_engine(rms->rms_engine, meters.singleband_compressor, percent_scale, false, seconds);
        return;
    }
    SinglebandCompressor* s = engine.singleband_compressor;
    if (!s) return;
    const float v = (1.0f / (s->gain_state[0] + singleband_gain_offset)) * s->max_volume;
    for (MeterHistory& ring : meters.singleband_compressor) ring.tick(v, unused_series, unused_series, seconds);
}

}  // namespace

void CompositeEncoder::record_meter_tick(Engine& engine) {
    MeterHistories* meters = engine.meters;
    if (!meters) return;

    const float rate = meter_tick_rate;
    const float seconds = rate > 0.0f ? static_cast<float>(meter_tick_frames) / std::max(rate, 1.0f) : -1.0f;

    tick_agc(engine, *meters, seconds);

    // The classic multiband's bands, one ring per band and channel: the
    // gain reduction of the band (the deeper of its own gain and the gain it
    // applied) and its clipping since the last tick; the stage restarts its
    // clip meters at its next sample.
    if (ClassicMultiband* mb = engine.classic_multiband) {
        for (int b = 0; b < ClassicMultiband::bands; ++b)
            for (int c = 0; c < 2; ++c) {
                const float applied = mb->saved.band_applied_gain[b][c] * mb->saved.steep_gain[b][c];
                meters->classic_multiband[2 * b + c].tick(std::max(mb->saved.band_gain[b][c], applied), applied,
                                                          mb->clip_meter[b][c], seconds);
                mb->band_meter_read[b][c] = 1;
            }
    }
    // The noise gate's bands: how far each is open (1 - the share it
    // removes).
    if (NoiseGate* gate = engine.noise_gate) {
        for (int k = 1; k <= NoiseGate::bands; ++k)
            for (int c = 0; c < 2; ++c)
                meters->noise_gate[2 * (k - 1) + c].tick(1.0f - gate->band_gain[k][c], unused_series, unused_series,
                                                         seconds);
    }

    // The declipper: input and restored peaks of each channel since the last
    // tick (on the 16-bit scale, shown over 65536); the stage starts them
    // again at its next block.
    if (DeclipperWrapper* declipper = engine.declipper) {
        for (int c = 0; c < 2; ++c)
            meters->declipper[c].tick(declipper->peak_meters[c] / 65536.0f, declipper->peak_meters[2 + c] / 65536.0f,
                                      -1.0f, seconds);
        declipper->meter_reset = 1;
    }
    tick_deesser(engine, *meters, seconds);
    if (AgcBassBand* bass = engine.agc_bass_band)
        tick_gain_engine(bass->bass_engine, meters->agc_bass_band, 1.0f, false, seconds);
    tick_singleband(engine, *meters, seconds);

    // Input levels: before and after the input gain.
    for (int c = 0; c < 2; ++c) {
        const float raw = ring_peak(engine.input_trace_raw[c], rate) * inverse_full_scale;
        const float gained = ring_peak(engine.input_trace[c], rate) * inverse_full_scale;
        meters->input_levels[c].tick(raw, gained, unused_series, seconds);
    }

    // Output levels: de-emphasised and processed. With FM on and the
    // multiplex inside full scale, both are scaled to the processed peak.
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
        meters->output_levels[c].tick(std::min(limit, deemphasized * scale * inverse_full_scale),
                                      std::min(limit, processed_peak[c] * scale * inverse_full_scale), unused_series,
                                      seconds);
    }

    // The composite limiter: peak and deepest gain since the last tick.
    meters->composite_limiter[0].tick(composite_peak * inverse_max_sample, unused_series, 1.0f - limiter.min_gain,
                                      seconds);
    limiter.min_gain = 1.0f;
    composite_peak = 0.0f;
}
