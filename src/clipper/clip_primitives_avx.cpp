#include "clipper/clip_primitives_avx.h"

#include <immintrin.h>

#include <cstdint>

#include "platform/cpu_features.h"

bool clip_avx_runs() {
    static const bool runs = [] {
        uint64_t mask = 0;
        return fft_cpu_features(&mask) == 1 && (mask & CpuAvx) && (mask & CpuOsSavesYmm);
    }();
    return runs;
}

#pragma GCC push_options
#pragma GCC target("avx")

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

#pragma GCC pop_options
