// Reconfiguration: the settings turned into everything the block chain needs
// besides the settings themselves. Cheap writes are redone on every call;
// what costs (stage orders, window tables, the delay ring, the phase rotator
// tables, clearing running dynamics state) is redone only when its inputs
// changed.
//
// Settings reach this point unchecked from settings files. A value that
// becomes a size, an index or a divisor is kept in a safe range here, where
// it is used; values inside their item limits pass unchanged.
#include <algorithm>
#include <cmath>

#include "clipper/declipper_lane_container.h"
#include "composite/composite_block_generator.h"
#include "composite/output_synth.h"
#include "composite/peak_lookahead.h"
#include "composite/rds_encoder.h"
#include "composite/spectrum_analyser.h"
#include "composite/test_tone_generator.h"
#include "dynamics/bs412_limiter.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/natural_dynamics.h"
#include "dynamics/noise_gate.h"
#include "dynamics/singleband_compressor.h"
#include "stage/channel_delay.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"
#include "stage/memory.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"
#include "filters/first_order_filter_pair.h"
#include "filters/phase_equalizer.h"
#include "filters/phase_rotator_convolver.h"
#include "filters/phase_rotator_fir.h"
#include "filters/stereo_boost.h"
#include "filters/stereo_boost_bands.h"
#include "filters/stereo_image.h"

namespace {

// The settings of a block filter's cut, from one filter into its twin.
void copy_filter_cut(const FftBlockFilter& from, FftBlockFilter& to) {
    to.lowpass_frequency = from.lowpass_frequency;
    to.ramp_start_frequency = from.ramp_start_frequency;
    to.no_ramp = from.no_ramp;
    to.highpass_frequency = from.highpass_frequency;
    to.highpass_on = from.highpass_on;
    to.exact_edge = from.exact_edge;
    to.lower_edge = from.lower_edge;
}

constexpr float base_rate_hz = 44100.0f;
constexpr float base_nyquist_hz = base_rate_hz / 2.0f;
constexpr int min_block_order = 9;
constexpr int max_block_order = 12;
// Quality below this would make negative or oversized overlaps.
constexpr float min_quality = 0.2f;
// The composite rate is doubled up to this, and RDS is injected only from
// it on: room for the 57 kHz subcarrier and its sidebands.
constexpr float rds_rate_hz = 120000.0f;
// The 19 kHz pilot needs twice its frequency; the two subcarriers count
// only from this rate.
constexpr float pilot_rate_hz = 38000.0f;
constexpr float sca_rate_hz = 150000.0f;
// The composite limiter: oversampled 8 times (2^3, so its filter runs
// three orders above the block's) when asked to.
constexpr int limiter_oversampling_factor = 8;
constexpr int limiter_order_offset = 3;
// The composite limiter's look-ahead and its blocks: at the large block
// orders, and half of each below them.
constexpr int lookahead_length = 512;
constexpr int lookahead_blocks = 128;
// The composite filters' and the test tone's frame orders: two below in low
// latency.
constexpr int composite_filter_order = 12;
constexpr int test_tone_order = 13;
constexpr int low_latency_order_step = 2;
// The output rate is at most four times the base rate.
constexpr int max_output_factor = 4;
// The composite low-passes end this far below half their rate.
constexpr float nyquist_margin_hz = 300.0f;
// The output filters' low-pass offsets above the output low-pass (`BpLowFrq`).
constexpr float multiband_lowpass_offset_hz = 400.0f;
constexpr float gather_offset_low_latency_hz = 900.0f;
constexpr float gather_offset_hz = 300.0f;
constexpr float gather_lowpass_max_hz = 43600.0f;
constexpr float lowpass_offset_hz = 100.0f;
constexpr float post_highpass_lowpass_offset_hz = 500.0f;
// Injection levels are set in percent.
constexpr float injection_percent = 0.01f;
// `output_selection` values: the two audio outputs and the multiplex.
constexpr int audio_selection_a = 0;
constexpr int audio_selection_b = 1;
constexpr int mpx_selection = 3;

void restart_reading(OutputSynth* synth) {
    if (!synth) return;
    synth->read_pos = 0;
    synth->block_ready = 0;
}

void set_ring_rate(HistoryRing16* ring, float rate) {
    if (!ring) return;
    ring->sample_rate = rate;
    ring->ring_rate = static_cast<float>(ring->upsample_factor) * rate;
}

}  // namespace

void Engine::reconfigure(float, int channel) {
    // The stages on the chain's second thread are about to be set.
    settle_pipeline();
    if (settings_changed) blocks_since_change = 0;
    configure_input_filter();
    configure_block_order();
    const bool changed = restart_on_new_geometry();
    configure_emphasis_time();
    // The flags only on channel-0 calls; everything below uses them as
    // they now stand.
    if (channel == 0) update_stage_flags();
    configure_threads();
    configure_composite_rate();
    configure_composite_blocks();
    configure_output_rate();
    configure_composite_filters();
    configure_sample_rates();
    configure_history_rings();
    configure_stereo_links();
    configure_block_geometry();
    configure_stage_orders(changed);
    // The phase rotator's tables (rebuilt only when an input changed).
    phase_rotator_convolver->design_phase();
    configure_output_filters();
    configure_stereo_boost_bands();
    configure_stereo_image_passes();
    configure_rds_and_composite_limiter();
    configure_audio_share();
    configure_delay(changed);
    settings_changed = 0;
    configure_clean_reference();
    configure_output_selection();
    configure_block_contexts();
    configure_input_ring();
    configure_pipeline();
}

// The input filter pair.
void Engine::configure_input_filter() {
    input_filter_pair->sample_rate = base_rate_hz;
    input_filter_pair->update_coefficients();
}

// Block order and channels. The latency choice becomes the FFT size of
// every block: outside its four options it is held to the nearest.
void Engine::configure_block_order() {
    block_order = std::clamp(GlobLate, min_block_order, max_block_order);
    output_synth->channels = channel_count;
    output_synth_2->channels = channel_count;
    input_ring->channels = channel_count;
    declipper_lanes->start_workers(channel_count);
    low_latency = block_order < max_block_order ? 1 : 0;
}

// A new geometry restarts the hop and the running dynamics state. The
// quality sets the overlap: outside 0.2..1.0 it would make negative or
// oversized overlaps (NaN counts as 1.0). True when the geometry changed.
bool Engine::restart_on_new_geometry() {
    quality = GlobQual >= min_quality ? std::min(GlobQual, 1.0f) : (GlobQual < min_quality ? min_quality : 1.0f);
    const bool changed =
        quality != applied_quality || block_order != applied_order || channel_count != applied_channels;
    if (changed) {
        applied_quality = quality;
        applied_order = block_order;
        applied_channels = channel_count;
        hop_counter = 0;
        restart_reading(output_synth);
        restart_reading(output_synth_2);
        restart_reading(output_synth_3);
        singleband_compressor->reset_gain();
        classic_multiband->clear();
        noise_gate->clear();
        natural_dynamics->clear();
    }
    return changed;
}

// The emphasis time constant: the FM one, else the lossy-codec one.
void Engine::configure_emphasis_time() {
    if (FmEnab && FmPreOn) {
        preemphasis_filter->custom_time_on = 0;
        emphasis_split_filter->custom_time_on = 0;
        emphasis_split_filter->time_constant_choice = preemphasis_filter->time_constant_choice;
    } else {
        preemphasis_filter->custom_time_on = lossy_preemphasis;
        emphasis_split_filter->custom_time_on = lossy_preemphasis;
        preemphasis_filter->custom_time_us = LoTime;
        emphasis_split_filter->custom_time_us = LoTime;
    }
}

void Engine::configure_threads() {
    multicore_enabled = multicore_available && GlobMCor ? 1 : 0;
    composite_on_worker = multicore_enabled && !bs412_on && composite_worker_allowed ? 1 : 0;
}

// The composite rate: raised only for a separate multiplex output, which
// nothing in this program selects.
void Engine::configure_composite_rate() {
    int f = 1;
    if (FmEnab && stream_format.raise_composite_rate[0] && !stream_format.keep_base_rate[0])
        while (base_rate_hz * static_cast<float>(f) < rds_rate_hz) f *= 2;
    composite_factor = f;
    composite_rate = base_rate_hz * static_cast<float>(f);
    spectrum_analyser->sample_rate = composite_rate;
    limiter_oversampling = mpx_oversampling_on ? limiter_oversampling_factor : 1;
}

// The composite limiter's blocks follow the latency.
void Engine::configure_composite_blocks() {
    composite_filter_2->order_offset = limiter_order_offset;
    hard_limit_on = HaEnab;
    if (block_order >= large_block_order) {
        composite_lookahead->block_length = lookahead_length;
        composite_lookahead->block_pairs = lookahead_blocks;
    } else {
        composite_lookahead->block_length = lookahead_length / 2;
        composite_lookahead->block_pairs = lookahead_blocks / 2;
    }
    composite_period = 1.0f / composite_rate;
    input_oversampling = 1;
    base_period = 1.0f / base_rate_hz;
}

// The output rate.
void Engine::configure_output_rate() {
    const int f = composite_factor;
    output_factor = std::min(f, max_output_factor);
    composite_steps = f <= max_output_factor ? 1 : f / max_output_factor;
    output_factor_per_sample = output_factor;
    if (output_factor != applied_output_factor) {
        applied_output_factor = output_factor;
        restart_reading(output_synth);
        restart_reading(output_synth_2);
    }
    output_rate = base_rate_hz * static_cast<float>(output_factor);
    output_synth->oversampling = output_factor;
    output_synth_2->oversampling = output_factor;
}

// The composite side's filters.
void Engine::configure_composite_filters() {
    composite_filter_1->lowpass_frequency = output_rate / 2.0f - nyquist_margin_hz;
    composite_filter_1->order_offset = composite_steps <= 1 ? 0 : composite_steps <= 2 ? 1 : 2;
    composite_filter_3->lowpass_frequency = sca_bandwidth;
    composite_filter_4->lowpass_frequency = 74250.0f;  // the band of the 67 kHz subcarrier
    composite_filter_4->no_ramp = 1;
    composite_filter_4->highpass_frequency = 59750.0f;
    composite_filter_4->highpass_on = 1;
    composite_filter_5->lowpass_frequency = 99250.0f;  // the band of the 92 kHz subcarrier
    composite_filter_5->no_ramp = 1;
    composite_filter_5->highpass_frequency = 84750.0f;
    composite_filter_5->highpass_on = 1;
    composite_filter_2->lowpass_frequency = composite_rate / 2.0f - nyquist_margin_hz;
    composite_filter_2->ramp_start_frequency = -1.0f;
}

void Engine::configure_sample_rates() {
    for (ProcessingStage* stage : std::initializer_list<ProcessingStage*>{
             phase_rotator_convolver, output_filter, post_highpass_filter, early_post_highpass_filter, gather_filter,
             lowpass_filter, pre_lowpass_filter, preemphasis_filter, emphasis_split_filter})
        stage->sample_rate = base_rate_hz;
    channel_delay->sample_rate = output_rate;
    channel_delay_2->sample_rate = output_rate;
    composite_filter_pair->sample_rate = composite_rate;
    composite_filter_pair->update_coefficients();
    for (ProcessingStage* stage : std::initializer_list<ProcessingStage*>{
             composite_block_generator, composite_filter_1, composite_filter_3, composite_filter_4,
             composite_filter_5, test_tone_generator})
        stage->sample_rate = composite_rate;
    composite_filter_2->sample_rate = static_cast<float>(limiter_oversampling) * composite_rate;
    bs412_limiter->mpx_meter.meter_rate = fm_preemphasis_only ? output_rate : composite_rate;
    base_rate = base_rate_hz;
    composite_encoder.meter_tick_rate = base_rate_hz;
}

void Engine::configure_history_rings() {
    for (HistoryRing16* ring : {input_trace_raw[0], input_trace_raw[1], input_trace[0], input_trace[1],
                                filter_pair_trace[0], filter_pair_trace[1], declipper_trace})
        set_ring_rate(ring, base_rate_hz);
    for (HistoryRing16* ring : {output_trace_a[0], output_trace_a[1], output_trace_b[0], output_trace_b[1]})
        set_ring_rate(ring, output_rate);
    for (HistoryRing16* ring : {mpx_trace, composite_trace_a, composite_trace_b}) set_ring_rate(ring, composite_rate);
}

// Both output signals share the fake-stereo delay; the classic multiband
// boosts stereo itself when the stereo boost stage does not run.
void Engine::configure_stereo_links() {
    channel_delay_2->delay_time = channel_delay->delay_time;
    classic_multiband->stereo_boost_inside = StBoosEn && !stereo_boost_on ? 1 : 0;
}

void Engine::configure_block_geometry() {
    block_frames = 1 << block_order;
    overlap_length = 8 * static_cast<int>(static_cast<float>(block_frames / 16) * quality);
    hop_length = block_frames - overlap_length;
    block_samples = 2 * block_frames;
}

// Stage orders, redone only when their inputs changed.
void Engine::configure_stage_orders(bool changed) {
    if (!(settings_changed || changed || low_latency != applied_low_latency)) return;
    applied_low_latency = low_latency;
    const int k = block_order;
    composite_filter_1->set_order(low_latency ? composite_filter_order - low_latency_order_step
                                              : composite_filter_order);
    test_tone_generator->set_order(low_latency ? test_tone_order - low_latency_order_step : test_tone_order);
    // The limiter's filter: one order below the block's when oversampled
    // more than 4 times, else two, each within three orders.
    composite_filter_2->set_order(limiter_oversampling > 4 ? std::clamp(k - 1, 8, 10) : std::clamp(k - 2, 7, 9));
    preemphasis_filter->set_order(k);
    emphasis_split_filter->set_order(k);
    output_filter->set_order(k);
    post_highpass_filter->set_order(k);
    early_post_highpass_filter->set_order(k);
    lowpass_filter->set_order(k);
    pre_lowpass_filter->set_order(k);
    phase_rotator_convolver->set_order(k);
    if (!composite_clipping_on) {
        block_composite_ran = 0;
        composite_block_generator->set_order(k + composite_filter_1->order_offset);
    }
}

// Output filters.
void Engine::configure_output_filters() {
    const float output_lowpass = output_filter->lowpass_frequency;
    classic_multiband->lowpass_active = band_filter_on && lowpass_above_10k ? 1 : 0;
    classic_multiband->lowpass_edge = output_lowpass + multiband_lowpass_offset_hz;
    gather_filter->lowpass_frequency =
        BpEnable ? std::min(gather_lowpass_max_hz,
                            output_lowpass + (low_latency ? gather_offset_low_latency_hz : gather_offset_hz))
                 : gather_lowpass_max_hz;
    lowpass_filter->lowpass_frequency = std::min(output_lowpass + lowpass_offset_hz, base_nyquist_hz);
    if (BpEnable) {
        output_filter->highpass_on = highpass_on && highpass_phase_linear ? 1 : 0;
        post_highpass_filter->lowpass_frequency = output_lowpass + post_highpass_lowpass_offset_hz;
        post_highpass_filter->highpass_frequency = output_filter->highpass_frequency;
        post_highpass_filter->highpass_on = highpass_on && highpass_post_on ? 1 : 0;
        post_highpass_filter->lower_edge = BpPostReduce;
        post_highpass_filter->exact_edge = highpass_phase_linear ? 0 : 1;
    }
    copy_filter_cut(*post_highpass_filter, *early_post_highpass_filter);
}

// The stereo boost's five bands from the classic multiband's ten.
void Engine::configure_stereo_boost_bands() {
    if (!stereo_boost_on) return;
    StereoBoostBands* bands = stereo_boost->bands;
    const ClassicMultiband* mb = classic_multiband;
    if (!bands) return;
    for (int k = 0; k < StereoBoostBands::bands; ++k) {
        bands->band_limit[k + 1] = mb->band_soft_limit[2 * k] + mb->band_soft_limit[2 * k + 1];
        bands->band_upspeed[k + 1] = 0.5f * (mb->band_upspeed[2 * k] + mb->band_upspeed[2 * k + 1]);
        bands->band_downspeed[k + 1] = 0.5f * (mb->band_downspeed[2 * k] + mb->band_downspeed[2 * k + 1]);
    }
    bands->limit_compress = mb->limit_compress;
    bands->sb_strength = mb->sb_strength;
    bands->sb_max_amplification = mb->sb_max_amplification;
    bands->sb_multiplier = mb->sb_multiplier;
    bands->sb_never_below = mb->sb_never_below;
}

// Which stereo image stage shapes the image.
void Engine::configure_stereo_image_passes() {
    if (stereo_image_after_boost) {
        StereoImage* a = stereo_image;
        StereoImage* b = stereo_image_2;
        b->center_bass = a->center_bass;
        b->azimuth_limit = a->azimuth_limit;
        b->azimuth_speed = a->azimuth_speed;
        b->phase_amount = a->phase_amount;
        b->phase_shift = a->phase_shift;
        b->max_angle = a->max_angle;
        b->max_separation = a->max_separation;
        b->width_amount = a->width_amount;
        b->mono_stereo = a->mono_stereo;
        a->azimuth_allowed = 1;
        a->image_allowed = 0;
        b->azimuth_allowed = 0;
        b->image_allowed = 1;
    } else {
        stereo_image->azimuth_allowed = 1;
        stereo_image->image_allowed = StImagEn;
        stereo_image_2->azimuth_allowed = 0;
        stereo_image_2->image_allowed = 0;
    }
}

// RDS and the composite limiter.
void Engine::configure_rds_and_composite_limiter() {
    rds_encoder->set_stereo(FmEncSte);
    composite_lookahead->remove_mode = 0;
    composite_lookahead->short_mode = 0;
    composite_lookahead->limiter_enabled = FmEnab && (FmEncSte || FmEncRds) && FmOverdr > 1.01f ? 1 : 0;
    composite_lookahead->configure();
    rds_encoder->enabled = FmEncRds;
    rds_encoder->set_rate(composite_rate);
}

// The audio's share of the multiplex: what the pilot, RDS and the
// subcarriers leave. It becomes a divisor, so it never reaches 0.
void Engine::configure_audio_share() {
    float injection = 0.0f;
    if (FmEnab) {
        if (FmEncRds && composite_rate >= rds_rate_hz) injection += injection_percent * FmRdsVol;
        if (FmEncSte && composite_rate >= pilot_rate_hz) injection += injection_percent * FmPilVol;
        if (sca1_on && composite_rate >= sca_rate_hz) injection += injection_percent * sca1_level;
        if (sca2_on && composite_rate >= sca_rate_hz) injection += injection_percent * sca2_level;
    }
    audio_share = 1.0f - injection;
    if (!(audio_share >= 1e-3f)) audio_share = 1e-3f;
    audio_share_inverse = 1.0f / audio_share;
}

// The delay from input to output, in interleaved samples: the block plus,
// below order 11, the look-ahead that the short phase rotator uses, and the
// phase equaliser's taps where its output is the programme (with the AGC on
// the AGC's output is, and the equalised block only feeds the clean
// reference). Those two delay each channel, so they count twice in the
// interleaved stream; counted once, an odd value would swap left and right.
void Engine::configure_delay(bool changed) {
    int delay = 2 * block_frames;
    if (phase_rotator_on && block_order < large_block_order)
        delay += 2 * PhaseRotatorFir::lookahead_in_use(phase_rotator_fir->MbIAhead);
    if (phase_equalizer_on && !agc_on) delay += 2 * phase_equalizer->latency(base_rate_hz);
    delay *= input_oversampling;
    engine_delay = std::max(delay, 2);
    composite_delay = composite_lookahead->lookahead / 2 +
                      (composite_filter_2->input_offset / 2) / std::max(limiter_oversampling, 1) - 1;
    if (settings_changed || changed || engine_delay != applied_delay) {
        applied_delay = engine_delay;
        composite_encoder.delay_ring_filled = 0;
        delay_ring_pos = 0;
        release_array(delay_ring);
        delay_ring = aligned_array<float>(static_cast<size_t>(engine_delay) + 2);
    }
}

// The clean reference pays off only at the larger blocks.
void Engine::configure_clean_reference() {
    clean_reference_active =
        block_order >= large_block_order && (NdEnable || classic_multiband_on || bass_protection_on || BbEnable ||
                                             (AgEnable && agc->band_count >= 2))
            ? 1
            : 0;
    stereo_image->azimuth_enabled = StAzimEn;
    stereo_image_2->azimuth_enabled = 0;
}

// What the composite stage outputs.
void Engine::configure_output_selection() {
    mpx_preemphasized_output =
        FmEnab && stream_format.raise_composite_rate[0] && output_selection == mpx_selection && FmPreOn && FmPreOut
            ? 1
            : 0;
    deemphasized_output = (FmEnab && FmPreOn && !FmPreOut) || lossy_preemphasis ? 1 : 0;
    fm_output = FmEnab;
    rds_injected = FmEncRds && composite_rate >= rds_rate_hz ? 1 : 0;
    overdrive_oversampled = composite_lookahead->limiter_enabled && limiter_oversampling > 1 ? 1 : 0;
    audio_output = FmEnab && stream_format.raise_composite_rate[0] ? 0 : 1;
    mpx_selected = output_selection == mpx_selection ? 1 : 0;
    preemphasized_output = FmEnab && FmPreOn && FmPreOut ? 1 : 0;
    audio_selected = output_selection == audio_selection_a || output_selection == audio_selection_b ? 1 : 0;
}

// Block contexts and their window tables.
void Engine::configure_block_contexts() {
    BlockContext& main = *block_context;
    main.frames = block_frames;
    main.length = overlap_length;
    main.overlap = overlap_length;
    main.quality = quality;
    main.order = block_order;
    main.rate = base_rate_hz;
    const uint8_t ssb = composite_block_generator->ssb_enabled;
    main.update_windows(ssb, HACK_Dua);
    // The second thread's context: the same geometry and windows, its own
    // pool.
    *back_block_context = main;
    back_block_context->scratch = back_scratch_pool;
    BlockContext& side = *block_context_composite;
    side.frames = block_frames * output_factor;
    side.length = overlap_length * output_factor;
    side.overlap = overlap_length * output_factor;
    side.quality = quality;
    const int extra = output_factor == 1 ? 0 : output_factor == 2 ? 1 : output_factor == 4 ? 2 : -1;
    side.order = block_order + extra < 0 ? 3 : block_order + extra;
    side.rate = base_rate_hz * static_cast<float>(output_factor);
    side.update_windows(ssb, HACK_Dua);
}

// The main input ring.
void Engine::configure_input_ring() {
    input_ring->set_block_context(*block_context);
    input_ring->oversampling_factor = input_oversampling;
    input_ring->hard_limit = hard_limit_on;
    input_ring->sample_rate = base_rate_hz;
    input_ring->reset_if_resized();
}
