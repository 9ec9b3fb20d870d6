#include "clipper/rf_step_limiter.h"

#include <algorithm>
#include <cmath>

#include "stage/memory.h"

namespace {

constexpr int table_middle = RfStepLimiter::table_size / 2;
// Multiplex samples per channel sample, and 100 % multiplex at that rate.
constexpr int rf_oversampling = 16;
constexpr float full_modulation_16x = 4096.0f;
// The step scale where the RF signal stayed inside the mask starts from
// ten; it may grow by 2.5 % per sample towards its neighbours.
constexpr float smoothing_start = 10.0f;
constexpr float smoothing_growth = 1.025f;
// The length scale l = 0.325 / (D + 1) x 0.9433963 x fs / 192 kHz.
constexpr float length_numerator = 0.325f;
constexpr float length_factor = 0.9433963f;
constexpr float inverse_rf_rate = 5.2083333e-06f;

float clamp_to(float x, float lo, float hi) { return std::max(lo, std::min(hi, x)); }

}  // namespace

RfStepLimiter::RfStepLimiter() {
    for (auto& pair : range_pairs) {
        pair[0] = -2.0f;
        pair[1] = 2.0f;
    }
    excess = aligned_array<float>(excess_floats);
}

RfStepLimiter::~RfStepLimiter() { release_array(excess); }

bool RfStepLimiter::prepare(const RfStepShape& shape, bool ssb_on, int ssb_type, int count, float rate) {
    float f = shape.offset;
    if (ssb_on) {
        // Single sideband leaves the subcarrier's other half free: a little
        // more room around zero.
        if (ssb_type == 1 || ssb_type == 4) f = f * 1.1f;
        else if (ssb_type == 2) f = f * 1.05f;
        else if (ssb_type == 3) f = f * 1.025f;
    }
    const float o = shape.exponent;
    const float m = shape.budget * shape.overshoot_allowance;
    // More calls in the run: each may move less.
    const float base = count >= 6 ? 0.707f : 0.6f;
    const float d = std::pow(base, static_cast<float>(std::max(count, 3)));
    const float l = length_numerator / (d + 1.0f) * length_factor * rate * inverse_rf_rate;
    return update_table(f, o, m, l);
}

float RfStepLimiter::bisect_step(float v, float sign, float f, float o, float k, float budget) {
    float u = 0.5f * sign;
    float t = 0.25f * sign;
    for (int round = 0; round < bisection_rounds; ++round) {
        const float cost = std::fabs(u) * std::pow(std::fabs(v + u / 2.0f) + f, o) / k;
        if (cost > budget) u = u - t;
        else u = u + t;
        t = t / 2.0f;
    }
    return u;
}

bool RfStepLimiter::update_table(float f, float o, float m, float l) {
    if (f == keys[0] && o == keys[1] && m == keys[2] && l == keys[3]) return false;
    keys[0] = f;
    keys[1] = o;
    keys[2] = m;
    keys[3] = l;
    const float budget = m * l;
    const float k = std::pow(1.0f + f, o);
    for (int i = 0; i < table_size; ++i) {
        const float v = (static_cast<float>(i) - 511.5f) / 512.0f;
        range_pairs[i][0] = bisect_step(v, -1.0f, f, o, k, budget);
        range_pairs[i][1] = bisect_step(v, 1.0f, f, o, k, budget);
    }
    // The jump guard: where the midpoint v + u/2 crosses zero the bisection
    // can jump to a larger solution; cap every step below the jump.
    float rise = -1.0f;
    int at = 0;
    for (int i = 1; i < table_size; ++i) {
        const float r = range_pairs[i][1] - range_pairs[i - 1][1];
        if (r > rise) {
            rise = r;
            at = i;
        }
    }
    if (at > jump_guard_distance && rise > jump_guard_rise) {
        const float g = range_pairs[at - jump_guard_distance][1];
        for (auto& pair : range_pairs) {
            pair[0] = clamp_to(pair[0], -g, g);
            pair[1] = clamp_to(pair[1], -g, g);
        }
    }
    return true;
}

int RfStepLimiter::table_index(float e, float r) {
    const float position = 512.0f * e * r;
    // The envelope clip holds |e| <= L, so this stays inside; a value that
    // does not (or is no number) is held at the table's ends.
    if (!(position > -512.0f)) return 0;
    if (position >= 511.0f) return table_size - 1;
    return table_middle + static_cast<int>(position);
}

void RfStepLimiter::ratio_pass(int first, int end, const float* x, const float* lim, float& e) {
    for (int i = first / rf_oversampling; i < end / rf_oversampling; ++i) {
        const float level = lim[i] * full_modulation_16x;
        const float r = level > 0.0f ? 1.0f / (1.01f * level) : 0.0f;
        e = clamp_to(e, -level, level);
        for (int u = rf_oversampling * i; u < rf_oversampling * i + rf_oversampling; ++u) {
            const float xu = x[u];
            const float* step = range_pairs[table_index(e, r)];
            const float y = clamp_to(xu, e + step[0] * level, e + step[1] * level);
            float q = 1.0f;
            if (xu != e) {
                const float allowed = excess[u] * std::fabs(y - e);
                q = allowed > 0.0f ? std::max(1.0f, std::fabs(xu - e) / allowed) : 1.0f;
            }
            excess[u] = q;
            e = clamp_to(xu, e + step[0] * q * level, e + step[1] * q * level);
        }
    }
}

void RfStepLimiter::smooth_scales(int first, int end) {
    float g = smoothing_start;
    for (int u = first; u < end; ++u) {
        g = std::min(smoothing_growth * g, excess[u]);
        excess[u] = g;
    }
    for (int u = end - 1; u >= first; --u) {
        g = std::min(smoothing_growth * g, excess[u]);
        excess[u] = g;
    }
}

void RfStepLimiter::limiting_pass(int first, int end, float* x, const float* lim, float e) {
    for (int i = first / rf_oversampling; i < end / rf_oversampling; ++i) {
        const float level = lim[i] * full_modulation_16x;
        const float r = level > 0.0f ? 1.0f / (1.01f * level) : 0.0f;
        e = clamp_to(e, -level, level);
        for (int u = rf_oversampling * i; u < rf_oversampling * i + rf_oversampling; ++u) {
            const float* step = range_pairs[table_index(e, r)];
            const float s = excess[u] * level;
            x[u] = clamp_to(x[u], e + step[0] * s, e + step[1] * s);
            e = x[u];
        }
    }
}

void RfStepLimiter::limit(BlockPart part, float* x, const float* lim, int n, int call_index) {
    const int c = rf_oversampling * n;
    int first = 0;
    int end = c;
    if (part == BlockPart::first_half) end = c / 2;
    if (part == BlockPart::second_half) first = c / 2;
    // Part 2 starts from the frame's last sample, which part 1 never writes.
    const float start = part == BlockPart::second_half ? x[c - 1] : x[0];
    float e = start;
    if (call_index == 0) {
        ratio_pass(first, end, x, lim, e);
        smooth_scales(first, end);
    } else {
        e = start;
    }
    limiting_pass(first, end, x, lim, e);
}
