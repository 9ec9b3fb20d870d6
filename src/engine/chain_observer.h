// A window on the block chain for tests and diagnostics: the chain tells an
// observer, when one is set, that a block starts and which step runs with
// which buffer, right before the step's stage is called (after the chain has
// written the stage's per-block fields and opened its Difference monitor).
// The buffer is the one the stage receives and may change in place, so an
// observer can also stand in for a stage that is not built yet.
#pragma once

enum class ChainStep {
    declipper,                // block_rows
    highpass_time_domain,     // "incoming"
    phase_rotator_fir,        // "incoming"
    fm_hiss_reducer,          // "incoming"
    noise_gate,               // "incoming" (the interleaved source)
    pre_amplifier,            // "incoming"
    pre_lowpass,              // "incoming"
    stereo_image,             // "incoming"
    stereo_boost,             // "incoming"
    stereo_image_2,           // "incoming"
    natural_dynamics,         // "incoming" (the source)
    agc,                      // "incoming_dualband_out" (the output)
    phase_equalizer,          // block_rows
    clean_reference,          // "incoming_copy"
    agc_bass_band,            // "incoming"
    post_agc_compressor,      // block_rows
    equalizer,                // block_rows
    classic_multiband,        // "incoming" (the source)
    fft_multiband,            // block_rows
    output_lowpass,           // block_rows
    bass_boost,               // "incoming"
    post_highpass_early,      // block_rows
    bs412_limiter,            // "incoming"
    singleband_rms_compressor,  // "incoming"
    singleband_compressor,    // "incoming"
    singleband_compressor_2,  // block_rows
    bass_protection,          // "outgoing" (the output)
    clipper_prepare,          // "outgoing"
    post_highpass_deferred,   // "outgoing"
    phase_rotator_convolver,  // "outgoing"
    fm_preemphasis,           // block_rows (after the deinterleave)
    emphasis_limiters,        // "outgoing"
    highs_deesser,            // "outgoing"
    final_limiter,            // "outgoing"
    mpx_power_control,        // "outgoing"
    clipper,                  // "j_arr"
    output_limiter,           // block_rows
    deemphasis_copy,          // "mus_deemphasized"
    output_synth,             // block_rows
    output_synth_2,           // "mus_deemphasized" or block_rows
};

class ChainObserver {
public:
    virtual ~ChainObserver() = default;
    // A block starts; the scratch pool has just been emptied.
    virtual void block_start() {}
    // `step` runs now on `block`.
    virtual void step(ChainStep, float* /*block*/) {}
};
