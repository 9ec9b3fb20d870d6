// The final limiter, the last level stage before the clipper: it sets the
// output volume and holds peaks within full scale with as little audible
// distortion as possible. Three parts, in order:
//  - an optional look-ahead pre-limiter that brings sample peaks under
//    "pre-limiter volume" times full scale (once the volume is applied);
//  - the volume (left to the BS.412 limiter while that runs);
//  - a band clipper (skipped while the clipper stage runs): the block split
//    into bass, mid (about 0.6 to 4.5 kHz) and very high bands, each clipped
//    against levels that follow the block's window, the clipping products
//    filtered out of the bands again, the bands recombined and clipped once
//    more, overshoots above full scale folded back, and three spectral
//    guards that remove what the clipping spread beyond the block's own
//    spectrum and above the output low-pass.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class PeakLookahead;
class FftBlockFilter;
class FftCrossoverStage;

class FinalLimiter : public ProcessingStage {
public:
    FinalLimiter(const BusBuffer& bus, float* static_buffer);
    ~FinalLimiter() override;
    void load_defaults() override;
    // The block order for the stage, its two full-block guards and its six
    // filters; the third guard runs overlapped at min(11, order).
    void set_order(int k);
    // Limits the interleaved block of N frames. Where the pre-limiter or the
    // band clipper runs, the result is a new scratch buffer, which `*block`
    // then holds; the old one goes back to the pool.
    void process(BlockContext* context, float* work, float** block, int unused = 0);

    // Steps of `process`, each usable alone.
    // The pre-limiter: a new buffer with the block limited to 32767 x
    // `ceiling_ratio` (the pre-limiter volume over the volume) with no delay;
    // silence for a ratio that is not a positive number; null when the pool
    // has no buffer.
    float* pre_limit(BlockContext& context, const float* x, float ceiling_ratio);
    // The band clipper: a new buffer with the clipped block; null when the
    // pool ran out (the block is then left as it was).
    float* clip_bands(BlockContext& context, float* work, float* x);
    // Mirrors every sample beyond +-32767 W back below it (W the window of
    // its frame): 65535 W - x above, -65535 W - x below.
    static void fold_back(float* block, const float* window_pairs, int frames);

    uint8_t FiLiPrOn = 0;          // pre-limiter on
    float FiLiPrAm = 1.75f;        // pre-limiter volume, fraction of full scale
    uint8_t FiLiLoCp = 0;          // reduced CPU
    uint8_t FiLiDiff = 0;          // difference
    float FiLiAmp = 1.0f;          // volume (output gain)
    uint8_t FiLiEnab = 0;          // enabled
    // Written by the chain before every block.
    uint8_t bs412_active = 0;
    uint8_t clipper_active = 0;
    uint8_t output_filter_on[2] = {};
    uint8_t dc_removal = 0;
    float output_lowpass_hz = 0.0f;
    float difference_gain = 1.0f;  // the volume, for the chain's Difference monitor
    PeakLookahead* lookahead = nullptr;
    FftCrossoverStage* edge_stage_a = nullptr;
    FftCrossoverStage* edge_stage_b = nullptr;
    FftCrossoverStage* edge_stage_c = nullptr;
    FftBlockFilter* bass_split_filter = nullptr;
    FftBlockFilter* low_split_filter = nullptr;
    FftBlockFilter* mid_split_filter = nullptr;
    FftBlockFilter* normal_split_filter = nullptr;
    FftBlockFilter* high_split_filter = nullptr;
    FftBlockFilter* final_lowpass_filter = nullptr;

private:
    // Band edges, cutoffs and rates for this block.
    void configure(const BlockContext& context);
};
