#include "dynamics/band_level_detector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stage/float4.h"

namespace {

// The 5-tap smoothing of the deviations: a short raised-cosine kernel,
// normalised to a sum of 1 (0.2872754 x (2 x 0.41349667 + 2 x 0.82699335 + 1)).
constexpr float smooth_gain = 0.2872754f;
constexpr float smooth_outer = 0.41349667f;
constexpr float smooth_inner = 0.82699335f;

// The deviation of four values (a, b, c, e) about their weighted mean u,
// the outer two at half weight: sqrt(0.4 x sum of the weighted squares),
// 0.4 = 1 / 2.5, the sum of the squared weights.
constexpr float deviation_norm = 0.4f;

// sqrt(2): the deviation of a sine is its RMS; the envelope scale is fixed
// by the energy match afterwards.
constexpr float rms_scale = 1.4142135f;

float median3(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Deviations of the level whose input holds n values (n > 4): m = n/2 - 1
// groups of four, one step of two apart; the group means replace the first
// m values for the next level. The means wait in `means` until every group
// is read, so that the loop runs in vectors across groups.
void group_deviations(float* v, int m, float* __restrict dev, float* __restrict means) {
    const float* __restrict in = v;
    for (int k = 0; k < m; ++k) {
        const float a = in[2 * k], b = in[2 * k + 1], c = in[2 * k + 2], e = in[2 * k + 3];
        const float u = ((a + e) / 2.0f + b + c) / 3.0f;
        const float da = (a - u) / 2.0f, db = b - u, dc = c - u, de = (e - u) / 2.0f;
        dev[k] = std::sqrt(deviation_norm * (da * da + db * db + dc * dc + de * de));
        means[k] = u;
    }
    std::memcpy(v, means, sizeof(float) * static_cast<size_t>(m));
}

// The last level: four values, deviation about zero.
float last_deviation(const float* v) {
    const float a = v[0] / 2.0f, b = v[1], c = v[2], e = v[3] / 2.0f;
    return std::sqrt(deviation_norm * (a * a + b * b + c * c + e * e));
}

float smooth_at(const float* d, int k, int m) {
    auto at = [&](int j) { return d[std::clamp(j, 0, m - 1)]; };
    return smooth_gain * (smooth_outer * (at(k - 2) + at(k + 2)) + smooth_inner * (at(k - 1) + at(k + 1)) + at(k));
}

// The 5-tap smoothing; the two values at either end repeat the end value
// for the taps beyond it.
void smooth_deviations(const float* dev, int m, float* s) {
    const int inner_end = m - 2;
    for (int k = 0; k < std::min(2, m); ++k) s[k] = smooth_at(dev, k, m);
    for (int k = 2; k < inner_end; ++k)
        s[k] = smooth_gain *
               (smooth_outer * (dev[k - 2] + dev[k + 2]) + smooth_inner * (dev[k - 1] + dev[k + 1]) + dev[k]);
    for (int k = std::max(inner_end, 2); k < m; ++k) s[k] = smooth_at(dev, k, m);
}

void fill_prefix(const float* x, int m, double* prefix) {
    prefix[0] = 0.0;
    for (int k = 0; k < m; ++k) prefix[k + 1] = prefix[k] + x[k];
}

// The mean of x[from .. to], read from its running sums.
float window_mean(const double* prefix, int from, int to) {
    return static_cast<float>((prefix[to + 1] - prefix[from]) / (to - from + 1));
}

// The centred mean over [k - V, k + V], V = clamp(m / 32, 1, 8).
void centred_mean(const float* y, int m, float* z, double* prefix) {
    const int v = std::clamp(m / 32, 1, 8);
    fill_prefix(y, m, prefix);
    auto mean_at = [&](int k) { z[k] = window_mean(prefix, std::max(k - v, 0), std::min(k + v, m - 1)); };
    // Between the ends, where the window is cut short, every window holds
    // 2V + 1 values: a loop that runs in vectors.
    const int first = std::min(v, m);
    const int last = std::max(m - 1 - v, first - 1);
    const double width = 2 * v + 1;
    for (int k = 0; k < first; ++k) mean_at(k);
    for (int k = first; k <= last; ++k) z[k] = static_cast<float>((prefix[k + v + 1] - prefix[k - v]) / width);
    for (int k = last + 1; k < m; ++k) mean_at(k);
}

// Linear interpolation in x[0 .. size - 1] at position p >= 0.
float interpolate(const float* x, int size, float p) {
    const int j = std::min(static_cast<int>(p), size - 1);
    const float f = p - static_cast<float>(j);
    const int next = std::min(j + 1, size - 1);
    return x[j] * (1.0f - f) + x[next] * f;
}

// interpolate at the positions k x step, k = 0 .. count - 1, into out: four
// positions at a time, each formed as interpolate forms it, the two table
// reads lane by lane.
void interpolate_row(const float* x, int size, float step, int count, float* out) {
    using f4::Float4, f4::Mask4;
    const Mask4 last = Mask4{} + (size - 1);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const Float4 p = __builtin_convertvector(Mask4{k, k + 1, k + 2, k + 3}, Float4) * step;
        Mask4 j = __builtin_convertvector(p, Mask4);
        j = last < j ? last : j;
        const Float4 f = p - __builtin_convertvector(j, Float4);
        Mask4 next = j + 1;
        next = last < next ? last : next;
        int32_t at[4], at_next[4];
        std::memcpy(at, &j, sizeof at);
        std::memcpy(at_next, &next, sizeof at_next);
        const Float4 lower{x[at[0]], x[at[1]], x[at[2]], x[at[3]]};
        const Float4 upper{x[at_next[0]], x[at_next[1]], x[at_next[2]], x[at_next[3]]};
        f4::store(out + k, lower * (1.0f - f) + upper * f);
    }
    for (; k < count; ++k) out[k] = interpolate(x, size, static_cast<float>(k) * step);
}

}  // namespace

void window_median(const float* s, int m, float* y, double* prefix) {
    const int w = std::clamp(m / 8, 1, 24);
    fill_prefix(s, m, prefix);
    auto median_at = [&](int k) {
        const float before = window_mean(prefix, std::max(k - w + 1, 0), k);
        const float after = window_mean(prefix, k, std::min(k + w - 1, m - 1));
        y[k] = median3(before, after, s[k]);
    };
    // Between the ends, where a window is cut short, both windows hold w
    // values: a loop that runs in vectors.
    const int first = std::min(w - 1, m);
    const int last = std::max(m - w, first - 1);
    const double width = w;
    for (int k = 0; k < first; ++k) median_at(k);
    for (int k = first; k <= last; ++k) {
        const float before = static_cast<float>((prefix[k + 1] - prefix[k - w + 1]) / width);
        const float after = static_cast<float>((prefix[k + w] - prefix[k]) / width);
        y[k] = median3(before, after, s[k]);
    }
    for (int k = last + 1; k < m; ++k) median_at(k);
}

void measure_deviation_levels(LevelWork& work, int n) {
    int offset = 0;
    int f = 0;
    for (int size = n; size >= 4 && f < LevelWork::max_levels; size /= 2, ++f) {
        float* dev = work.levels + offset;
        int m;
        if (size > 4) {
            m = size / 2 - 1;
            // The smoothing's row is free until the deviations are smoothed.
            group_deviations(work.values, m, dev, work.smoothed);
        } else {
            m = 1;
            dev[0] = last_deviation(work.values);
        }
        smooth_deviations(dev, m, work.smoothed);
        window_median(work.smoothed, m, work.medians, work.prefix);
        centred_mean(work.medians, m, dev, work.prefix);
        work.level_size[f] = m;
        work.level_offset[f] = offset;
        offset += m;
    }
    work.level_count = f;
}

void combine_deviation_levels(LevelWork& work) {
    const int last = work.level_count - 1;
    if (last < 0) return;
    float* coarse = work.levels + work.level_offset[last];
    coarse[0] = coarse[0] * coarse[0];
    for (int f = last - 1; f >= 0; --f) {
        float* c = work.levels + work.level_offset[f];
        const float* above = work.levels + work.level_offset[f + 1];
        const int m = work.level_size[f];
        const int m_above = work.level_size[f + 1];
        const float step = m > 1 ? static_cast<float>(m_above - 1) / static_cast<float>(m - 1) : 0.0f;
        // The medians' row is free once the levels are measured.
        float* coarse_part = work.medians;
        interpolate_row(above, m_above, step, m, coarse_part);
        for (int k = 0; k < m; ++k) c[k] = coarse_part[k] + c[k] * c[k];
    }
}

void per_sample_rms(const LevelWork& work, int n, float* rms) {
    const float* finest = work.levels + work.level_offset[0];
    const int m = work.level_size[0];
    const float step = static_cast<float>(n / 2 - 2) / static_cast<float>(n - 1);
    interpolate_row(finest, m, step, n, rms);
    for (int i = 0; i < n; ++i) rms[i] = std::sqrt(rms[i]) * rms_scale;
}

void match_block_energy(float* rms, int n, const float* analysis_window, double energy, float drive) {
    double j = 1.0;
    for (int i = 0; i < n; ++i) {
        const float w = rms[i] * analysis_window[i];
        j += static_cast<double>(w) * w;
    }
    const float scale = static_cast<float>(std::sqrt(energy * drive * drive / n) / std::sqrt(j / n));
    for (int i = 0; i < n; ++i) rms[i] *= scale;
}

void peak_envelope(const float* magnitude, const float* rms, int n, float* peak) {
    // Forwards, then backwards over the forward result: a peak holds until
    // the RMS falls, and falls with it.
    auto follow = [rms](float a, int i, float& p, float& q) {
        const float r = rms[i];
        if (a > p) {
            p = a;
            q = r;
        } else if (q > r) {
            p = p * r / q;
            q = r;
        }
    };
    float p = 0.0f, q = 0.0f;
    for (int i = 0; i < n; ++i) {
        follow(magnitude[i], i, p, q);
        peak[i] = p;
    }
    p = 0.0f;
    q = 0.0f;
    for (int i = n - 1; i >= 0; --i) {
        follow(peak[i], i, p, q);
        peak[i] = p;
    }
}
