#include "filters/crossover_guard_avx.h"

#include <immintrin.h>

#include "platform/cpu_features.h"

bool guard_bins_avx_runs() { return avx_usable(); }

#pragma GCC push_options
#pragma GCC target("avx")

namespace {

// The lanes hold bins j + 0, 2, 4, 6 | j + 1, 3, 5, 7: the order in which the
// shuffles below take the magnitudes out of the four-float bin records.
__m256 lane_bins(int j) { return _mm256_add_ps(_mm256_set1_ps(static_cast<float>(j)), _mm256_setr_ps(0, 2, 4, 6, 1, 3, 5, 7)); }

// Eight floats of a row of per-bin values, in the lanes' bin order.
__m256 in_lane_order(const float* row) {
    const __m128 low = _mm_loadu_ps(row), high = _mm_loadu_ps(row + 4);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                                _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)), 1);
}

// sqrt(re^2 + floor + im^2) of the processed and the reference pair of two
// bins records apart by one register: p0, r0, p2, r2 | p1, r1, p3, r3.
__m256 magnitudes(__m256 a, __m256 b) {
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 floor = _mm256_set1_ps(guard_magnitude_floor);
    return _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(re, re), floor), _mm256_mul_ps(im, im)));
}

// std::min(a, b) is (b < a) ? b : a, std::max(a, b) is (a < b) ? b : a: the
// vector min and max with the operands swapped pick the same.
__m256 std_min(__m256 a, __m256 b) { return _mm256_min_ps(b, a); }
__m256 std_max(__m256 a, __m256 b) { return _mm256_max_ps(b, a); }
__m256 select(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }

__m256 gains(const GuardBins& g, int j, __m256 p, __m256 r) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 bin = lane_bins(j);
    const __m256 h = std_max(
        _mm256_sub_ps(one, _mm256_div_ps(_mm256_mul_ps(bin, _mm256_set1_ps(g.rate)), _mm256_set1_ps(6000.0f * g.frame))),
        zero);
    const __m256 limit =
        _mm256_div_ps(_mm256_mul_ps(_mm256_add_ps(one, _mm256_mul_ps(_mm256_set1_ps(g.lift), h)), r), p);
    switch (g.path) {
    case GuardBins::Path::Factor: {
        const __m256 peak = _mm256_set1_ps(g.peak);
        const __m256 half_peak = _mm256_set1_ps(g.peak / 2.0f);
        const __m256 factor = _mm256_set1_ps(g.gain_factor);
        const __m256 whole = _mm256_or_ps(
            _mm256_or_ps(_mm256_cmp_ps(bin, _mm256_set1_ps(static_cast<float>(g.low_edge)), _CMP_LE_OQ),
                         _mm256_cmp_ps(bin, _mm256_set1_ps(static_cast<float>(g.high_edge)), _CMP_GE_OQ)),
            _mm256_cmp_ps(p, peak, _CMP_GE_OQ));
        const __m256 share = _mm256_add_ps(
            _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(g.gain_factor - 1.0f), _mm256_sub_ps(p, half_peak)),
                                        _mm256_set1_ps(2.0f)),
                          _mm256_set1_ps(g.peak + 1e-9f)),
            one);
        __m256 t = select(_mm256_cmp_ps(p, half_peak, _CMP_GT_OQ), _mm256_mul_ps(limit, share), limit);
        t = select(whole, _mm256_mul_ps(limit, factor), t);
        return std_min(t, one);
    }
    case GuardBins::Path::Limit:
        return std_min(one, limit);
    case GuardBins::Path::Restore:
        break;
    }
    const __m256 t1 = std_min(one, limit);
    const __m256 mask = in_lane_order(g.bin_mask + j);
    const __m256 t2 = std_max(
        one, _mm256_div_ps(_mm256_mul_ps(_mm256_div_ps(r, p), _mm256_set1_ps(g.reduction)),
                           _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(mask, _mm256_set1_ps(g.mask_scale)), one),
                                         _mm256_set1_ps(g.bin_level))));
    // std::clamp(v, 0, 1): (v < 0) ? 0 : (1 < v) ? 1 : v.
    const __m256 v = _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_div_ps(bin, _mm256_set1_ps(static_cast<float>(g.sixth))));
    const __m256 w = select(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), zero, select(_mm256_cmp_ps(one, v, _CMP_LT_OQ), one, v));
    const __m256 t3 = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(w, _mm256_mul_ps(_mm256_sub_ps(one, w), _mm256_set1_ps(g.blend_weight))),
                      _mm256_set1_ps(g.boost_ceiling)),
        one);
    return _mm256_mul_ps(t1, std_min(t2, t3));
}

}  // namespace

int guard_bins_8(const GuardBins& g, float* work, int from, int to) {
    int j = from;
    for (; j + 8 <= to; j += 8) {
        float* at = work + 4 * j;
        const __m256 a0 = _mm256_loadu_ps(at), a1 = _mm256_loadu_ps(at + 8);    // bins 0, 1 | 2, 3
        const __m256 a2 = _mm256_loadu_ps(at + 16), a3 = _mm256_loadu_ps(at + 24);  // bins 4, 5 | 6, 7
        const __m256 m01 = magnitudes(a0, a1), m23 = magnitudes(a2, a3);
        const __m256 p = _mm256_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0));  // p0, p2, p4, p6 | p1, p3, p5, p7
        const __m256 r = _mm256_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 t = gains(g, j, p, r);
        // Each record's processed pair times its bin's gain; the reference
        // pair stays as it is.
        constexpr int processed = 0x33;
        _mm256_storeu_ps(at, _mm256_blend_ps(a0, _mm256_mul_ps(a0, _mm256_shuffle_ps(t, t, _MM_SHUFFLE(0, 0, 0, 0))), processed));
        _mm256_storeu_ps(at + 8, _mm256_blend_ps(a1, _mm256_mul_ps(a1, _mm256_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1))), processed));
        _mm256_storeu_ps(at + 16, _mm256_blend_ps(a2, _mm256_mul_ps(a2, _mm256_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 2, 2))), processed));
        _mm256_storeu_ps(at + 24, _mm256_blend_ps(a3, _mm256_mul_ps(a3, _mm256_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 3, 3))), processed));
    }
    return j;
}

#pragma GCC pop_options
