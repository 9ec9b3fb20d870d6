// One peak detector of the output peak limiter: turns a stream of sample
// values into a smooth gain that keeps them at or below 32767 once they have
// passed its look-ahead.
//
// It takes the peak of every group of B values, shapes the ring of group
// levels with a linear approach ramp ahead of each new peak and a linear
// release ramp behind it (K groups each), and moves a running excess over
// 32767 linearly from one group to the next, so that the excess has reached
// a group's level by the time that group leaves the look-ahead of R = S/2
// values. The gain is 32767 / (32767 + excess).
//
// The owner sets `detector_size` (S), `level_block_length` (B) and the two
// peak factors, then calls `set_sizes`, before the first `update` of every
// block; it saves and restores the ring state around the part of each block
// that the next block measures again, and keeps `saved_excess` and
// `saved_excess_step` itself. The detector never sees blocks.
#pragma once

#include <cstdint>

#include "stage/memory.h"

class PeakDetector : public AlignedObject {
public:
    static constexpr int max_ring = 1024;
    static constexpr int level_slots = 256;
    static constexpr float full_scale = 32767.0f;

    PeakDetector();

    // Derives 1/B, K = (S/B)/2, 1/K and R = S/2. A new R resets the running
    // state (rings, positions, phase, excess); an unchanged R keeps it.
    // Sizes outside the contract (R a power of two up to 1024, 1 <= B <= R,
    // K >= 1) are brought inside it, so no index leaves a ring.
    void set_sizes();
    // One value in, the gain for the value fed R calls earlier out.
    float update(float x);
    // The rings, positions and group phase (not the excess) to the saved
    // copy, and back.
    void save_state();
    void restore_state();

    int32_t detector_size = 0;       // S, set by the owner
    int32_t level_block_length = 0;  // B, set by the owner
    float positive_factor = 1.0f;    // multiplies a group's largest positive value
    float negative_factor = 1.0f;    // multiplies the magnitude of its most negative value
    float excess = 0.0f;             // how far the shaped peak exceeds 32767; never negative
    float excess_step = 0.0f;        // added to `excess` per value until the next group completes
    int32_t ring_length = 0;         // R: the look-ahead in values
    int32_t ring_mask = 0;
    int32_t block_phase = -1;        // values since the last completed group; -1 after a reset
    int32_t ring_pos = 0;
    float sample_ring[max_ring] = {};
    float block_levels[level_slots] = {};
    int32_t level_pos = 0;           // where the next group level goes
    float inverse_level_block = 0.0f;
    int32_t ramp_blocks = 0;         // K
    float inverse_ramp_blocks = 0.0f;
    int32_t saved_block_phase = 0;
    int32_t saved_ring_pos = 0;
    float saved_ring[max_ring] = {};
    float saved_block_levels[level_slots] = {};
    float saved_excess = 1.0f;       // held by the owner between blocks
    float saved_excess_step = 1.0f;
    int32_t saved_level_pos = 0;

private:
    void complete_group();
    float& level(int index) { return block_levels[index & (level_slots - 1)]; }
    // Walks the K - 1 entries from `start` towards the entry K steps away
    // (in `direction`), raising each to a line that rises from 0 at `start`
    // to `peak` there. An entry above that line but below the line from
    // 32767 to `peak` restarts the ramp from itself; one above both stays.
    void ramp_towards(float peak, int start, int direction);
};
