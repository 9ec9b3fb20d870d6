#include "dynamics/bs412_power_control.h"

#include <algorithm>
#include <cmath>

#include "composite/mpx_power_meter.h"
#include "stage/block_context.h"
#include "stage/memory.h"
#include "stage/window_masks.h"

namespace {

constexpr float side_weight = 0.70710677f;  // the difference signal's share on the subcarrier, 1/sqrt 2
constexpr float full_scale = 32768.0f;
constexpr float window_seconds = 60.0f;     // the BS.412 averaging time

// A reference below one sample step is no usable level; it only divides.
constexpr float lowest_reference = 1.0f;

}  // namespace

Bs412PowerControl::~Bs412PowerControl() { release_array(block_power_ring); }

void Bs412PowerControl::reset(MpxPowerMeter& meter, float rate) {
    meter.reset();
    release_array(block_power_ring);
    block_ring_length = -1;
    block_ring_index = 0;
    control_state = control_gain = 1.0f;
    clip_level = 1.0f;
    seen_meter_rate = meter.meter_rate;
    seen_rate = rate;
    gain_ceiling = 1.0f;
    release_gain = 1.0f;
}

float Bs412PowerControl::block_power(const BlockContext& context, const float* block) {
    const float* w = context.windows->soft_inverse_frames;  // 1 / (0.975 a + 0.025)
    float sum = 0.0f;
    for (int i = 0; i < context.frames; ++i) {
        const float l = block[2 * i];
        const float r = block[2 * i + 1];
        const float mid = (l + r) * 0.5f * w[i];
        const float side = (l - r) * 0.5f * w[i] * side_weight;
        sum += mid * mid + side * side;
    }
    return sum;
}

void Bs412PowerControl::run(const BlockContext& context, float* block, MpxPowerMeter& meter, float reference,
                            float headroom, bool clip_search) {
    const float meter_rate = meter.meter_rate;
    if (!block || !context.windows || context.frames <= 0 || !(meter_rate > 0.0f)) return;
    const int n = context.frames;
    const int hop = std::max(n - context.length, 1);
    const float r = std::max(reference, lowest_reference);

    // 1. A new rate starts the bookkeeping afresh.
    block_rate = context.rate;
    if (meter_rate != seen_meter_rate || block_rate != seen_rate) reset(meter, block_rate);

    // 2. One ring entry per block of the last minute; a new length starts a
    // new, silent ring.
    const int c = std::max(static_cast<int>(block_rate * window_seconds / static_cast<float>(hop)), 1);
    if (c != block_ring_length) {
        release_array(block_power_ring);
        block_power_ring = aligned_array<float>(static_cast<size_t>(c));
        block_ring_length = c;
        block_ring_index = 0;
    }

    // 3. The minute's multiplex RMS against the reference.
    mpx_rms_ratio = std::sqrt(static_cast<float>(meter.window_energy) / meter_rate / window_seconds) / r;

    // 4. This block's power.
    const float power = block_power(context, block);
    const float mean = power / static_cast<float>(n);

    // 5. What the meter counted since the last step goes into the ring.
    block_power_ring[block_ring_index] = static_cast<float>(meter.block_energy);
    meter.block_energy = 0;
    meter_block = std::max(static_cast<int>(static_cast<float>(hop) * meter_rate / block_rate), 1);
    const float t = control_state;

    // 6. The block's RMS, weighted up to twice in power once the minute is
    // at 0.96 of the reference, and the power the next block would add.
    const float urgency = std::clamp((mpx_rms_ratio - 0.96f) * 25.0f, 0.0f, 1.0f);
    const float rms = std::sqrt((urgency * 0.75f + 1.25f) * mean);
    const float next_power = rms * rms * static_cast<float>(meter_block);

    // 7-8. The bounds of the gains.
    const float w = search_ceiling(r, headroom, next_power, t);
    const float bound = floor_gain(w, r, power, n, t, meter);

    // 9. The next block's entry.
    block_ring_index = (block_ring_index + 1) % block_ring_length;

    // 10. The slow gain.
    const float lowest_level = (1.0f - 0.09f * headroom) * r;
    follow_slow_gain(lowest_level, rms);

    // 11-12. The fast gain, or the clip level.
    if (!clip_search) apply_fast_gain(bound, block, n, gain_steps(n, n - context.length));
    else search_clip_level(context, block, bound, r);
}

float Bs412PowerControl::search_ceiling(float reference, float headroom, float next_power, float slow_gain) {
    const int c = block_ring_length;
    const int u = meter_block;
    const int minute = c * u;  // D: meter samples per minute
    const float v = slow_gain * reference;
    float w = 1.0f;
    const float o = gain_ceiling;
    for (int j = 0; j < candidates; ++j) {
        // The candidate RMS levels run from (1 - 0.09 headroom) r up to r.
        const float level = (1.0f - 0.09f * headroom + 0.01f * headroom * static_cast<float>(j)) * reference;
        const float budget = static_cast<float>(minute) * level * level;  // R: the energy a minute allows
        // The first candidate averages ten assumed future loads, the others
        // the lightest and the heaviest.
        const int loads = j == 0 ? 10 : 2;
        float sum = 0.0f;
        for (int k = 0; k < loads; ++k) {
            const int f = j == 0 ? k : k * 9;
            float used = static_cast<float>(f * c) * (v * v) + next_power;  // I
            // Walking back through the minute: the gain that keeps the
            // energy so far within the budget over the samples still left.
            // sqrt and the division are monotonic, so the smallest ratio
            // gives the smallest gain.
            float lowest = 0.0f;
            int p = block_ring_index;
            for (int l = 0; l < c; ++l) {
                const float ratio = (budget - used) / static_cast<float>(minute - l * u);
                lowest = l == 0 ? ratio : std::min(lowest, ratio);
                used += block_power_ring[p];
                p = p == 0 ? c - 1 : p - 1;
            }
            sum += std::min(1.0f, std::sqrt(std::max(lowest, 1.0f)) / level);
        }
        const float candidate = std::max(sum / static_cast<float>(loads), 0.01f);
        // The ceiling falls by at most 1 - 0.0003 per block.
        const float fall = 1.0f - static_cast<float>((j + 1) * (j + 1)) * 0.000003f;
        w = std::min(w, std::max(fall * o, candidate));
        if (j == candidates - 1) {
            gain_ceiling = w;
            w = std::min(w, candidate);
        }
    }
    return w;
}

float Bs412PowerControl::floor_gain(float w, float reference, float power, int frames, float slow_gain,
                                    const MpxPowerMeter& meter) const {
    const float rate = meter.meter_rate;
    const float r2 = reference * reference;
    const float minute_energy = static_cast<float>(meter.window_energy) / (r2 * rate * window_seconds);  // E60
    const float p1 = std::sqrt((power / r2) / std::max((1.0f - minute_energy) * rate * window_seconds, 1e-9f));
    const float p2 = std::sqrt(slow_gain * slow_gain * r2 * static_cast<float>(frames) / (power + 1.0f));
    return std::max(w, std::cbrt(std::min(std::min(p1, p2), 1.0f)));
}

void Bs412PowerControl::follow_slow_gain(float lowest_level, float block_rms) {
    // Rises slowly while the block's RMS is below the lowest candidate level;
    // only the ceiling pulls it down.
    float t = control_state;
    t = t + 0.02f * (1.0f - t) * (0.001f + 0.999f * std::max((lowest_level - block_rms) / lowest_level, 0.0f));
    t = std::min(t, gain_ceiling);
    control_state = control_gain = t;
}

float Bs412PowerControl::gain_steps(int frames, int new_frames) {
    if (frames > base_hop_frames) return static_cast<float>(frames - base_hop_frames) / gain_frames;
    return static_cast<float>(std::max(new_frames, 0)) / gain_frames;
}

void Bs412PowerControl::apply_fast_gain(float bound, float* block, int frames, float g) {
    clip_level = 1.0f;
    const float rise = std::pow(1.0005f - 0.0003f * release_speed * release_speed, g);
    const float h = std::min(bound * bound * bound, release_gain * rise);
    applied_gain = h;
    const float old = release_gain;
    release_gain = std::max((1.0f - 0.01f * g) * release_gain, h);
    release_speed = std::clamp(g * 0.00125f + release_speed + 16.0f * (release_gain - old), 0.0f, 1.0f);
    for (int i = 0; i < 2 * frames; ++i) block[i] *= h;
}

void Bs412PowerControl::search_clip_level(const BlockContext& context, const float* block, float bound,
                                          float reference) {
    const float* w = context.windows->soft_inverse_frames;
    // The power of the block with its channels limited to `limit`, each
    // frame's power capped at `cap`.
    auto limited_power = [&](float limit, float cap) {
        float sum = 0.0f;
        for (int i = 0; i < context.frames; ++i) {
            const float l = std::min(std::fabs(block[2 * i]), limit);
            const float r = std::min(std::fabs(block[2 * i + 1]), limit);
            const float mid = (l + r) * 0.5f * w[i];
            const float side = (l - r) * 0.5f * w[i] * side_weight;
            sum += std::min(mid * mid + side * side, cap);
        }
        return sum;
    };
    const float g3 = std::max(bound * bound, 0.9f) * std::max(bound, 0.9f);
    applied_gain = g3;
    const float target = limited_power(full_scale, INFINITY) * g3 * 1.005f;
    // The highest clip level, from twice full scale down in 1 % steps, whose
    // clipped power stays within the target.
    float e = 2.0f;
    while (limited_power(e * full_scale, e * full_scale * full_scale) > target) {
        e *= 0.99f;
        if (e < 0.1f) break;
    }
    clip_level = std::max(0.9f * clip_level, std::max(reference / full_scale, e));
}
