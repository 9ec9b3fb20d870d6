/*
 * Eight-lane form of guard_bin_gain: guard_bins_8 loads eight bins' records, takes the floored
 * magnitudes, gets eight gains from gains and scales only the processed pairs. Lane k of a group
 * is bin j + k. Each branch of the one-bin switch is rebuilt from compare masks and selects, with
 * the operations in the same order, so each lane's result matches the scalar one.
 */
#include "filters/crossover_guard_avx.h"

#include <immintrin.h>

#include "platform/cpu_features.h"
#include "platform/instruction_set_region.h"

bool guard_bins_avx_runs() { return avx_usable(); }

AURIVOX_TARGET_AVX_BEGIN

#include "filters/packed_bins_avx.h"

namespace {

using namespace packed_bins;

__m256 gains(const GuardBins& g, int j, __m256 p, __m256 r) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 bin = lane_bins(j);
    // This multiplies before it divides, as the one-bin j rate / (6000 frame) does, so the
    // rounding matches.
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
        // Ordered comparisons are false on NaN, like the one-bin <= and >=.
        const __m256 whole = _mm256_or_ps(
            _mm256_or_ps(_mm256_cmp_ps(bin, _mm256_set1_ps(static_cast<float>(g.low_edge)), _CMP_LE_OQ),
                         _mm256_cmp_ps(bin, _mm256_set1_ps(static_cast<float>(g.high_edge)), _CMP_GE_OQ)),
            _mm256_cmp_ps(p, peak, _CMP_GE_OQ));
        // The fade for p between half the peak and the peak; factor 2, peak 1 and p 0.75 give 1 x
        // 0.25 x 2 / 1 + 1 = 1.5.
        const __m256 share = _mm256_add_ps(
            _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(g.gain_factor - 1.0f), _mm256_sub_ps(p, half_peak)),
                                        _mm256_set1_ps(2.0f)),
                          _mm256_set1_ps(g.peak + 1e-9f)),
            one);
        __m256 t = select(_mm256_cmp_ps(p, half_peak, _CMP_GT_OQ), _mm256_mul_ps(limit, share), limit);
        // Whole-factor lanes overwrite the fade, just as the one-bin if takes precedence over its
        // else-if.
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
    // With sixth 170, bin 255 gives v 0.5 and w 0.5; bins up to sixth get w 1, and bins from 2
    // sixth on get w 0.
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
        const Records a = load_records(at);
        const __m256 m01 = floored_magnitudes(a.r[0], a.r[1], guard_magnitude_floor);
        const __m256 m23 = floored_magnitudes(a.r[2], a.r[3], guard_magnitude_floor);
        const __m256 t = gains(g, j, first_pairs(m01, m23), second_pairs(m01, m23));
        // Each record's processed pair times its bin's gain; the reference
        // pair stays as it is.
        constexpr int processed = 0x33;
        // 0x33 picks floats 0, 1, 4 and 5 from the product: each register holds two bins, and
        // those floats are their processed re and im.
        for (int q = 0; q < 4; ++q)
            _mm256_storeu_ps(at + 8 * q, _mm256_blend_ps(a.r[q], _mm256_mul_ps(a.r[q], spread(t, q)), processed));
    }
    // The bins left below to, fewer than eight, go to the one-bin loop.
    return j;
}

AURIVOX_TARGET_END
