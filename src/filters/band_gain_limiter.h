// The band gain limiter: keeps a processed stereo block from getting louder,
// bin by bin, than a reference block. The block is cut into half-overlapping
// frames of 256 stereo frames (sine windows), and every bin of a processed
// frame is scaled down to the reference frame's magnitude there, but never
// below a floor that falls from 1 at bin 0 by 0.1 a bin and rises again
// with frequency (the bin's frequency over 8 kHz): only the range from the
// second bin to 8 kHz can be reduced, the bass and the top being left alone.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class ScratchPool;

class BandGainLimiter : public ProcessingStage {
public:
    static constexpr int frame_order = 8;  // 256 frames

    explicit BandGainLimiter(const BusBuffer& bus);
    void load_defaults() override;
    // Order 8, N 256, masks, then the zero-overlap layout.
    void set_order_8();

    // Limits the chain block `*block` (2^block_order frames, a buffer of
    // `pool`) to `reference` (the same size). The result comes back in a new
    // pool buffer through the pointer, the old one going back to the pool;
    // the block's first length/10 and last overlap/10 frames (1 to 128)
    // crossfade from the unlimited block into the limited one. When the pool
    // has no buffer left the block stays as it was.
    void process(float* spectrum_work, ScratchPool* pool, float** block, float* reference, int block_order,
                 int length, int overlap);

    // One frame of 256 stereo frames, in place (`in` = `out`): the processed
    // frame limited to the reference frame `in2` (time samples, or with
    // SecondInput::Spectrum its packed spectrum).
    void process_block(ScratchPool* pool, float* work, float* in, float* out, float* in2, int count,
                       FrameForm out_form, SecondInput in2_form) override;

    // The per-bin limit of the packed spectrum `processed` to the packed
    // spectrum `reference`.
    void limit_bins(const float* reference, float* processed) const;
    // The gain of bin i: the reference's over the processed magnitude (both
    // channels' summed), kept between the bin's floor and 1. `x` and `s` are
    // the bin's four floats in the reference and the processed spectrum, N
    // the frame size.
    static float bin_gain(const float* x, const float* s, int i, float fs, float n);

    uint8_t limit_enabled = 0;
    uint8_t limit_top_on = 0;
    float limit_top = 0.0f;   // Hz
};
