// A two-channel look-ahead peak limiter record, shared by the composite
// limiter and the final limiter. The limiting itself is not built yet.
#pragma once

#include <cstdint>

class PeakLookahead {
public:
    PeakLookahead();

    uint8_t remove_mode = 0;      // return the removed part instead of the limited sample
    int32_t block_length = 0;     // configured length B
    int32_t block_pairs = 0;      // pairs per peak block
    uint8_t short_mode = 0;       // summed-peak (short) timing
    uint8_t mean_mode = 0;
    int32_t lookahead = 0;        // effective look-ahead
    uint8_t limiter_enabled = 0;  // the owner's on/off (overdrive) flag
    float overshoot[2] = {};
    float overshoot_step[2] = {};
    int32_t delay_pairs = 0;
    int32_t delay_mask = 0;
    int32_t pair_count = -1;
    int32_t delay_pos = 0;
    float delay_ring[2048] = {};
    float envelope[2][256] = {};
    int32_t block_index = 0;
    float inv_block_pairs = 0.0f;
    float inv_release = 0.0f;
    float inv_attack = 0.0f;
    int32_t release_blocks = 0;
    int32_t attack_blocks = 0;
};
