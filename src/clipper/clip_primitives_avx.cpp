#include "clipper/clip_primitives_avx.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/cpu_features.h"
#include "platform/instruction_set_region.h"

bool clip_avx_runs() { return avx_usable(); }

AURIVOX_TARGET_AVX_BEGIN

namespace {

// The four-lane forms' helpers, lane for lane: f4::min(a, b) picks b where
// b < a, which is min_ps(b, a); f4::max(a, b) picks b where a < b, which is
// max_ps(b, a); abs and negation work on the sign bit.
inline __m256 lane_min(__m256 a, __m256 b) { return _mm256_min_ps(b, a); }
inline __m256 lane_max(__m256 a, __m256 b) { return _mm256_max_ps(b, a); }
inline __m256 lane_abs(__m256 v) { return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }
inline __m256 lane_neg(__m256 v) { return _mm256_xor_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(INT32_MIN))); }

// `yes` where the mask is set, else `no`, by bit operations (the compiler
// would split a blend with a compared mask into lanes).
inline __m256 lane_select(__m256 mask, __m256 yes, __m256 no) {
    return _mm256_or_ps(_mm256_and_ps(mask, yes), _mm256_andnot_ps(mask, no));
}

// One value for the four samples of envelope index i, the next for i + 1.
inline __m256 pair_splat(float a, float b) { return _mm256_setr_m128(_mm_set1_ps(a), _mm_set1_ps(b)); }

// The soft form's push-back on eight samples (soft_clip_four in
// clip_primitives.cpp, lane for lane). Where no sample overshoots (o is a
// zero of either sign, c is not zero and the residual plus one is above
// zero) s and t are zeros, since k <= 0.875 keeps 1 / (1 - q) finite: the
// samples keep c and the residuals become +0, so the divisions can be
// skipped.
inline __m256 soft_clip_eight(__m256 v, __m256 c, float* residual, __m256 k) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 o = _mm256_sub_ps(v, c);
    const __m256 r1 = _mm256_add_ps(_mm256_loadu_ps(residual), one);
    const __m256 no_overshoot = _mm256_cmp_ps(o, zero, _CMP_EQ_OQ);
    const __m256 quiet = _mm256_and_ps(_mm256_and_ps(no_overshoot, _mm256_cmp_ps(c, zero, _CMP_NEQ_UQ)),
                                       _mm256_cmp_ps(r1, zero, _CMP_GT_OQ));
    if (_mm256_movemask_ps(quiet) == 0xff) {
        _mm256_storeu_ps(residual, zero);
        return c;
    }
    const __m256 q = lane_min(_mm256_div_ps(lane_abs(o), r1), k);
    const __m256 s = _mm256_mul_ps(_mm256_sub_ps(_mm256_div_ps(one, _mm256_sub_ps(one, q)), one), o);
    const __m256 a = lane_abs(c);
    const __m256 t = lane_max(lane_neg(a), lane_min(a, s));
    _mm256_storeu_ps(residual, lane_abs(_mm256_add_ps(o, t)));
    return _mm256_sub_ps(c, t);
}

}  // namespace

int clip_spectrum_bins_8(float* x, const float* limit, int bins, float scale, bool scaled) {
    const __m256 floor = _mm256_set1_ps(1e-10f);
    const __m256 scale8 = _mm256_set1_ps(scale);
    int j = 0;
    for (; j + 8 <= bins; j += 8) {
        float* p = x + 2 * j;
        const __m256 a = _mm256_loadu_ps(p);      // bins 0, 1 | 2, 3 as (re, im) pairs
        const __m256 b = _mm256_loadu_ps(p + 8);  // bins 4, 5 | 6, 7
        // Real and imaginary parts of bins 0, 1, 4, 5 | 2, 3, 6, 7, and the
        // limits of the same bins.
        const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 la = _mm256_loadu_ps(limit + 2 * j);
        const __m256 lb = _mm256_loadu_ps(limit + 2 * j + 8);
        const __m256 raw = _mm256_shuffle_ps(la, lb, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 l = scaled ? _mm256_mul_ps(scale8, raw) : raw;
        const __m256 power = _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
        const __m256 m = _mm256_add_ps(_mm256_sqrt_ps(power), floor);
        const __m256 within = _mm256_cmp_ps(l, m, _CMP_GE_OQ);
        const __m256 g = _mm256_div_ps(l, m);
        // Back to the pairs' layout: bins 0, 0, 1, 1 | 2, 2, 3, 3 and 4, 4, 5, 5 | 6, 6, 7, 7.
        const __m256 g_lo = _mm256_unpacklo_ps(g, g);
        const __m256 g_hi = _mm256_unpackhi_ps(g, g);
        const __m256 keep_lo = _mm256_unpacklo_ps(within, within);
        const __m256 keep_hi = _mm256_unpackhi_ps(within, within);
        _mm256_storeu_ps(p, lane_select(keep_lo, a, _mm256_mul_ps(a, g_lo)));
        _mm256_storeu_ps(p + 8, lane_select(keep_hi, b, _mm256_mul_ps(b, g_hi)));
    }
    return j;
}

namespace {

// Bins 0 .. 7 of the (re, im) pairs at p as real and imaginary parts, in
// the lane order 0, 1, 4, 5 | 2, 3, 6, 7 that the pairs' halves give.
inline void split_bin_pairs(const float* p, __m256& re, __m256& im) {
    const __m256 a = _mm256_loadu_ps(p);
    const __m256 b = _mm256_loadu_ps(p + 8);
    re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// |X| of the bins split_bin_pairs gives, in its lane order.
inline __m256 split_bin_magnitudes(__m256 re, __m256 im) {
    return _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im)));
}

}  // namespace

int bin_magnitude_pairs_8(const float* x, int bins, float offset, float* out) {
    const __m256 offset8 = _mm256_set1_ps(offset);
    int j = 0;
    for (; j + 8 <= bins; j += 8) {
        __m256 re, im;
        split_bin_pairs(x + 2 * j, re, im);
        const __m256 m = _mm256_add_ps(split_bin_magnitudes(re, im), offset8);
        // Each value twice, back in the pairs' order.
        _mm256_storeu_ps(out + 2 * j, _mm256_unpacklo_ps(m, m));
        _mm256_storeu_ps(out + 2 * j + 8, _mm256_unpackhi_ps(m, m));
    }
    return j;
}

int hold_to_reference_bins_8(float* y, const float* reference, int bins, float drive) {
    const __m256 floor = _mm256_set1_ps(1e-10f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 drive8 = _mm256_set1_ps(drive);
    int j = 0;
    for (; j + 8 <= bins; j += 8) {
        __m256 rre, rim, yre, yim;
        split_bin_pairs(reference + 2 * j, rre, rim);
        split_bin_pairs(y + 2 * j, yre, yim);
        const __m256 r = _mm256_add_ps(split_bin_magnitudes(rre, rim), floor);
        const __m256 m = _mm256_add_ps(split_bin_magnitudes(yre, yim), floor);
        const __m256 g = lane_min(one, _mm256_div_ps(_mm256_mul_ps(drive8, r), m));
        float* p = y + 2 * j;
        _mm256_storeu_ps(p, _mm256_mul_ps(_mm256_loadu_ps(p), _mm256_unpacklo_ps(g, g)));
        _mm256_storeu_ps(p + 8, _mm256_mul_ps(_mm256_loadu_ps(p + 8), _mm256_unpackhi_ps(g, g)));
    }
    return j;
}

int clip_4x_pairs_8(float* x, float* residual, const float* env, int first, int end, float hi, float lo, bool soft,
                    float k) {
    const __m256 k8 = _mm256_set1_ps(k);
    int i = first;
    for (; i + 2 <= end; i += 2) {
        const __m256 top = pair_splat(hi * env[i], hi * env[i + 1]);
        const __m256 bottom = pair_splat(lo * env[i], lo * env[i + 1]);
        float* s = x + 4 * i;
        float* r = residual + 4 * i;
        const __m256 v = _mm256_loadu_ps(s);
        const __m256 c = lane_max(lane_neg(bottom), lane_min(top, v));
        if (soft) {
            _mm256_storeu_ps(s, soft_clip_eight(v, c, r, k8));
        } else {
            _mm256_storeu_ps(r, lane_abs(_mm256_sub_ps(v, c)));
            _mm256_storeu_ps(s, c);
        }
    }
    return i;
}

namespace {

// The even floats (one per bin) of the bin pairs at p, bins 0 .. 7 in order.
inline __m256 bin_pair_firsts(const float* p) {
    const __m256 a = _mm256_loadu_ps(p);      // bins 0 .. 3
    const __m256 b = _mm256_loadu_ps(p + 8);  // bins 4 .. 7
    const __m256 low = _mm256_permute2f128_ps(a, b, 0x20);   // bins 0, 1 | 4, 5
    const __m256 high = _mm256_permute2f128_ps(a, b, 0x31);  // bins 2, 3 | 6, 7
    return _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
}
inline __m256 bin_pair_seconds(const float* p) {
    const __m256 a = _mm256_loadu_ps(p);
    const __m256 b = _mm256_loadu_ps(p + 8);
    const __m256 low = _mm256_permute2f128_ps(a, b, 0x20);
    const __m256 high = _mm256_permute2f128_ps(a, b, 0x31);
    return _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
}
// Bins 0 .. 7 back to pairs at p.
inline void store_bin_pairs(float* p, __m256 re, __m256 im) {
    const __m256 first = _mm256_unpacklo_ps(re, im);   // bins 0, 1 | 4, 5
    const __m256 second = _mm256_unpackhi_ps(re, im);  // bins 2, 3 | 6, 7
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(first, second, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(first, second, 0x31));
}

// A lane set for each nonzero flag of flags[0 .. 7].
inline __m256 flag_mask(const uint8_t* flags) {
    int32_t low;
    int32_t high;
    std::memcpy(&low, flags, 4);
    std::memcpy(&high, flags + 4, 4);
    const __m128i a = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(low));
    const __m128i b = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(high));
    return _mm256_cmp_ps(_mm256_cvtepi32_ps(_mm256_setr_m128i(a, b)), _mm256_setzero_ps(), _CMP_NEQ_OQ);
}

// The smoothing's weight of bins j .. j + 7: (j - b150 + 1) / (b350 - b150)
// below b350, (b4500 - j) / (b4500 - b3500) above b3500, else 1; the
// integers are exact as floats, so each lane divides as the one-bin form.
inline __m256 tone_ramps(const ToneSearch& s, int j) {
    const __m256 bins = _mm256_cvtepi32_ps(_mm256_setr_epi32(j, j + 1, j + 2, j + 3, j + 4, j + 5, j + 6, j + 7));
    const __m256 rise = _mm256_div_ps(_mm256_sub_ps(bins, _mm256_set1_ps(static_cast<float>(s.b150 - 1))),
                                      _mm256_set1_ps(static_cast<float>(s.b350 - s.b150)));
    const __m256 fall = _mm256_div_ps(_mm256_sub_ps(_mm256_set1_ps(static_cast<float>(s.b4500)), bins),
                                      _mm256_set1_ps(static_cast<float>(s.b4500 - s.b3500)));
    const __m256 below = _mm256_cmp_ps(bins, _mm256_set1_ps(static_cast<float>(s.b350)), _CMP_LT_OQ);
    const __m256 above = _mm256_cmp_ps(bins, _mm256_set1_ps(static_cast<float>(s.b3500)), _CMP_GT_OQ);
    return lane_select(below, rise, lane_select(above, fall, _mm256_set1_ps(1.0f)));
}

}  // namespace

int tone_hold_bins_8(const ToneSearch& s, int first) {
    int j = first;
    for (; j + 8 <= s.b4500; j += 8) {
        const __m256 r = tone_ramps(s, j);
        __m256 strongest = _mm256_set1_ps(-1.0f);
        __m256 ratio = _mm256_set1_ps(1.0f);
        __m256 headroom = _mm256_setzero_ps();
        for (int d = -s.w; d <= s.w; ++d) {
            const int b = j + d;
            const __m256 flagged = flag_mask(s.flags + b);
            const __m256 kd = _mm256_mul_ps(r, _mm256_set1_ps(s.kernel[s.w + d]));
            const __m256 l2 = bin_pair_firsts(s.second + 2 * b);
            const __m256 mb = _mm256_loadu_ps(s.magnitudes + b);
            const __m256 p = _mm256_mul_ps(kd, l2);
            const __m256 stronger = _mm256_and_ps(flagged, _mm256_cmp_ps(p, strongest, _CMP_GT_OQ));
            strongest = lane_select(stronger, p, strongest);
            ratio = lane_select(stronger, _mm256_div_ps(mb, l2), ratio);
            const __m256 room = lane_max(headroom, _mm256_mul_ps(kd, _mm256_sub_ps(l2, mb)));
            headroom = lane_select(flagged, room, headroom);
        }
        const __m256 l = bin_pair_firsts(s.second + 2 * j);
        const __m256 m = _mm256_loadu_ps(s.magnitudes + j);
        const __m256 above = _mm256_cmp_ps(_mm256_div_ps(m, l), ratio, _CMP_GT_OQ);
        if (_mm256_movemask_ps(above) == 0) continue;
        const __m256 a = lane_min(_mm256_sub_ps(l, _mm256_mul_ps(ratio, l)), headroom);
        const __m256 g = lane_min(_mm256_set1_ps(1.0f), _mm256_div_ps(_mm256_sub_ps(l, a), m));
        float* x = s.x + 2 * j;
        const __m256 re = bin_pair_firsts(x);
        const __m256 im = bin_pair_seconds(x);
        store_bin_pairs(x, lane_select(above, _mm256_mul_ps(re, g), re), lane_select(above, _mm256_mul_ps(im, g), im));
    }
    return j;
}

AURIVOX_TARGET_END
