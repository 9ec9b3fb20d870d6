#include "dynamics/peak_detector.h"

#include <algorithm>
#include <cstring>

// The sizes are left for the owner; its first `set_sizes` resets the state,
// since the ring length then changes from 0.
PeakDetector::PeakDetector() = default;

void PeakDetector::set_sizes() {
    // R: a power of two from 1 to 1024, at most S/2.
    const int half = std::clamp(detector_size / 2, 1, max_ring);
    int r = 1;
    while (2 * r <= half) r *= 2;
    const int b = std::clamp(level_block_length, 1, r);
    const int k = std::max((2 * r / b) / 2, 1);
    inverse_level_block = 1.0f / static_cast<float>(b);
    ramp_blocks = k;
    inverse_ramp_blocks = 1.0f / static_cast<float>(k);
    if (r == ring_length) return;
    ring_length = r;
    ring_mask = r - 1;
    std::memset(sample_ring, 0, sizeof(float) * static_cast<size_t>(r));
    std::memset(saved_ring, 0, sizeof(float) * static_cast<size_t>(r));
    std::memset(block_levels, 0, sizeof block_levels);
    ring_pos = level_pos = saved_ring_pos = saved_level_pos = 0;
    block_phase = saved_block_phase = -1;
    excess = excess_step = 0.0f;
}

float PeakDetector::update(float x) {
    sample_ring[ring_pos & ring_mask] = x;
    const int b = std::clamp(level_block_length, 1, ring_length);
    if (block_phase + 1 < b) {
        ++block_phase;
    } else {
        block_phase = 0;
        complete_group();
    }
    excess += excess_step;
    const float gain = full_scale / (full_scale + excess);
    ring_pos = (ring_pos + 1) & ring_mask;
    return gain;
}

void PeakDetector::complete_group() {
    const int b = std::clamp(level_block_length, 1, ring_length);
    const int k = ramp_blocks;

    // 1. The group level: the B values before the current one.
    float largest = 0.0f, smallest = 0.0f;
    for (int i = 1; i <= b; ++i) {
        const float v = sample_ring[(ring_pos - i) & ring_mask];
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
    const float v = std::max(largest * positive_factor, -smallest * negative_factor);
    const int q = level_pos;
    level(q) = v;

    // 2. Approach: the entries ahead of the new peak rise to it linearly.
    ramp_towards(v, q - k, 1);
    // 3. Release: behind the peak that reaches q - K the entries fall no
    // faster than linearly to 0 over K groups.
    ramp_towards(level(q - k), q, -1);

    // 4. The excess moves to the target over the next B values. Newer
    // entries can hold the excess where it is but not raise it.
    float p = std::max(std::max(level(q - k + 1), level(q - k + 2)), 0.0f);
    for (int j = q - 1; j >= q - k + 3; --j) {
        const float e = level(j);
        if (e > p && p < full_scale + excess) p = std::min(e, full_scale + excess);
    }
    const float target = std::max(p - full_scale, 0.0f);
    excess_step = (target - excess) * inverse_level_block;
    level_pos = (q + 1) & (level_slots - 1);
}

void PeakDetector::ramp_towards(float peak, int start, int direction) {
    const int k = ramp_blocks;
    float ramp = 0.0f;
    float slope = peak * inverse_ramp_blocks;
    float upper = full_scale;
    const float upper_slope = (peak - full_scale) * inverse_ramp_blocks;
    for (int i = 1; i <= k - 1; ++i) {
        ramp += slope;
        upper += upper_slope;
        float& e = level(start + direction * i);
        if (ramp >= e) {
            e = ramp;
        } else if (e < upper) {
            ramp = e;
            slope = (peak - e) / static_cast<float>(k - i);
        }
    }
}

void PeakDetector::save_state() {
    saved_block_phase = block_phase;
    saved_ring_pos = ring_pos;
    std::memcpy(saved_ring, sample_ring, sizeof(float) * static_cast<size_t>(ring_length));
    std::memcpy(saved_block_levels, block_levels, sizeof block_levels);
    saved_level_pos = level_pos;
}

void PeakDetector::restore_state() {
    block_phase = saved_block_phase;
    ring_pos = saved_ring_pos;
    std::memcpy(sample_ring, saved_ring, sizeof(float) * static_cast<size_t>(ring_length));
    std::memcpy(block_levels, saved_block_levels, sizeof block_levels);
    level_pos = saved_level_pos;
}
