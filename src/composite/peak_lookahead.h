// A two-channel look-ahead peak limiter record, shared by the composite
// limiter and the final limiter. The owner feeds one sample per call, left
// and right alternately; the record delays the samples, measures the peak of
// every block of pairs, keeps per channel a ring of block levels smoothed
// with linear attack and release ramps, and moves a per-channel overshoot
// linearly so that the gain 32767 / (32767 + overshoot) has reached what a
// peak needs by the time that peak leaves the delay. Levels are on the
// 16-bit scale; 32767 is the limit.
#pragma once

#include <cstdint>

class PeakLookahead {
public:
    static constexpr int max_pairs = 1024;
    static constexpr int envelope_slots = 256;

    PeakLookahead();

    // The timing from `block_length`, `block_pairs` and `short_mode`; the
    // running state is reset only when the delay length changes, so it is
    // safe to call every time settings are applied.
    void configure();
    // Feeds sample x of channel 0 or 1 (calls alternate, starting with 0),
    // writes the channel's current gain to *gain and returns the delayed
    // sample times the gain (with `remove_mode`: the part removed).
    float process(float x, int channel, float* gain);

    uint8_t remove_mode = 0;      // return the removed part instead of the limited sample
    int32_t block_length = 0;     // configured length B
    int32_t block_pairs = 0;      // D: pairs per peak block
    uint8_t short_mode = 0;       // short look-ahead timing
    uint8_t mean_mode = 0;        // block level = scaled mean magnitude instead of the peak
    int32_t lookahead = 0;        // L = B, or B / 8 in short mode
    uint8_t limiter_enabled = 0;  // the owner's on/off flag; not read here
    float overshoot[2] = {};
    float overshoot_step[2] = {};
    int32_t delay_pairs = 0;      // L / 2
    int32_t delay_mask = 0;
    int32_t pair_count = -1;
    int32_t delay_pos = 0;
    float delay_ring[2 * max_pairs] = {};
    float envelope[2][envelope_slots] = {};
    int32_t block_index = 0;
    float inv_block_pairs = 0.0f;
    float inv_release = 0.0f;
    float inv_attack = 0.0f;
    int32_t release_blocks = 0;   // H
    int32_t attack_blocks = 0;    // S

private:
    void update_block(int channel);
    // Raises the `count` - 1 slots from `start` towards the slot `count`
    // steps away (in `direction`, +1 or -1) to a line rising from 0 at
    // `start` to `level` there. A slot above both that line and the line
    // from full scale to `level` stays, and the line starts again from it.
    void ramp_to(int channel, float level, int count, int start, int direction);
    float& slot(int channel, int index) { return envelope[channel][index & (envelope_slots - 1)]; }
};
