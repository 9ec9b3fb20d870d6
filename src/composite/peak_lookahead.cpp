#include "composite/peak_lookahead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr float largest_sample = 32767.0f;
}

// Rings, counters and positions start cleared; the ring length comes with the
// owner's first configuration.
PeakLookahead::PeakLookahead() = default;

void PeakLookahead::configure() {
    // The owners keep D >= 1 and B <= 2048; the guards only keep a bad value
    // from dividing by zero or leaving the ring.
    const int d = std::max(block_pairs, 1);
    const int b = std::clamp(block_length, 0, 2 * max_pairs);
    inv_block_pairs = 1.0f / static_cast<float>(d);
    const int l = short_mode ? b / 8 : b;
    lookahead = l;
    const int q = b / d;
    release_blocks = q / 2;
    inv_release = release_blocks > 0 ? 1.0f / static_cast<float>(release_blocks) : 0.0f;
    attack_blocks = short_mode ? q / 16 : q / 2;
    inv_attack = attack_blocks > 0 ? 1.0f / static_cast<float>(attack_blocks) : 0.0f;
    const int pairs = std::max(l / 2, 1);
    if (pairs == delay_pairs) return;
    delay_pairs = pairs;
    delay_mask = pairs - 1;
    std::memset(delay_ring, 0, sizeof(float) * 2 * static_cast<size_t>(pairs));
    delay_pos = 0;
    block_index = 0;
    pair_count = -1;
    std::memset(envelope, 0, sizeof envelope);
    overshoot[0] = overshoot[1] = 0.0f;
    overshoot_step[0] = overshoot_step[1] = 0.0f;
}

float PeakLookahead::process(float x, int channel, float* gain) {
    const int ch = channel & 1;
    const int pos = (delay_pos & delay_mask) & (max_pairs - 1);
    const float y = delay_ring[2 * pos + ch];
    delay_ring[2 * pos + ch] = x;
    if (pair_count + ch < block_pairs) {
        pair_count += ch;
    } else {
        pair_count = 0;
        update_block(0);
        update_block(1);
        block_index = (block_index + 1) & (envelope_slots - 1);
    }
    overshoot[ch] += overshoot_step[ch];
    const float g = largest_sample / (largest_sample + overshoot[ch]);
    if (gain) *gain = g;
    delay_pos = (delay_pos + ch) & delay_mask;
    return remove_mode ? y - y * g : y * g;
}

void PeakLookahead::update_block(int c) {
    const int d = std::max(block_pairs, 1);
    const int b = block_index;
    const int s = attack_blocks;
    const int h = release_blocks;

    // The level of the D pairs before the current one.
    float level = 0.0f;
    for (int i = 1; i <= d; ++i) {
        const int p = ((delay_pos - i) & delay_mask) & (max_pairs - 1);
        const float m = std::fabs(delay_ring[2 * p + c]);
        level = mean_mode ? level + m : std::max(level, m);
    }
    if (mean_mode) level = level * 1.4142f / static_cast<float>(d);
    slot(c, b) = level;

    // Attack: the S - 1 slots before b rise linearly from 0 at b - S to the
    // level at b.
    if (s > 1) ramp_to(c, level, s, b - s, 1);

    // Release: the slot that just left the attack window falls linearly to 0
    // over H blocks, unless later slots are higher.
    if (h > 1) {
        const float e0 = slot(c, b - s);
        if (!short_mode) {
            ramp_to(c, e0, h, b - s + h, -1);
        } else {
            float m = 0.0f;
            float scale = 0.0f;
            for (int j = h - 1; j >= 1; --j) {
                scale += inv_release;
                float& e = slot(c, b - s - j);
                m = std::max(m, e * scale);
                e = std::max(e, m);
            }
        }
    }

    // Target: the two slots that leave the delay next; later peaks raise it,
    // but never above the current level.
    float& o = overshoot[c];
    float target = std::max(std::max(slot(c, b - s + 1), slot(c, b - s + 2)), 0.0f);
    if (s - 1 > 2) {
        for (int j = s - 1; j >= 3; --j) {
            const float v = slot(c, b - s + j);
            if (v > target && target < largest_sample + o) target = std::min(largest_sample + o, v);
        }
    }
    overshoot_step[c] = (std::max(target - largest_sample, 0.0f) - o) / static_cast<float>(d);
}

void PeakLookahead::ramp_to(int c, float level, int count, int start, int direction) {
    float r = 0.0f;
    float a = level / static_cast<float>(count);
    float l = largest_sample;
    const float k = (level - largest_sample) / static_cast<float>(count);
    for (int i = 1; i <= count - 1; ++i) {
        r += a;
        l += k;
        float& e = slot(c, start + direction * i);
        if (r >= e) {
            e = r;
        } else if (e < l) {
            r = e;
            a = (level - e) / static_cast<float>(count - i);
        }
    }
}
