// One peak detector of the output peak limiter: a look-ahead ring of samples
// and a ring of group levels.
#pragma once

#include <cstdint>

#include "stage/memory.h"

class PeakDetector : public AlignedObject {
public:
    PeakDetector();

    int32_t detector_size = 0;       // S, set by the owner
    int32_t level_block_length = 0;  // B, set by the owner
    float positive_factor = 1.0f;
    float negative_factor = 1.0f;
    float excess = 0.0f;
    float excess_step = 0.0f;
    int32_t ring_length = 0;
    int32_t ring_mask = 0;
    int32_t block_phase = -1;
    int32_t ring_pos = 0;
    float sample_ring[1024] = {};
    float block_levels[256] = {};
    int32_t level_pos = 0;
    float inverse_level_block = 0.0f;
    int32_t ramp_blocks = 0;
    float inverse_ramp_blocks = 0.0f;
    int32_t saved_block_phase = 0;
    int32_t saved_ring_pos = 0;
    float saved_ring[1024] = {};
    float saved_block_levels[256] = {};
    float saved_excess = 1.0f;
    float saved_excess_step = 1.0f;
    int32_t saved_level_pos = 0;
};
