// The spectral guard that runs after clipping: it compares a processed
// stereo block with a reference (the block before clipping, as samples or
// as its packed spectrum) bin by bin and channel by channel, and pulls every
// processed bin whose magnitude exceeds the reference's back to it. With a
// level L above 0 it also raises bins that the clipping attenuated far
// below the reference (towards g |reference| / L, by at most a ceiling),
// with g lowered when the processed block's lowest bins carry more than the
// bands above them. Optionally it limits bin 0 too and applies a low-pass
// ramp at a cutoff. The result is a time block or a packed spectrum.
//
// Owners (the final limiter and the bass protection) construct it, set the
// limiting step on, write the rate (and their settings) before every block,
// and call `process_block` directly or through the overlapped runner.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class FftCrossoverStage : public ProcessingStage {
public:
    static constexpr int max_mask_bins = 4096;  // N/2 at most

    FftCrossoverStage(const BusBuffer& bus, int order, int unused = 0);
    ~FftCrossoverStage() override;

    void load_defaults() override;
    // One block: `in` (N interleaved frames) against `reference` (N frames,
    // or with `reference_is_spectrum` a packed spectrum of N/2 bins) into
    // `out` (in may be out): samples, or as FrameForm::Spectrum the packed
    // bins 0 .. N/2 - 1 (2N floats). `work` holds N/2 + 1 bin pairs of four
    // floats. Claims two scratch buffers from `pool`; when they are not there
    // the block passes unchanged. `count` is not read.
    void process_block(ScratchPool* pool, float* work, float* in, float* out, float* reference, int count,
                       FrameForm out_form, SecondInput reference_form) override;
    // Per bin j of `work`: processed re, im, then reference re, im (one
    // channel), bins 0 .. N/2. The mask, the limiting step, the measure and
    // the cutoff of one channel.
    void shape_channel(float* work);
    // The limiting step over its bin ranges.
    void guard_spectrum(float* work);
    // The gain of each processed bin in [from, to): the limit (and restore),
    // or the factor path when `factor` is not 1.
    void guard_bins(float* work, int from, int to, float factor, float peak, float level, uint8_t restore,
                    float reduction);

    uint8_t limiting_step = 0;     // the limiting step runs
    uint8_t narrow_range = 0;      // it covers only bins below N/32
    float level = 2.0f;            // L: above 0 the restore of attenuated bins is on
    float boost_ceiling = 2.0f;    // the restore gain is at most ceiling + 1
    float bass_level_lift = 0.0f;  // L is raised in the two lowest bin ranges
    uint8_t cutoff_enabled = 0;
    float cutoff = 0.0f;           // Hz
    uint8_t measure = 0;           // measure the ratio below after each channel
    float last_ratio = 0.0f;       // sum of min(|P|, |R|) over sum of |R|
    float left_ratio = 0.0f, right_ratio = 0.0f;
    float channel_lift_left = 0.0f, channel_lift_right = 0.0f;
    float mask_weight_left = 1.0f, mask_weight_right = 1.0f;
    float factor = 1.0f;           // 1: limit (and restore); else the factor path
    uint8_t dc_removal = 0;        // also limit bin 0
    float mask_start = 0.0f;       // Hz; negative: derived from the end
    float mask_end = 0.0f;         // Hz
    int stored_mask_start = -1;    // the edges (and size) of the last mask build
    int stored_mask_end = -1;
    int stored_mask_bins = -1;
    float dc_factor = 1.0f;        // multiplies the factor for bin 0
    float blend_weight = 1.0f;     // mixes the restore ceiling between low and high frequencies
    float bin_mask[max_mask_bins] = {};
    float current_lift = 0.0f;     // the lift of the channel being processed
};
