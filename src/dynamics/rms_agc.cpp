#include "dynamics/rms_agc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/float4.h"
#include "stage/memory.h"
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
    // From `new` the rings are fresh zero pages already; writing zeros would
    // only fault them in.
    if (!in_zero_filled_storage(this)) {
        std::memset(detector_history, 0, sizeof detector_history);
        std::memset(long_level_ring, 0, sizeof long_level_ring);
    }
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
    Block b;
    set_block_constants(b, n);
    measure_sections(b, detector);
    allow_section_gains(b);
    spread_weights(b);
    measure_block_levels(b);
    limit_block(b);
    start_sections(b);
    set_goals(b);
    gate_rise(b);
    boost_after_attack(b);
    couple_goals(b);
    follow_goals(b);
    bound_followers();
    set_block_gain(b);
    publish_gains(b);
    ramp_sections(b);
    if (!out) return;
    ramp_block_gain(b);
    apply_gains(b, detector, audio, out);
    normalise_level(b);
    meter_headroom(b);
}

// In percent mode the followers live in hundredths.
void RmsAgc::set_block_constants(Block& b, int n) const {
    b.n = n;
    b.l = overlap_length;
    b.sections = n / section_frames;
    b.v = percent_mode ? 0.01f : 1.0f;
    b.fp = percent_mode ? 100.0f : 1.0f;
    b.target[0] = static_cast<float>(target_level[0]) * b.v;
    b.target[1] = static_cast<float>(target_level[1]) * b.v;
    b.w = 1.0f - 2.0f * static_cast<float>(b.l) / static_cast<float>(n);
    b.rate = sample_rate > 0.0f ? sample_rate : 44100.0f;
    b.rate_factor = 44100.0f / b.rate;
    b.rise_speed = up_speed * (1.0f + b.w) * b.rate_factor;
    b.fall_speed = down_speed * (1.0f + b.w) * b.rate_factor;
    b.root_n = std::sqrt(static_cast<float>(n));
}

// The overlap adds the previous block's tail to this block's head, each under
// its half of the crossfade, so the detector is measured once, unwindowed.
void RmsAgc::measure_sections(Block& b, const float* detector) {
    const int n = b.n, l = b.l;
    const bool measure_mid_side = mid_side || mid_side_half;
    for (int j = 0; j < b.sections; ++j) {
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
        b.energy[j][0] = p0;
        b.energy[j][1] = measure_mid_side ? p0 : p1;
    }
    for (int j = 0; j < b.sections; ++j)
        for (int c = 0; c < 2; ++c) {
            b.amplitude[j][c] = std::sqrt(b.energy[j][c]);
            b.amplitude_sum[c] += b.amplitude[j][c];
            b.energy_sum[c] += b.energy[j][c];
        }
}

// A silent section allows any gain: it never wins a minimum and its
// over-ratio is 0.
void RmsAgc::allow_section_gains(const Block& b) {
    for (int j = 0; j < b.sections; ++j)
        for (int c = 0; c < 2; ++c) {
            const float level = b.amplitude[j][c] / 16.0f * level_constant;
            float allowed = level > 0.0f ? peak_factor[c] * b.target[c] / level : infinite;
            const float over = 1.0f / (allowed + 1e-7f);
            if (j == 0 && reset_section_max) section_over_max[c] = over;
            else section_over_max[c] = std::max(section_over_max[c], over);
            if (use_external && external_sections) allowed = std::min(allowed, external_sections[j][c]);
            section_allowed[j][c] = allowed;
        }
    reset_section_max = 0;
}

// How a change of the block gain is spread over the sections: by each
// section's share of the energy, or where the level first climbs.
void RmsAgc::spread_weights(const Block& b) {
    for (int c = 0; c < 2; ++c) {
        float largest = 1.0f;
        for (int j = 0; j < b.sections; ++j) largest = std::max(largest, b.amplitude[j][c]);
        float running = 0.0f;
        for (int j = 0; j < b.sections; ++j) {
            const float rise = std::max(b.amplitude[j][c] - running, 0.0f);
            running += rise;
            section_weight[j][c] = b.amplitude[j][c] / b.amplitude_sum[c] / 256.0f;
            onset_weight[j][c] = rise / largest / 256.0f;
        }
    }
}

// Small blocks are averaged over the last 4096 frames.
void RmsAgc::measure_block_levels(Block& b) {
    const int n = b.n;
    for (int c = 0; c < 2; ++c) b.level[c] = std::sqrt(b.energy_sum[c]) / b.root_n * level_constant;
    const int ring_count = std::min(max_frames / n, short_ring_entries);
    b.small_block_scale = n < max_frames ? std::pow(static_cast<float>(ring_count), 1.0f / 16.0f) : 1.0f;
    if (n < max_frames) {
        for (int c = 0; c < 2; ++c) {
            b.level[c] *= b.small_block_scale;
            short_level_ring[short_ring_pos][c] = b.level[c];
        }
        short_ring_pos = (short_ring_pos + 1) % ring_count;
        for (int c = 0; c < 2; ++c) {
            float s = 0.0f;
            for (int i = 0; i < ring_count; ++i) s += short_level_ring[i][c] * short_level_ring[i][c];
            b.averaged[c] = std::sqrt(s / static_cast<float>(ring_count));
        }
    } else {
        b.averaged[0] = b.level[0];
        b.averaged[1] = b.level[1];
    }
}

// Coupling lets this engine follow a partner's gain by up to the coupling
// strength, over the coupling range.
float RmsAgc::coupling_factor(float numerator, float denominator) const {
    if (!(denominator > 0.0f)) return 1.0f;
    const float x = numerator / denominator;
    const float y = coupling_range > 1.0f ? (std::fmax(x, 1.0f) - 1.0f) / (coupling_range - 1.0f) : 1.0f;
    return 1.0f + (coupling_strength - 1.0f) * y;
}

void RmsAgc::limit_block(Block& b) {
    for (int c = 0; c < 2; ++c) {
        float& limit = b.limit[c];
        limit = b.averaged[c] > 0.0f ? std::min(b.target[c] * peak_factor[c] / b.averaged[c], 1.0f) : 1.0f;
        if (use_external) limit = std::min(limit, external_limit[c]);
        if (use_coupling) limit *= coupling_factor(coupling_gain[c] * peak_factor[c], limit);
        block_limit[c] = limit;
    }
}

// Below 1024 frames the two sections say too little and only the block limit
// counts, unless sections combine by minimum.
void RmsAgc::start_sections(Block& b) const {
    b.use_sections = b.n > 512 || section_min_mode;
    for (int c = 0; c < 2; ++c) {
        if (section_min_mode) b.ramp_start[c] = std::min(section_allowed[0][c], b.limit[c]);
        else b.ramp_start[c] = b.use_sections ? std::max(section_allowed[0][c], b.limit[c]) : b.limit[c];
    }
}

// Each channel's level blended with the joint level.
void RmsAgc::set_goals(Block& b) const {
    const float l0 = b.level[0];
    const float l1 = b.level[1];
    const float x = channel_separation;
    const float joint = std::sqrt((l0 * l0 + l1 * l1) * 0.5f) * (1.0f - x);
    b.goal[0] = b.target[0] / std::max(l0 * x + joint, l0 / ((peak_factor[0] + 1.0f) * 0.5f));
    b.goal[1] = b.target[1] / std::max(l1 * x + joint, l1 / ((peak_factor[1] + 1.0f) * 0.5f));
    for (float& t : b.goal) {
        if (soft_target) {
            const float y = std::min(t * 0.5f, 1.0f);
            t = y * (2.0f - y);
        } else {
            t = std::min(t, 1.0f);
        }
    }
}

// Below the gate level the rise slows.
void RmsAgc::gate_rise(Block& b) {
    level_now[0] = b.level[0];
    level_now[1] = b.level[1];
    if (gate_level != 0.0f) {
        gate_factor = std::min(std::max(b.level[0], b.level[1]) / gate_level, 1.0f);
        b.rise_speed *= gate_factor;
    } else {
        gate_factor = 1.0f;
    }
    b.rise_speed *= up_speed_scale;
}

// The level history and the rise boost after an attack. A rise speed of 0
// takes the largest boost instead of dividing by it.
void RmsAgc::boost_after_attack(const Block& b) {
    float history_ratio[2];
    for (int c = 0; c < 2; ++c) {
        const float (*hist)[2] = level_history;
        const float newer = std::max(std::max(hist[0][c], b.level[c]), hist[1][c]);
        const float older = std::max(std::max(hist[2][c], b.level[c]), hist[3][c]);
        history_ratio[c] = newer / older;
    }
    for (int i = 4; i > 0; --i) {
        level_history[i][0] = level_history[i - 1][0];
        level_history[i][1] = level_history[i - 1][1];
    }
    level_history[0][0] = b.level[0];
    level_history[0][1] = b.level[1];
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
}

void RmsAgc::couple_goals(Block& b) const {
    // A fall larger than this ratio moves the block gain's change to where
    // the level climbs.
    b.attack_threshold = std::max(
        std::min(0.03f * static_cast<float>(b.n) * b.fall_speed + 1.0f, 1.5f) - 10.0f * b.fall_speed, 1.0f);
    if (use_coupling)
        for (int c = 0; c < 2; ++c) {
            b.coupling[c] = coupling_factor(coupling_gain[c], b.goal[c]);
            b.goal[c] *= b.coupling[c];
        }
}

// A rising follower: its release ramp opens (by the boost) and the gain
// moves towards unity, over half a block of steps. The rising followers of a
// block run side by side, one lane each; every lane sees the steps one
// follower alone would.
void RmsAgc::rise_followers(const Block& b, const Rise* rises, int count) {
    constexpr int lanes = 4;
    float f[lanes] = {}, r[lanes] = {}, ramp[lanes] = {}, boost[lanes] = {};
    for (int k = 0; k < count; ++k) {
        f[k] = *rises[k].gain;
        r[k] = std::min(f[k] * b.fp, 1.0f);
        ramp[k] = release_ramp[rises[k].index];
        boost[k] = release_boost[rises[k].index];
    }
    const float speed = b.rise_speed, push = up_push;
    const int rise_steps = b.n / 2;
    // The four followers side by side, each lane the scalar law.
    using namespace f4;
    const Float4 opening = load(boost) * speed;
    Float4 fv = load(f), rv = load(r), rampv = load(ramp);
    for (int i = 0; i < rise_steps; ++i) {
        rampv = min(rampv + opening, splat(1.0f));
        const Float4 step = speed * rampv;
        fv *= 1.0f + step * push;
        rv = rv * (1.0f - step) + step;
    }
    store(f, fv);
    store(r, rv);
    store(ramp, rampv);
    for (int k = 0; k < count; ++k) {
        release_ramp[rises[k].index] = ramp[k];
        *rises[k].gain = std::min(std::min(std::max(r[k] * b.v, f[k]), rises[k].goal), b.v);
    }
}

// The share of the way to the target a fall covers in this block. A fall
// speed of 0 never falls (also for a target of 0, where the ratio is
// unbounded).
float RmsAgc::fall_fraction(const Block& b, float f, float x) {
    if (!(b.fall_speed > 0.0f)) return 0.0f;
    const float over = x > 0.0f ? f / x : infinite;
    return std::min(over * 50.0f * b.fall_speed * static_cast<float>(b.n) / 1024.0f, 0.975f);
}

void RmsAgc::start_fall(int c, int index) {
    release_boost[index] = 2.0f;
    post_attack_count[c] = 1;
    release_ramp[index] = 0.0f;
}

// A steep fall leans the block gain's spread towards the onset weights.
void RmsAgc::lean_on_onset(const Block& b, float f, float fallen, int c) {
    const float ratio = fallen > 0.0f ? f / fallen : infinite;
    const float s = std::min(std::max(ratio - b.attack_threshold, 0.0f) * 15.0f, 1.0f);
    for (int j = 0; j < b.sections; ++j)
        section_weight[j][c] = section_weight[j][c] * (1.0f - s) + onset_weight[j][c] * s;
}

// A rise is only noted in `rises`: it touches nothing that a fall reads.
void RmsAgc::follow_main(const Block& b, int c, Rise* rises, int& count) {
    const float x = b.goal[c];
    float& f = main_gain[c];
    const int index = main_index(c);
    if (x >= f) {
        rises[count++] = {&f, index, x};
        return;
    }
    start_fall(c, index);
    const float k = fall_fraction(b, f, x);
    const float fallen = (1.0f - k) * f + k * x;
    lean_on_onset(b, f, fallen, c);
    f = fallen;
}

// A sudden jump far over the target takes the jump follower to the target at
// once, and after a jump from quiet the block gain leans on it instead of the
// main follower.
void RmsAgc::follow_jump(const Block& b, int c, Rise* rises, int& count) {
    const float x = b.goal[c];
    float& f = jump_gain[c];
    const int index = jump_index(c);
    const float recency_decay = std::pow(0.95f, static_cast<float>(hop_length) / 2048.0f * b.rate_factor);
    if (x >= f) {
        jump_recency[c] *= recency_decay;
        rises[count++] = {&f, index, x};
        return;
    }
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
            std::clamp(2.0f * jump_threshold * (quietest + 1.0f) / (b.level[c] + 1.0f) - 0.5f, 0.0f, 1.0f);
        steady_weight[c] = steady_weight[c] * recency + e * (1.0f - recency);
    } else {
        jump_recency[c] = recency;
    }
    start_fall(c, index);
    const float k = fall_fraction(b, f, x);
    const float fallen = x * jump + ((1.0f - k) * f + k * x) * (1.0f - jump);
    lean_on_onset(b, f, fallen, c);
    f = fallen;
}

void RmsAgc::follow_goals(const Block& b) {
    Rise rises[4];
    int count = 0;
    for (int c = 0; c < 2; ++c) {
        follow_main(b, c, rises, count);
        if (use_jump) follow_jump(b, c, rises, count);
    }
    rise_followers(b, rises, count);
}

void RmsAgc::bound_followers() {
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
}

// The followers' blend, with the slow-rise limit.
void RmsAgc::set_block_gain(Block& b) {
    const float rise_limit = std::pow(1.00035f, static_cast<float>(hop_length) / 2048.0f);
    for (int c = 0; c < 2; ++c) {
        b.previous[c] = block_gain[c];
        float& gain = b.gain[c];
        if (use_jump) {
            const float steady = steady_weight[c];
            gain = std::max(std::min(b.goal[c], main_gain[c]), jump_gain[c]) * (1.0f - steady) +
                   steady * main_gain[c];
        } else {
            gain = main_gain[c];
        }
        if (slow_rise) {
            const float tracked = std::min(rise_tracker[c] * rise_limit, gain);
            gain = std::min(gain, 1.05f * tracked);
            rise_tracker[c] = std::max(tracked, 0.0025f);
        }
        block_gain[c] = gain;
    }
}

// Published values and the caps of the section ramps.
void RmsAgc::publish_gains(Block& b) {
    for (int c = 0; c < 2; ++c) {
        published_gains[c] = main_gain[c];
        published_gains[2 + c] = jump_gain[c];
        published_gains[4 + c] = b.gain[c];
        ceiling_out[c] = std::max(main_gain[c], b.previous[c]);
        ceiling_out[2 + c] = std::max(jump_gain[c], b.previous[c]);
        ceiling_out[4 + c] = std::max(b.gain[c], b.previous[c]);
        b.cap[c] = std::max(main_gain[c], b.previous[c]);
    }
    if (link_channels) b.cap[0] = b.cap[1] = std::max(b.cap[0], b.cap[1]);
    for (int c = 0; c < 2; ++c) b.ramp_start[c] = std::min(b.ramp_start[c], b.cap[c]);
}

// Each section heads for the smaller allowed gain of itself and the next,
// rising by at most 12.8 % per section unless the sections further ahead
// allow more.
void RmsAgc::ramp_sections(Block& b) {
    const int sections = b.sections;
    float running[2] = {b.ramp_start[0], b.ramp_start[1]};
    for (int j = 0; j < sections; ++j) {
        for (int c = 0; c < 2; ++c) {
            const float cap = b.cap[c], limit = b.limit[c];
            const float e = b.use_sections
                                ? std::min(section_allowed[std::min(j + 1, sections - 1)][c], section_allowed[j][c])
                                : 0.0f;
            const float lim =
                section_min_mode ? std::min(std::min(e, limit), cap) : std::min(std::max(e, limit), cap);
            float ahead = 1.0f;
            for (int i = j + 2; i < sections; ++i) ahead = std::min(ahead, section_allowed[i][c]);
            float goal_gain = std::min(std::max(running[c] * 1.128f, ahead), lim);
            if (b.n == 1024) goal_gain = 0.5f * (std::min(cap, limit) + goal_gain);
            section_step[j][c] = (std::min(goal_gain, cap) - std::min(running[c], cap)) / 256.0f;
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
        b.ramp_start[c] *= b.coupling[c];
        for (int j = 0; j < sections; ++j) section_step[j][c] *= b.coupling[c];
    }
}

// A rise takes effect at once; a fall is spread over the block by the section
// weights, one section early so that the reduction leads the audio.
void RmsAgc::ramp_block_gain(Block& b) {
    for (int c = 0; c < 2; ++c) {
        if (b.gain[c] >= b.previous[c]) {
            b.z[c] = b.gain[c];
            b.dz[c] = 0.0f;
        } else {
            b.z[c] = b.previous[c];
            b.dz[c] = b.gain[c] - b.previous[c];
        }
        if (b.sections > 2) {
            b.z[c] += b.dz[c] * 256.0f * section_weight[0][c];
            for (int j = 0; j + 1 < b.sections; ++j) section_weight[j][c] = section_weight[j + 1][c];
            section_weight[b.sections - 1][c] = 0.0f;
        }
    }
}

// The per-sample output: the smaller of the section ramp and the block-gain
// ramp. Leaves the block-gain ramp's end in `b.z`.
void RmsAgc::apply_gains(Block& b, const float* detector, const float* audio, float* out) {
    const float fp = b.fp;
    float x0 = b.ramp_start[0], x1 = b.ramp_start[1];
    float z0 = b.z[0], z1 = b.z[1];
    double sum0 = 1.0, sum1 = 1.0;
    float applied0 = 0.0f, applied1 = 0.0f;
    // Local copies: `out` may be any float buffer, so the compiler would
    // otherwise reload every setting after every store.
    const bool link = link_channels != 0, norm = use_level_norm != 0, half = mid_side_half != 0;
    const float scale0 = output_scale[0], scale1 = output_scale[1];
    for (int s = 0; s < b.sections; ++s) {
        // A section's steps are the same at every frame of it.
        const float step0 = section_step[s][0], step1 = section_step[s][1];
        const float rise0 = section_weight[s][0] * b.dz[0], rise1 = section_weight[s][1] * b.dz[1];
        for (int k = s * section_frames; k < (s + 1) * section_frames; ++k) {
            x0 += step0;
            x1 += step1;
            z0 += rise0;
            z1 += rise1;
            float y0 = 1.0f, y1 = 1.0f;
            if (link) {
                // Neither channel more than 1.125 times the other's section
                // gain in the ratio of their block gains; fmin drops the
                // bound when a block gain of 0 leaves the ratio undefined.
                const float q = z0 / z1;
                y0 = smaller_or_number(1.125f * x1 * q, x0);
                y1 = smaller_or_number(1.125f * x0 / q, x1);
            }
            const float h0 = std::min(std::min(std::min(y0, x0), z0) * fp, 1.0f);
            const float h1 = std::min(std::min(std::min(y1, x1), z1) * fp, 1.0f);
            float e0 = h0, e1 = h1;
            if (norm) {
                e0 = std::min(h0 * scale0, 1.0f);
                e1 = std::min(h1 * scale1, 1.0f);
                const float d0 = detector[2 * k] * h0;
                const float d1 = detector[2 * k + 1] * h1;
                sum0 += static_cast<double>(d0 * d0);
                sum1 += static_cast<double>(d1 * d1);
            }
            if (half) {
                e0 = std::min(e0, 0.5f);
                e1 = std::min(e1, 0.5f);
            }
            out[2 * k] = audio[2 * k] * e0;
            out[2 * k + 1] = audio[2 * k + 1] * e1;
            applied0 = std::max(applied0, e0);
            applied1 = std::max(applied1, e1);
        }
    }
    max_applied[0] = applied0;
    max_applied[1] = applied1;
    b.z[0] = z0;
    b.z[1] = z1;
    b.output_energy[0] = sum0;
    b.output_energy[1] = sum1;
}

// Long-term output level normalisation.
void RmsAgc::normalise_level(const Block& b) {
    if (use_level_norm) {
        const float scale = b.small_block_scale / (1.0f + 0.35355338f * b.w) * 1.3535534f;
        const float o[2] = {
            static_cast<float>(std::sqrt(b.output_energy[0])) / b.root_n * level_constant * scale,
            static_cast<float>(std::sqrt(b.output_energy[1])) / b.root_n * level_constant * scale};
        const float blocks =
            hop_length > 0 ? std::trunc(b.rate) * level_norm_seconds / static_cast<float>(hop_length) : 1.0f;
        const int count = blocks >= 1.0f ? (blocks < 4096.0f ? static_cast<int>(blocks) : 4096) : 1;
        if (count != long_ring_length) {
            long_ring_length = count;
            long_ring_pos = 0;
            for (int i = 0; i < count; ++i) {
                long_level_ring[i][0] = b.target[0];
                long_level_ring[i][1] = b.target[1];
            }
            for (int c = 0; c < 2; ++c) long_level_sum[c] = static_cast<double>(b.target[c]) * count;
        }
        for (int c = 0; c < 2; ++c) {
            long_level_sum[c] += static_cast<double>(o[c]) - long_level_ring[long_ring_pos][c];
            long_level_ring[long_ring_pos][c] = o[c];
        }
        long_ring_pos = (long_ring_pos + 1) % count;
        for (int c = 0; c < 2; ++c) {
            const double ratio = (long_level_sum[c] + 1.0) / (static_cast<double>(b.target[c]) * count);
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
}

// How far the final block gain stays under the block limit.
void RmsAgc::meter_headroom(const Block& b) {
    for (int c = 0; c < 2; ++c) {
        const float headroom = b.z[c] > 0.0f ? b.limit[c] / b.z[c] : 1.0f;
        headroom_min[c] = reset_headroom ? headroom : std::min(headroom_min[c], headroom);
    }
    reset_headroom = 0;
}
