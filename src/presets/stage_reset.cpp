/*
 * Puts the main chain's stages and the engine-wide settings back to their defaults before a
 * factory preset runs. reset_stages_to_defaults sets the latency key, has each main-chain stage
 * reload its defaults in a fixed order, then resets the engine-wide settings, then rewrites the
 * noise gate's band levels and thresholds and finally raises settings_changed. The thresholds come
 * last because noise_gate_threshold reads NoisLevl and the band levels as they stand after the
 * engine-wide reset and the band-level writes.
 */
#include "presets/stage_reset.h"

#include <algorithm>

#include "clipper/clip.h"
#include "clipper/declipper_lane_container.h"
#include "clipper/declipper_wrapper.h"
#include "composite/composite_block_generator.h"
#include "composite/output_synth.h"
#include "composite/spectrum_analyser.h"
#include "dynamics/agc_bass_band.h"
#include "dynamics/bass_boost.h"
#include "dynamics/bass_protection.h"
#include "dynamics/bs412_limiter.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/emphasis_limiter_pair.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/final_limiter.h"
#include "dynamics/highs_deesser.h"
#include "dynamics/natural_dynamics.h"
#include "dynamics/noise_gate.h"
#include "dynamics/output_peak_limiter.h"
#include "dynamics/singleband_compressor.h"
#include "dynamics/singleband_rms_compressor.h"
#include "engine/engine.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"
#include "filters/fft_equalizer.h"
#include "filters/fm_hiss_reducer.h"
#include "filters/phase_equalizer.h"
#include "filters/phase_rotator_convolver.h"
#include "filters/stereo_boost.h"
#include "filters/stereo_image.h"
#include "stage/channel_delay.h"

namespace presets {

namespace {

constexpr int latency_4096_samples = 12;  // option key n: 2^n samples
// The RMS singleband compressor's speeds that its own defaults leave alone.
constexpr float reset_rms_up_speed = 7e-06f;
constexpr float reset_rms_down_speed = 0.000241506f;
constexpr bool keep_full_reset_settings = false;

// The main chain's stages, in the reset's fixed order.
void reset_main_chain_stages(Engine& e) {
    e.stereo_image->load_defaults();
    e.stereo_image_2->load_defaults();
    e.classic_multiband->load_defaults();
    e.fft_multiband->load_defaults();
    e.stereo_boost->load_defaults();
    e.phase_rotator_convolver->load_defaults();
    e.singleband_compressor->load_defaults();
    e.singleband_rms_compressor->load_defaults();
    // These two writes must follow load_defaults; placed before it, the stage's own defaults would
    // replace them.
    e.singleband_rms_compressor->rms_up_speed = reset_rms_up_speed;
    e.singleband_rms_compressor->rms_down_speed = reset_rms_down_speed;
    e.singleband_compressor_2->load_defaults();
    e.post_agc_compressor->load_defaults();
    e.channel_delay->load_defaults();
    e.noise_gate->load_defaults();
    e.output_filter->load_defaults();
    e.post_highpass_filter->load_defaults();
    e.gather_filter->load_defaults();
    e.lowpass_filter->load_defaults();
    e.preemphasis_filter->load_defaults();
    e.emphasis_split_filter->load_defaults();
    e.fm_hiss_reducer->load_defaults();
    e.declipper_lanes->load_defaults();
    e.declipper->load_defaults();
    // The clipper and the block composite generator are reset through set_defaults and reset_state
    // with keep_full_reset_settings, which is false, instead of load_defaults.
    e.clipper->set_defaults(keep_full_reset_settings);
    e.final_limiter->load_defaults();
    e.bass_boost->load_defaults();
    e.output_peak_limiter->load_defaults();
    e.output_synth->load_defaults();
    e.output_synth_2->load_defaults();
    e.output_synth_3->load_defaults();
    e.natural_dynamics->load_defaults();
    e.bs412_limiter->load_defaults();
    e.agc->load_defaults();
    e.bass_protection->load_defaults();
    e.highs_deesser->load_defaults();
    e.emphasis_limiters->load_defaults();
    e.agc_bass_band->load_defaults();
    e.equalizer->load_defaults();
    e.phase_equalizer->load_defaults();
    e.composite_block_generator->reset_state(keep_full_reset_settings);
    e.spectrum_analyser->load_defaults();
}

}  // namespace

float noise_gate_threshold(const Engine& engine, int slot) {
    // Example: NoisLevl 10 and band level 1 give 327.68 x 10 x 1 x 0.125 = 409.6; NoisLevl 0 gives
    // 0, which the floor raises to 0.1. `slot` must index noise_gate_band_level.
    return std::max(0.1f, 327.68f * engine.NoisLevl * engine.noise_gate_band_level[slot] * 0.125f);
}

void reset_stages_to_defaults(Engine& engine) {
    engine.GlobLate = latency_4096_samples;
    reset_main_chain_stages(engine);
    // Runs after the stage resets and before the threshold loop, so the thresholds below use
    // NoisLevl as it stands after this call.
    engine.set_engine_defaults(0);
    // Every band level back to the total level; slot 0 belongs to no band
    // setting and keeps its value.
    for (int band = 1; band <= NoiseGate::bands; ++band) {
        // The band level is written before its threshold because noise_gate_threshold reads it;
        // with level 1 each threshold depends only on NoisLevl.
        engine.noise_gate_band_level[band] = 1.0f;
        engine.noise_gate->noise_threshold[band] = noise_gate_threshold(engine, band);
    }
    // Raised only after every value above has been written.
    engine.settings_changed = 1;
}

}  // namespace presets
