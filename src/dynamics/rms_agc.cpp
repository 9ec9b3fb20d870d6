#include "dynamics/rms_agc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace {

constexpr float infinite = std::numeric_limits<float>::infinity();

// Turns an RMS value into the engine's level: sqrt 2 (a sine's peak over its
// RMS) times 2.3333333.
constexpr float level_constant = 1.4142135f * 2.3333333f;

// The followers' indexes in the four-entry arrays.
constexpr int main_index(int c) { return c; }
constexpr int jump_index(int c) { return 2 + c; }

}  // namespace

int32_t truncate_level(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483520.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

RmsAgc::RmsAgc(const BusBuffer& bus) {
    attach_bus(bus);
    std::memset(short_level_ring, 0, sizeof short_level_ring);
    short_ring_pos = 0;
    std::memset(level_history, 0, sizeof level_history);
    section_over_max[0] = section_over_max[1] = 0.0f;
    max_applied[0] = max_applied[1] = 0.0f;
    load_defaults();
}

void RmsAgc::load_defaults() {
    target_level[0] = target_level[1] = 32767;
    up_speed = 0.00015f;
    down_speed = 0.015f;
    peak_factor[0] = peak_factor[1] = 2.0f;
    for (int c = 0; c < 2; ++c) {
        main_gain[c] = 1.0f;
        jump_gain[c] = 1.0f;
        block_gain[c] = 1.0f;
        headroom_min[c] = 1.0f;
        coupling_gain[c] = 0.0f;
        level_norm_gain[c] = 1.0f;
        output_scale[c] = 1.0f;
        external_limit[c] = 0.0f;
        ramp_min[c] = 0.0f;
        level_now[c] = 0.0f;
        post_attack_count[c] = 0;
        steady_weight[c] = 1.0f;
        jump_recency[c] = 0.0f;
        rise_tracker[c] = 1.0f;
        reset_ramp_min[c] = 1;
    }
    std::fill(std::begin(published_gains), std::end(published_gains), 0.0f);
    std::fill(std::begin(floor_gains), std::end(floor_gains), 0.0f);
    std::fill(std::begin(ceiling_out), std::end(ceiling_out), 0.0f);
    std::fill(std::begin(ceiling_gains), std::end(ceiling_gains), 0.0f);
    std::fill(std::begin(release_ramp), std::end(release_ramp), 1.0f);
    std::fill(std::begin(release_boost), std::end(release_boost), 2.0f);
    coupling_strength = 100.0f;
    use_floor = use_ceiling = use_coupling = 0;
    coupling_range = 0.0f;
    gate_level = 0.0f;
    up_speed_scale = 1.0f;
    gate_factor = 1.0f;
    use_jump = 0;
    jump_threshold = 1.75f;
    jump_slope = 0.75f;
    use_level_norm = 0;
    level_norm_hold = 0;
    level_norm_seconds = 10.0f;
    level_norm_reference = 0.7f;
    external_sections = nullptr;
    channel_separation = 1.0f;
    use_external = 0;
    soft_target = 1;
    section_min_mode = 0;
    percent_mode = 0;
    up_push = 0.0f;
    link_channels = 0;
    mid_side_half = 0;
    mid_side = 0;
    slow_rise = 0;
    long_ring_pos = 0;
    long_ring_length = 0;
    reset_headroom = 1;
    reset_section_max = 1;
    std::memset(detector_history, 0, sizeof detector_history);
}

void RmsAgc::run_block(BlockContext* context, float*, const float* detector, const float* audio, float* out,
                       int frames) {
    if (!context || !context->windows) {
        assert_log(false, "RmsAgc::run_block: context->windows");
        if (out && audio && out != audio && frames > 0) std::memmove(out, audio, sizeof(float) * 2 * frames);
        return;
    }
    overlap_length = context->length;
    hop_length = context->frames - context->length;
    sample_rate = context->rate;
    overlap_weights = context->windows->synthesis_frames;
    tail_weights = context->windows->order_inverse_frames;
    process(detector, audio, out, frames);
}

void RmsAgc::process(const float* detector, const float* audio, float* out, int n) {
    const int l = overlap_length;
    if (!detector || !audio || n < section_frames || n > max_frames || n % section_frames != 0 || l < 0 ||
        l > n / 2 || !overlap_weights || !tail_weights) {
        assert_log(false, "RmsAgc::process: block geometry");
        if (out && audio && out != audio && n > 0) std::memmove(out, audio, sizeof(float) * 2 * n);
        return;
    }
    const int sections = n / section_frames;

    // 1. Block constants. In percent mode the followers live in hundredths.
    const float v = percent_mode ? 0.01f : 1.0f;
    const float fp = percent_mode ? 100.0f : 1.0f;
    const float target[2] = {static_cast<float>(target_level[0]) * v, static_cast<float>(target_level[1]) * v};
    const float w = 1.0f - 2.0f * static_cast<float>(l) / static_cast<float>(n);
    const float rate = sample_rate > 0.0f ? sample_rate : 44100.0f;
    const float rate_factor = 44100.0f / rate;
    float rise_speed = up_speed * (1.0f + w) * rate_factor;
    const float fall_speed = down_speed * (1.0f + w) * rate_factor;

    // 2. Section energies. The overlap adds the previous block's tail to
    // this block's head, each under its half of the crossfade, so the
    // detector is measured once, unwindowed.
    float energy[max_sections][2] = {};
    const bool measure_mid_side = mid_side || mid_side_half;
    for (int j = 0; j < sections; ++j) {
        float p0 = 0.0f, p1 = 0.0f;
        for (int k = j * section_frames; k < (j + 1) * section_frames; ++k) {
            float x0, x1;
            if (k < l) {
                const int h = n - l + k;
                x0 = detector_history[h][0] * overlap_weights[h] + detector[2 * k] * overlap_weights[k];
                x1 = detector_history[h][1] * overlap_weights[h] + detector[2 * k + 1] * overlap_weights[k];
            } else {
                x0 = detector[2 * k] * tail_weights[k];
                x1 = detector[2 * k + 1] * tail_weights[k];
                detector_history[k][0] = detector[2 * k];
                detector_history[k][1] = detector[2 * k + 1];
            }
            if (measure_mid_side) {
                const float m = std::fabs(x0 + x1) * 0.5f;
                const float s = std::fabs(x0 - x1) * 0.5f * 0.70710677f;
                p0 += m * m + s * s;
            } else {
                p0 += x0 * x0;
                p1 += x1 * x1;
            }
        }
        energy[j][0] = p0;
        energy[j][1] = measure_mid_side ? p0 : p1;
    }

    // 3. Section amplitudes.
    float amplitude[max_sections][2];
    float amplitude_sum[2] = {1.0f, 1.0f};
    float energy_sum[2] = {1.0f, 1.0f};
    for (int j = 0; j < sections; ++j)
        for (int c = 0; c < 2; ++c) {
            amplitude[j][c] = std::sqrt(energy[j][c]);
            amplitude_sum[c] += amplitude[j][c];
            energy_sum[c] += energy[j][c];
        }

    // 4. Allowed section gains. A silent section allows any gain: it never
    // wins a minimum and its over-ratio is 0.
    for (int j = 0; j < sections; ++j)
        for (int c = 0; c < 2; ++c) {
            const float level = amplitude[j][c] / 16.0f * level_constant;
            float allowed = level > 0.0f ? peak_factor[c] * target[c] / level : infinite;
            const float over = 1.0f / (allowed + 1e-7f);
            if (j == 0 && reset_section_max) section_over_max[c] = over;
            else section_over_max[c] = std::max(section_over_max[c], over);
            if (use_external && external_sections) allowed = std::min(allowed, external_sections[j][c]);
            section_allowed[j][c] = allowed;
        }
    reset_section_max = 0;

    // 5. How a change of the block gain is spread over the sections: by each
    // section's share of the energy, or where the level first climbs.
    for (int c = 0; c < 2; ++c) {
        float largest = 1.0f;
        for (int j = 0; j < sections; ++j) largest = std::max(largest, amplitude[j][c]);
        float running = 0.0f;
        for (int j = 0; j < sections; ++j) {
            const float rise = std::max(amplitude[j][c] - running, 0.0f);
            running += rise;
            section_weight[j][c] = amplitude[j][c] / amplitude_sum[c] / 256.0f;
            onset_weight[j][c] = rise / largest / 256.0f;
        }
    }

    // 6. Block levels; small blocks are averaged over the last 4096 frames.
    float level[2], averaged[2];
    const float root_n = std::sqrt(static_cast<float>(n));
    for (int c = 0; c < 2; ++c) level[c] = std::sqrt(energy_sum[c]) / root_n * level_constant;
    const int ring_count = std::min(max_frames / n, short_ring_entries);
    const float small_block_scale = n < max_frames ? std::pow(static_cast<float>(ring_count), 1.0f / 16.0f) : 1.0f;
    if (n < max_frames) {
        for (int c = 0; c < 2; ++c) {
            level[c] *= small_block_scale;
            short_level_ring[short_ring_pos][c] = level[c];
        }
        short_ring_pos = (short_ring_pos + 1) % ring_count;
        for (int c = 0; c < 2; ++c) {
            float s = 0.0f;
            for (int i = 0; i < ring_count; ++i) s += short_level_ring[i][c] * short_level_ring[i][c];
            averaged[c] = std::sqrt(s / static_cast<float>(ring_count));
        }
    } else {
        averaged[0] = level[0];
        averaged[1] = level[1];
    }

    // 7. Block limits. Coupling lets this engine follow a partner's gain by
    // up to the coupling strength, over the coupling range.
    const float range = coupling_range;
    const float strength = coupling_strength;
    auto coupling_factor = [range, strength](float numerator, float denominator) {
        if (!(denominator > 0.0f)) return 1.0f;
        const float x = numerator / denominator;
        const float y = range > 1.0f ? (std::fmax(x, 1.0f) - 1.0f) / (range - 1.0f) : 1.0f;
        return 1.0f + (strength - 1.0f) * y;
    };
    float limit[2];
    for (int c = 0; c < 2; ++c) {
        limit[c] = averaged[c] > 0.0f ? std::min(target[c] * peak_factor[c] / averaged[c], 1.0f) : 1.0f;
        if (use_external) limit[c] = std::min(limit[c], external_limit[c]);
        if (use_coupling) limit[c] *= coupling_factor(coupling_gain[c] * peak_factor[c], limit[c]);
        block_limit[c] = limit[c];
    }

    // 8. Section start. Below 1024 frames the two sections say too little
    // and only the block limit counts, unless sections combine by minimum.
    const bool use_sections = n > 512 || section_min_mode;
    float ramp_start[2];
    for (int c = 0; c < 2; ++c) {
        if (section_min_mode) ramp_start[c] = std::min(section_allowed[0][c], limit[c]);
        else ramp_start[c] = use_sections ? std::max(section_allowed[0][c], limit[c]) : limit[c];
    }

    // 9. Target gains, each channel's level blended with the joint level.
    const float b = level[0];
    const float a = level[1];
    float goal[2];
    {
        const float x = channel_separation;
        const float joint = std::sqrt((b * b + a * a) * 0.5f) * (1.0f - x);
        goal[0] = target[0] / std::max(b * x + joint, b / ((peak_factor[0] + 1.0f) * 0.5f));
        goal[1] = target[1] / std::max(a * x + joint, a / ((peak_factor[1] + 1.0f) * 0.5f));
        for (float& t : goal) {
            if (soft_target) {
                const float y = std::min(t * 0.5f, 1.0f);
                t = y * (2.0f - y);
            } else {
                t = std::min(t, 1.0f);
            }
        }
    }

    // 10. Levels out and the gate: below the gate level the rise slows.
    level_now[0] = b;
    level_now[1] = a;
    if (gate_level != 0.0f) {
        gate_factor = std::min(std::max(b, a) / gate_level, 1.0f);
        rise_speed *= gate_factor;
    } else {
        gate_factor = 1.0f;
    }
    rise_speed *= up_speed_scale;

    // 11. Level history and the rise boost after an attack. A rise speed of
    // 0 takes the largest boost instead of dividing by it.
    float history_ratio[2];
    for (int c = 0; c < 2; ++c) {
        const float (*hist)[2] = level_history;
        const float newer = std::max(std::max(hist[0][c], level[c]), hist[1][c]);
        const float older = std::max(std::max(hist[2][c], level[c]), hist[3][c]);
        history_ratio[c] = newer / older;
    }
    for (int i = 4; i > 0; --i) {
        level_history[i][0] = level_history[i - 1][0];
        level_history[i][1] = level_history[i - 1][1];
    }
    level_history[0][0] = b;
    level_history[0][1] = a;
    const float boost_base = up_speed > 0.0f ? 5.001e-6f / up_speed : 2.0f;
    const float boost_max = 16.0f * std::clamp(boost_base, 0.5f, 2.0f);
    for (int c = 0; c < 2; ++c) {
        if (post_attack_count[c] > 0) {
            --post_attack_count[c];
            const float r = std::min(std::max(history_ratio[c] - 1.5f, 0.0f) * boost_max + 2.0f, boost_max);
            release_boost[main_index(c)] = std::max(release_boost[main_index(c)], r);
            release_boost[jump_index(c)] = std::max(release_boost[jump_index(c)], r);
        }
    }

    // 12. A fall larger than this ratio moves the block gain's change to
    // where the level climbs.
    const float attack_threshold =
        std::max(std::min(0.03f * static_cast<float>(n) * fall_speed + 1.0f, 1.5f) - 10.0f * fall_speed, 1.0f);

    // 13. Target coupling.
    float coupling[2] = {1.0f, 1.0f};
    if (use_coupling)
        for (int c = 0; c < 2; ++c) {
            coupling[c] = coupling_factor(coupling_gain[c], goal[c]);
            goal[c] *= coupling[c];
        }

    // 14. Followers.
    const float recency_decay =
        std::pow(0.95f, static_cast<float>(hop_length) / 2048.0f * rate_factor);
    const int rise_steps = n / 2;
    auto rise = [&](float& f, int index, float x) {
        float r = std::min(f * fp, 1.0f);
        float ramp = release_ramp[index];
        const float boost = release_boost[index];
        for (int i = 0; i < rise_steps; ++i) {
            ramp = std::min(ramp + boost * rise_speed, 1.0f);
            const float step = rise_speed * ramp;
            f *= 1.0f + step * up_push;
            r = r * (1.0f - step) + step;
        }
        release_ramp[index] = ramp;
        f = std::min(std::min(std::max(r * v, f), x), v);
    };
    // The share of the way to the target a fall covers in this block. A fall
    // speed of 0 never falls (also for a target of 0, where the ratio is
    // unbounded).
    auto fall_fraction = [&](float f, float x) {
        if (!(fall_speed > 0.0f)) return 0.0f;
        const float over = x > 0.0f ? f / x : infinite;
        return std::min(over * 50.0f * fall_speed * static_cast<float>(n) / 1024.0f, 0.975f);
    };
    auto after_fall = [&](float f, float fallen, int c) {
        const float ratio = fallen > 0.0f ? f / fallen : infinite;
        const float s = std::min(std::max(ratio - attack_threshold, 0.0f) * 15.0f, 1.0f);
        for (int j = 0; j < sections; ++j)
            section_weight[j][c] = section_weight[j][c] * (1.0f - s) + onset_weight[j][c] * s;
    };
    for (int c = 0; c < 2; ++c) {
        const float x = goal[c];
        // The main follower.
        {
            float& f = main_gain[c];
            const int index = main_index(c);
            if (x >= f) {
                rise(f, index, x);
            } else {
                release_boost[index] = 2.0f;
                post_attack_count[c] = 1;
                release_ramp[index] = 0.0f;
                const float k = fall_fraction(f, x);
                const float fallen = (1.0f - k) * f + k * x;
                after_fall(f, fallen, c);
                f = fallen;
            }
        }
        if (!use_jump) continue;
        // The jump follower: a sudden jump far over the target takes it to
        // the target at once, and after a jump from quiet the block gain
        // leans on it instead of the main follower.
        float& f = jump_gain[c];
        const int index = jump_index(c);
        if (x >= f) {
            jump_recency[c] *= recency_decay;
            rise(f, index, x);
        } else {
            const float over = x > 0.0f ? f / x : infinite;
            float jump = jump_slope > 0.0f ? std::clamp((over - jump_threshold) / jump_slope, 0.0f, 1.0f)
                                           : (over > jump_threshold ? 1.0f : 0.0f);
            if (!(jump == jump)) jump = 0.0f;
            const float recency = jump_recency[c] * recency_decay;
            if (jump > 0.0f) {
                jump_recency[c] = 1.0f;
                float quietest = level_history[1][c];
                for (int i = 2; i < 5; ++i) quietest = std::min(quietest, level_history[i][c]);
                const float e =
                    std::clamp(2.0f * jump_threshold * (quietest + 1.0f) / (level[c] + 1.0f) - 0.5f, 0.0f, 1.0f);
                steady_weight[c] = steady_weight[c] * recency + e * (1.0f - recency);
            } else {
                jump_recency[c] = recency;
            }
            release_boost[index] = 2.0f;
            post_attack_count[c] = 1;
            release_ramp[index] = 0.0f;
            const float k = fall_fraction(f, x);
            const float fallen = x * jump + ((1.0f - k) * f + k * x) * (1.0f - jump);
            after_fall(f, fallen, c);
            f = fallen;
        }
    }

    // 15. Bounds.
    if (use_floor)
        for (int c = 0; c < 2; ++c) {
            main_gain[c] = std::max(main_gain[c], floor_gains[c]);
            jump_gain[c] = std::max(jump_gain[c], floor_gains[2 + c]);
        }
    if (use_ceiling)
        for (int c = 0; c < 2; ++c) {
            main_gain[c] = std::min(main_gain[c], ceiling_gains[c]);
            jump_gain[c] = std::min(jump_gain[c], ceiling_gains[2 + c]);
        }

    // 16 and 17. Block gain, with the slow-rise limit.
    float gain[2];
    const float previous[2] = {block_gain[0], block_gain[1]};
    const float rise_limit = std::pow(1.00035f, static_cast<float>(hop_length) / 2048.0f);
    for (int c = 0; c < 2; ++c) {
        if (use_jump) {
            const float steady = steady_weight[c];
            gain[c] = std::max(std::min(goal[c], main_gain[c]), jump_gain[c]) * (1.0f - steady) +
                      steady * main_gain[c];
        } else {
            gain[c] = main_gain[c];
        }
        if (slow_rise) {
            const float tracked = std::min(rise_tracker[c] * rise_limit, gain[c]);
            gain[c] = std::min(gain[c], 1.05f * tracked);
            rise_tracker[c] = std::max(tracked, 0.0025f);
        }
        block_gain[c] = gain[c];
    }

    // 18. Published values and the caps of the section ramps.
    float cap[2];
    for (int c = 0; c < 2; ++c) {
        published_gains[c] = main_gain[c];
        published_gains[2 + c] = jump_gain[c];
        published_gains[4 + c] = gain[c];
        ceiling_out[c] = std::max(main_gain[c], previous[c]);
        ceiling_out[2 + c] = std::max(jump_gain[c], previous[c]);
        ceiling_out[4 + c] = std::max(gain[c], previous[c]);
        cap[c] = std::max(main_gain[c], previous[c]);
    }
    if (link_channels) cap[0] = cap[1] = std::max(cap[0], cap[1]);
    for (int c = 0; c < 2; ++c) ramp_start[c] = std::min(ramp_start[c], cap[c]);

    // 19. Section ramps: each section heads for the smaller allowed gain of
    // itself and the next, rising by at most 12.8 % per section unless the
    // sections further ahead allow more.
    float running[2] = {ramp_start[0], ramp_start[1]};
    for (int j = 0; j < sections; ++j) {
        for (int c = 0; c < 2; ++c) {
            const float e = use_sections
                                ? std::min(section_allowed[std::min(j + 1, sections - 1)][c], section_allowed[j][c])
                                : 0.0f;
            const float lim = section_min_mode ? std::min(std::min(e, limit[c]), cap[c])
                                               : std::min(std::max(e, limit[c]), cap[c]);
            float ahead = 1.0f;
            for (int i = j + 2; i < sections; ++i) ahead = std::min(ahead, section_allowed[i][c]);
            float goal_gain = std::min(std::max(running[c] * 1.128f, ahead), lim);
            if (n == 1024) goal_gain = 0.5f * (std::min(cap[c], limit[c]) + goal_gain);
            section_step[j][c] = (std::min(goal_gain, cap[c]) - std::min(running[c], cap[c])) / 256.0f;
            running[c] += 256.0f * section_step[j][c];
            if (reset_ramp_min[c]) {
                ramp_min[c] = running[c];
                reset_ramp_min[c] = 0;
            } else {
                ramp_min[c] = std::min(ramp_min[c], running[c]);
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        ramp_start[c] *= coupling[c];
        for (int j = 0; j < sections; ++j) section_step[j][c] *= coupling[c];
    }
    if (!out) return;

    // 20. Block-gain ramp. A rise takes effect at once; a fall is spread
    // over the block by the section weights, one section early so that the
    // reduction leads the audio.
    float z[2], dz[2];
    for (int c = 0; c < 2; ++c) {
        if (gain[c] >= previous[c]) {
            z[c] = gain[c];
            dz[c] = 0.0f;
        } else {
            z[c] = previous[c];
            dz[c] = gain[c] - previous[c];
        }
        if (sections > 2) {
            z[c] += dz[c] * 256.0f * section_weight[0][c];
            for (int j = 0; j + 1 < sections; ++j) section_weight[j][c] = section_weight[j + 1][c];
            section_weight[sections - 1][c] = 0.0f;
        }
    }

    // 21. Per-sample output.
    float x0 = ramp_start[0], x1 = ramp_start[1];
    float z0 = z[0], z1 = z[1];
    double sum0 = 1.0, sum1 = 1.0;
    float applied0 = 0.0f, applied1 = 0.0f;
    for (int k = 0; k < n; ++k) {
        const int s = k / section_frames;
        x0 += section_step[s][0];
        x1 += section_step[s][1];
        z0 += section_weight[s][0] * dz[0];
        z1 += section_weight[s][1] * dz[1];
        float y0 = 1.0f, y1 = 1.0f;
        if (link_channels) {
            // Neither channel more than 1.125 times the other's section gain
            // in the ratio of their block gains; fmin drops the bound when
            // a block gain of 0 leaves the ratio undefined.
            const float q = z0 / z1;
            y0 = std::fmin(1.125f * x1 * q, x0);
            y1 = std::fmin(1.125f * x0 / q, x1);
        }
        const float h0 = std::min(std::min(std::min(y0, x0), z0) * fp, 1.0f);
        const float h1 = std::min(std::min(std::min(y1, x1), z1) * fp, 1.0f);
        float e0 = h0, e1 = h1;
        if (use_level_norm) {
            e0 = std::min(h0 * output_scale[0], 1.0f);
            e1 = std::min(h1 * output_scale[1], 1.0f);
            const float d0 = detector[2 * k] * h0;
            const float d1 = detector[2 * k + 1] * h1;
            sum0 += static_cast<double>(d0 * d0);
            sum1 += static_cast<double>(d1 * d1);
        }
        if (mid_side_half) {
            e0 = std::min(e0, 0.5f);
            e1 = std::min(e1, 0.5f);
        }
        out[2 * k] = audio[2 * k] * e0;
        out[2 * k + 1] = audio[2 * k + 1] * e1;
        applied0 = std::max(applied0, e0);
        applied1 = std::max(applied1, e1);
    }
    max_applied[0] = applied0;
    max_applied[1] = applied1;

    // 22. Long-term output level normalisation.
    if (use_level_norm) {
        const float scale = small_block_scale / (1.0f + 0.35355338f * w) * 1.3535534f;
        const float o[2] = {static_cast<float>(std::sqrt(sum0)) / root_n * level_constant * scale,
                            static_cast<float>(std::sqrt(sum1)) / root_n * level_constant * scale};
        const float blocks =
            hop_length > 0 ? std::trunc(rate) * level_norm_seconds / static_cast<float>(hop_length) : 1.0f;
        const int count = blocks >= 1.0f ? (blocks < 4096.0f ? static_cast<int>(blocks) : 4096) : 1;
        if (count != long_ring_length) {
            long_ring_length = count;
            long_ring_pos = 0;
            for (int i = 0; i < count; ++i) {
                long_level_ring[i][0] = target[0];
                long_level_ring[i][1] = target[1];
            }
            for (int c = 0; c < 2; ++c) long_level_sum[c] = static_cast<double>(target[c]) * count;
        }
        for (int c = 0; c < 2; ++c) {
            long_level_sum[c] += static_cast<double>(o[c]) - long_level_ring[long_ring_pos][c];
            long_level_ring[long_ring_pos][c] = o[c];
        }
        long_ring_pos = (long_ring_pos + 1) % count;
        for (int c = 0; c < 2; ++c) {
            const double ratio = (long_level_sum[c] + 1.0) / (static_cast<double>(target[c]) * count);
            const float fresh = std::min(static_cast<float>(level_norm_reference / ratio), 1.0f);
            level_norm_gain[c] = level_norm_hold ? std::max(fresh, level_norm_gain[c]) : fresh;
        }
    }
    for (int c = 0; c < 2; ++c) {
        if (use_level_norm || level_norm_hold) {
            output_scale[c] = level_norm_reference > 0.0f ? level_norm_gain[c] / level_norm_reference : 1.0f;
        } else {
            level_norm_gain[c] = 1.0f;
            output_scale[c] = 1.0f;
        }
    }

    // 23. Headroom meter: how far the final block gain stays under the
    // block limit.
    const float end_gain[2] = {z0, z1};
    for (int c = 0; c < 2; ++c) {
        const float headroom = end_gain[c] > 0.0f ? limit[c] / end_gain[c] : 1.0f;
        headroom_min[c] = reset_headroom ? headroom : std::min(headroom_min[c], headroom);
    }
    reset_headroom = 0;
}
