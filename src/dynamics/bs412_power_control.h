// The slow loop of the BS.412 limiter that keeps the multiplex power,
// averaged over any 60 seconds, at the limit. Once per chain block, on the
// finished block, it turns the power meter's 60-second bookkeeping and a
// ring of the power each block added into three results:
//  - the slow control gain (`control_gain`), with which the limiter's next
//    block lowers its target;
//  - `mpx_rms_ratio`, the 60-second multiplex RMS over the reference;
//  - a fast gain (`applied_gain`) that it multiplies into the block at once:
//    whatever the minute's power budget leaves for this block, falling at
//    once and rising by at most a small factor per block.
// Optionally (`clip_search`) it searches a clip level for the clipper
// instead of applying a gain.
#pragma once

#include <cstdint>

struct BlockContext;
class MpxPowerMeter;

class Bs412PowerControl {
public:
    static constexpr int candidates = 10;
    // The fast gain's time base: a block of this many new frames takes the
    // rise and release factors once.
    static constexpr float gain_frames = 2048.0f;
    // The stage's base hop: a block of N frames takes the factors
    // (N - base_hop_frames) / gain_frames times, 0.5 at 2048 frames and 1.5
    // at 4096. At 1024 frames that would stop the gain and at 512 turn it
    // round, so there the block's new frames count instead, which moves the
    // gain at the speed in time it has at 2048 frames.
    static constexpr int base_hop_frames = 1024;

    // How many times a block of `frames` frames, `new_frames` of them new,
    // takes the fast gain's rise and release factors.
    static float gain_steps(int frames, int new_frames);

    Bs412PowerControl() = default;
    ~Bs412PowerControl();
    Bs412PowerControl(const Bs412PowerControl&) = delete;
    Bs412PowerControl& operator=(const Bs412PowerControl&) = delete;

    // Clears the meter's sums and ring, the block ring and the control
    // state; the rates are remembered, so that a change of either resets
    // again. The adaptive release speed is kept.
    void reset(MpxPowerMeter& meter, float block_rate);

    // One control step on the finished interleaved block (changed in place
    // when a gain is applied). `reference` is the RMS target in sample
    // units, `headroom` the "B412Head" setting. Does nothing while the
    // meter has no rate.
    void run(const BlockContext& context, float* block, MpxPowerMeter& meter, float reference, float headroom,
             bool clip_search);

    // Steps of `run`, each usable alone.
    // The block's multiplex power: the sum over its frames of mid^2 + side^2
    // (side weighted 1/sqrt 2, as on the subcarrier), without the window.
    static float block_power(const BlockContext& context, const float* block);
    // The candidate search: the ceiling of the slow gain such that the
    // power of the last minute plus what this and the coming blocks add
    // stays within the budget of each candidate level; updates
    // `gain_ceiling`, returns the gain bound w.
    float search_ceiling(float reference, float headroom, float next_power, float slow_gain);

    // Outputs.
    float control_gain = 1.0f;
    float mpx_rms_ratio = 0.0f;
    float applied_gain = 1.0f;
    float clip_level = 1.0f;
    // State.
    float* block_power_ring = nullptr;  // the meter's power of each block over the last minute
    int32_t block_ring_length = -1;     // c: blocks per minute; -1 when there is no ring
    int32_t block_ring_index = 0;
    int32_t meter_block = 1;            // u: meter samples per block
    float control_state = 1.0f;         // the slow gain t between blocks
    float seen_meter_rate = -1.0f;
    float seen_rate = -1.0f;
    float block_rate = -1.0f;
    float gain_ceiling = 1.0f;          // o: the ceiling of t
    float release_gain = 1.0f;          // follower of the fast gain
    float release_speed = 0.0f;         // adaptive term of the follower, 0..1

private:
    // The lowest of the fast gain's bounds: w, or what the rest of the
    // minute's budget allows for this block.
    float floor_gain(float w, float reference, float power, int frames, float slow_gain,
                     const MpxPowerMeter& meter) const;
    void follow_slow_gain(float lowest_level, float block_rms);
    // `g`: the times the block takes the rise and release factors.
    void apply_fast_gain(float bound, float* block, int frames, float g);
    void search_clip_level(const BlockContext& context, const float* block, float bound, float reference);
};
