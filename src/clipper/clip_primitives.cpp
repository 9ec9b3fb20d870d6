#include "clipper/clip_primitives.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "clipper/clip_primitives_avx.h"
#include "stage/float4.h"

int frequency_bin(int n, float rate, float f) {
    if (f < 0.0f) return n / 2;
    const float b = static_cast<float>(n) * f / rate;
    // Far edges (or a zero rate) land beyond the Nyquist bin, never past int.
    if (!(b < static_cast<float>(n))) return n;
    return static_cast<int>(b);
}

namespace {

// The hard clip of one sample between -lo and hi; returns the clipped value.
inline float clamp_peak(float x, float lo, float hi) { return std::max(-lo, std::min(hi, x)); }

// The soft form's push-back: the overshoot o beyond the hard result c comes
// off again, scaled by q / (1 - q) with q its ratio to the previous residual
// (plus one), never more than |c| so that the sample keeps its sign.
inline float soft_clip_sample(float x, float c, float& residual, float k) {
    const float o = x - c;
    const float q = std::min(std::fabs(o) / (residual + 1.0f), k);
    const float s = (1.0f / (1.0f - q) - 1.0f) * o;
    const float t = std::max(-std::fabs(c), std::min(std::fabs(c), s));
    residual = std::fabs(o + t);
    return c - t;
}

// The symmetric shortcut: an overshoot beyond a x env is mirrored about it,
// but not below b x env, for both signs.
inline float reflect_sample(float x, float level_env, float floor_env) {
    const float u = std::max(2.0f * level_env - x, floor_env);
    const float y = std::min(x, u);
    const float v = std::min(-2.0f * level_env - y, -floor_env);
    return std::max(y, v);
}

// The soft form's largest push-back ratio.
inline float soft_limit(float softness) { return std::min(0.5f + softness, 0.875f); }

using f4::Float4;
using f4::Mask4;

// Whether every lane of a comparison's mask is set: one test of all 128
// bits, not four lane extractions.
inline bool all_lanes(Mask4 m) { return !f4::any(~m); }

// clamp_peak on four samples against per-lane bounds.
inline Float4 clamp_four(Float4 v, Float4 lo, Float4 hi) { return f4::max(-lo, f4::min(hi, v)); }

// soft_clip_sample on four samples, each lane with the scalar operations in
// order. Where no sample overshoots (in every lane o is +0, c is not zero
// and the residual plus one is above zero) q, s and t are all +0: the
// samples keep c and the residuals become +0, and the two divisions are
// skipped.
inline Float4 soft_clip_four(Float4 v, Float4 c, float* residual, Float4 k) {
    const Float4 o = v - c;
    const Float4 zero = f4::splat(0.0f);
    const Float4 one = f4::splat(1.0f);
    const Float4 r1 = f4::load(residual) + one;
    if (all_lanes((std::bit_cast<Mask4>(o) == 0) & (c != zero) & (r1 > zero))) {
        f4::store(residual, zero);
        return c;
    }
    const Float4 q = f4::min(f4::abs(o) / r1, k);
    const Float4 s = (one / (one - q) - one) * o;
    const Float4 a = f4::abs(c);
    const Float4 t = f4::max(-a, f4::min(a, s));
    f4::store(residual, f4::abs(o + t));
    return c - t;
}

}  // namespace

void EnvelopeClipper::clip(float* x, const float* env, int n, float level, float floor, ClipForm form, bool force,
                           float softness) {
    const float p = positive_peak_factor;
    const float q = negative_peak_factor;
    const bool general = strict_clip || force || p != 1.0f || q != 1.0f;
    if (!general) {
        for (int i = 0; i < n; ++i) x[i] = reflect_sample(x[i], level * env[i], floor * env[i]);
        return;
    }
    const float hi = level * p;
    const float lo = level * q;
    if (form == ClipForm::hard) {
        for (int i = 0; i < n; ++i) {
            const float c = clamp_peak(x[i], lo * env[i], hi * env[i]);
            residual[i] = std::fabs(x[i] - c);
            x[i] = c;
        }
        return;
    }
    const float k = soft_limit(softness);
    // Four samples at a time (see soft_clip_four), the rest one by one.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const Float4 e = f4::load(env + i);
        const Float4 v = f4::load(x + i);
        const Float4 c = clamp_four(v, f4::splat(lo) * e, f4::splat(hi) * e);
        f4::store(x + i, soft_clip_four(v, c, residual + i, f4::splat(k)));
    }
    for (; i < n; ++i) {
        const float c = clamp_peak(x[i], lo * env[i], hi * env[i]);
        x[i] = soft_clip_sample(x[i], c, residual[i], k);
    }
}

void EnvelopeClipper::clip_4x(BlockPart part, float* x, const float* env, int n, float level, float floor,
                              ClipForm form, bool force, float softness) {
    const float p = positive_peak_factor;
    const float q = negative_peak_factor;
    const bool general = strict_clip || force || p != 1.0f || q != 1.0f;
    if (!general) {
        for (int i = 0; i < n; ++i)
            for (int s = 4 * i; s < 4 * i + 4; ++s) x[s] = reflect_sample(x[s], level * env[i], floor * env[i]);
        return;
    }
    const int first = part == BlockPart::second_half ? n / 2 : 0;
    const int end = part == BlockPart::first_half ? n / 2 : n;
    const float hi = level * p;
    const float lo = level * q;
    const float k = soft_limit(softness);
    // Two envelope values (eight samples) at a time where the processor has
    // AVX, then one envelope value for the four samples of a vector.
    int i = first;
    if (clip_avx_runs()) i = clip_4x_pairs_8(x, residual, env, first, end, hi, lo, form == ClipForm::soft, k);
    for (; i < end; ++i) {
        const Float4 top = f4::splat(hi * env[i]);
        const Float4 bottom = f4::splat(lo * env[i]);
        float* s = x + 4 * i;
        const Float4 v = f4::load(s);
        const Float4 c = clamp_four(v, bottom, top);
        if (form == ClipForm::hard) {
            f4::store(residual + 4 * i, f4::abs(v - c));
            f4::store(s, c);
        } else {
            f4::store(s, soft_clip_four(v, c, residual + 4 * i, f4::splat(k)));
        }
    }
}

void clamp_to_envelope(float* x, const float* env, int n, float top, float bottom) {
    for (int i = 0; i < n; ++i) x[i] = clamp_peak(x[i], bottom * env[i], top * env[i]);
}

void clamp_to_envelope_4x(float* x, const float* env, int n, float top, float bottom) {
    for (int i = 0; i < n; ++i) {
        const float hi = top * env[i];
        const float lo = bottom * env[i];
        for (int s = 4 * i; s < 4 * i + 4; ++s) x[s] = clamp_peak(x[s], lo, hi);
    }
}

void reflect_to_envelope(float* x, const float* env, int n, float level, float floor) {
    for (int i = 0; i < n; ++i) x[i] = reflect_sample(x[i], level * env[i], floor * env[i]);
}

void raise_rate(float* row, int k, int shift, void* work) {
    const int n = 1 << k;
    std::fill(row + n + 2, row + (n << shift) + 8, 0.0f);
    inverse_fft(row, k + shift, work);
}

namespace {

// Four square roots side by side. This file is built without errno for the
// math functions, so the compiler turns the lanes into one vector sqrt, which
// rounds exactly as the scalar sqrt does.
inline Float4 lane_sqrt(Float4 v) { return Float4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])}; }

// The real and the imaginary parts of bins j .. j + 3 (eight interleaved
// floats from x + 2j), and the even floats of a limit table there.
inline Float4 real_parts(const float* x) { return __builtin_shufflevector(f4::load(x), f4::load(x + 4), 0, 2, 4, 6); }
inline Float4 imaginary_parts(const float* x) {
    return __builtin_shufflevector(f4::load(x), f4::load(x + 4), 1, 3, 5, 7);
}
inline void store_interleaved(float* x, Float4 re, Float4 im) {
    f4::store(x, __builtin_shufflevector(re, im, 0, 4, 1, 5));
    f4::store(x + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
}

// |X_j| of bins j .. j + 3 at x + 2j: the scalar bin_magnitude in each lane.
inline Float4 four_bin_magnitudes(const float* x) {
    const Float4 re = real_parts(x);
    const Float4 im = imaginary_parts(x);
    return lane_sqrt(re * re + im * im);
}

// One bin of clip_spectrum_magnitudes.
inline void clip_bin(float* x, float l, int j) {
    const float m = bin_magnitude(x, j) + 1e-10f;
    // A bin within its limit keeps its value (its gain would be 1).
    if (l >= m) return;
    const float g = l / m;
    x[2 * j] *= g;
    x[2 * j + 1] *= g;
}

}  // namespace

void bin_magnitudes(const float* x, int bins, float offset, float* out) {
    // Four bins at a time, each with the scalar form's operations in order.
    int j = 0;
    for (; j + 4 <= bins; j += 4) f4::store(out + j, four_bin_magnitudes(x + 2 * j) + f4::splat(offset));
    for (; j < bins; ++j) out[j] = bin_magnitude(x, j) + offset;
}

void bin_magnitude_pairs(const float* x, int bins, float offset, float* out) {
    // Eight bins at a time where the processor has AVX, then four.
    int j = clip_avx_runs() ? bin_magnitude_pairs_8(x, bins, offset, out) : 0;
    for (; j + 4 <= bins; j += 4) {
        const Float4 m = four_bin_magnitudes(x + 2 * j) + f4::splat(offset);
        store_interleaved(out + 2 * j, m, m);
    }
    for (; j < bins; ++j) out[2 * j] = out[2 * j + 1] = bin_magnitude(x, j) + offset;
}

void clip_spectrum_magnitudes(float* x, const float* limit, int n, float scale, DcBin dc) {
    const float dc_real = x[0];
    const int bins = n / 2 + 1;
    const bool scaled = scale != 1.0f;
    // Eight bins at a time where the processor has AVX, then four: each bin's
    // magnitude, limit, comparison and gain as the scalar form computes them;
    // a bin within its limit keeps its floats.
    int j = clip_avx_runs() ? clip_spectrum_bins_8(x, limit, bins, scale, scaled) : 0;
    for (; j + 4 <= bins; j += 4) {
        float* b = x + 2 * j;
        const Float4 re = real_parts(b);
        const Float4 im = imaginary_parts(b);
        const Float4 m = lane_sqrt(re * re + im * im) + f4::splat(1e-10f);
        const Float4 l = scaled ? f4::splat(scale) * real_parts(limit + 2 * j) : real_parts(limit + 2 * j);
        const f4::Mask4 within = l >= m;
        const Float4 g = l / m;
        store_interleaved(b, f4::select(within, re, re * g), f4::select(within, im, im * g));
    }
    for (; j < bins; ++j) clip_bin(x, scaled ? scale * limit[2 * j] : limit[2 * j], j);
    if (dc == DcBin::keep) x[0] = dc_real;
}

void hold_to_reference_spectrum(float* y, const float* reference, int n, float drive) {
    const int bins = n / 2 + 1;
    // Eight bins at a time where the processor has AVX, then four, each with
    // the scalar form's operations in order.
    int j = clip_avx_runs() ? hold_to_reference_bins_8(y, reference, bins, drive) : 0;
    for (; j + 4 <= bins; j += 4) {
        const Float4 r = four_bin_magnitudes(reference + 2 * j) + f4::splat(1e-10f);
        const Float4 m = four_bin_magnitudes(y + 2 * j) + f4::splat(1e-10f);
        const Float4 g = f4::min(f4::splat(1.0f), f4::splat(drive) * r / m);
        store_interleaved(y + 2 * j, real_parts(y + 2 * j) * g, imaginary_parts(y + 2 * j) * g);
    }
    for (; j < bins; ++j) {
        const float r = bin_magnitude(reference, j) + 1e-10f;
        const float g = std::min(1.0f, drive * r / (bin_magnitude(y, j) + 1e-10f));
        y[2 * j] *= g;
        y[2 * j + 1] *= g;
    }
}

namespace {

// One call's neighbour search over the band: what the search reads and
// writes (shared with its eight-wide form), and the band's ramps.
struct TonePass : ToneSearch {
    // The smoothing's weight at bin j: a ramp up from 150 Hz to 350 Hz, a
    // ramp down from 3.5 kHz to 4.5 kHz.
    float ramp(int j) const {
        if (j < b350) return static_cast<float>(j - b150 + 1) / static_cast<float>(b350 - b150);
        if (j > b3500) return static_cast<float>(b4500 - j) / static_cast<float>(b4500 - b3500);
        return 1.0f;
    }

    // Bin j held to its strongest flagged neighbour's ratio.
    void hold_bin(int j) const {
        const float r = ramp(j);
        float strongest = -1.0f;
        float ratio = 1.0f;
        float headroom = 0.0f;
        for (int d = -w; d <= w; ++d) {
            const int b = j + d;
            if (!flags[b]) continue;
            const float kd = r * kernel[w + d];
            const float l2 = second[2 * b];
            if (kd * l2 > strongest) {
                strongest = kd * l2;
                ratio = magnitudes[b] / l2;
            }
            headroom = std::max(headroom, kd * (l2 - magnitudes[b]));
        }
        const float l = second[2 * j];
        const float m = magnitudes[j];
        if (m / l > ratio) {
            const float a = std::min(l - ratio * l, headroom);
            const float g = std::min(1.0f, (l - a) / m);
            x[2 * j] *= g;
            x[2 * j + 1] *= g;
        }
    }

    // Bins j .. j + 3 as hold_bin does them: a neighbour that is not
    // flagged leaves its lane as it was, a bin within its ratio keeps its
    // floats.
    void hold_four_bins(int j) const {
        const Float4 r{ramp(j), ramp(j + 1), ramp(j + 2), ramp(j + 3)};
        Float4 strongest = f4::splat(-1.0f);
        Float4 ratio = f4::splat(1.0f);
        Float4 headroom = f4::splat(0.0f);
        for (int d = -w; d <= w; ++d) {
            const int b = j + d;
            const uint8_t* f = flags + b;
            const Mask4 flagged = Mask4{f[0], f[1], f[2], f[3]} != 0;
            const Float4 kd = r * f4::splat(kernel[w + d]);
            const Float4 l2 = real_parts(second + 2 * b);
            const Float4 mb = f4::load(magnitudes + b);
            const Float4 p = kd * l2;
            const Mask4 stronger = flagged & (p > strongest);
            strongest = f4::select(stronger, p, strongest);
            ratio = f4::select(stronger, mb / l2, ratio);
            headroom = f4::select(flagged, f4::max(headroom, kd * (l2 - mb)), headroom);
        }
        const Float4 l = real_parts(second + 2 * j);
        const Float4 m = f4::load(magnitudes + j);
        const Mask4 above = m / l > ratio;
        if (!f4::any(above)) return;
        const Float4 a = f4::min(l - ratio * l, headroom);
        const Float4 g = f4::min(f4::splat(1.0f), (l - a) / m);
        const Float4 re = real_parts(x + 2 * j);
        const Float4 im = imaginary_parts(x + 2 * j);
        store_interleaved(x + 2 * j, f4::select(above, re * g, re), f4::select(above, im * g, im));
    }
};

}  // namespace

void ToneSmoothing::clip(float* x, const float* limit, const float* second, int n, float scale, DcBin dc,
                         int frames, float rate) {
    clip_spectrum_magnitudes(x, limit, n, scale, dc);
    if (!second || !tone_flags || !bin_magnitudes || !(rate > 0.0f)) return;

    // 1. The half width: about 200 Hz of the lane's own grid, at most the limit.
    const float natural = std::nearbyint(static_cast<float>(frames) * 200.0f / rate);
    const float limited = std::min(natural, tone_width_limit);
    if (!(limited >= 1.0f)) return;
    const int w = static_cast<int>(std::min(limited, static_cast<float>(max_width)));

    // 2. The band where tones are smoothed, with ramps at both ends.
    const int half = n / 2;
    const int b150 = std::max(frequency_bin(n, rate, 150.0f), w);
    const int b350 = std::max(frequency_bin(n, rate, 350.0f), w);
    const int b3500 = std::min(frequency_bin(n, rate, 3500.0f), half - w);
    const int b4500 = std::min(frequency_bin(n, rate, 4500.0f), half - w);

    // 3. The kernel: a sine shoulder over the half width.
    if (w != smoothing_width) {
        smoothing_width = w;
        for (int j = 0; j <= 2 * w; ++j) {
            const float d = static_cast<float>(w + 1 - std::abs(j - w)) * 1.25f / static_cast<float>(w);
            kernel[j] = std::sin(1.57f * std::min(1.0f, d));
        }
    }

    // 4. The magnitudes after the plain limiting.
    ::bin_magnitudes(x, w + b4500, 1e-8f, bin_magnitudes);

    // 5 and 6. Each bin is held to the ratio of its strongest flagged
    // neighbour, by at most that neighbour's headroom: eight bins side by
    // side where the processor has AVX, then four, each lane with the
    // one-bin form's operations in order, then the last bins one by one.
    const TonePass pass{{x, second, tone_flags, bin_magnitudes, kernel, w, b150, b350, b3500, b4500}};
    int j = b150;
    if (clip_avx_runs())
        j = tone_hold_bins_8(pass, j);
    for (; j + 4 <= b4500; j += 4) pass.hold_four_bins(j);
    for (; j < b4500; ++j) pass.hold_bin(j);
}

void spectrum_band_mask(const float* src, float* dst, int n, float rate, float f1, float f2, float f3, float f4) {
    const int half = n / 2;
    const int k1 = frequency_bin(n, rate, f1);
    const int k2 = frequency_bin(n, rate, f2);
    const int k3 = frequency_bin(n, rate, f3);
    const int k4 = frequency_bin(n, rate, f4);
    // Each stretch in order (a later one overwrites an earlier where edges
    // cross), none past the Nyquist bin.
    const int end = half + 1;
    auto put = [&](int j, float g) {
        dst[2 * j] = src[2 * j] * g;
        dst[2 * j + 1] = src[2 * j + 1] * g;
    };
    for (int j = 0; j < std::min(k1, end); ++j) put(j, 0.0f);
    if (k1 < k2) {
        const float step = 1.0f / static_cast<float>(k2 - k1 + 1);
        float g = 0.0f;
        for (int j = k1; j < std::min(k2, end); ++j, g += step) put(j, g);
    }
    for (int j = std::max(k2, 0); j < std::min(k3, end); ++j) put(j, 1.0f);
    if (k3 < k4) {
        const float step = 1.0f / static_cast<float>(k4 - k3 + 1);
        float g = 1.0f;
        for (int j = k3; j < std::min(k4, end); ++j, g -= step) put(j, g);
    }
    for (int j = k4; j < end; ++j) put(j, 0.0f);
}

void band_pass_to_time(const float* src, float* dst, int k, float rate, float f1, float f2, float f3, float f4,
                       void* work) {
    spectrum_band_mask(src, dst, 1 << k, rate, f1, f2, f3, f4);
    inverse_fft(dst, k, work);
}
