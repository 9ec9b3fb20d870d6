/*
 * Eight-bin AVX form of the band gain limiter: band_gain_limits_avx_runs reports whether it can
 * run, and band_gain_limits_8 handles whole groups of eight and returns the bin where the one-bin
 * code takes over.
 */
#include "filters/band_gain_limiter_avx.h"

#include <immintrin.h>

#include "platform/cpu_features.h"
#include "platform/instruction_set_region.h"

bool band_gain_limits_avx_runs() { return avx_usable(); }

AURIVOX_TARGET_AVX_BEGIN

#include "filters/packed_bins_avx.h"

using namespace packed_bins;

int band_gain_limits_8(const float* reference, float* processed, int end, float floor_step, float fs, float top) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 tiny = _mm256_set1_ps(1e-9f);
    int i = 0;
    for (; i + 8 <= end; i += 8) {
        const __m256 fi = lane_bins(i);
        const __m256 floor = std_max(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_set1_ps(floor_step), fi)),
                                     _mm256_div_ps(_mm256_mul_ps(fi, _mm256_set1_ps(fs)), _mm256_set1_ps(top)));
        // Each bin takes four floats, so the group at bin i starts at float 4 i and spans four
        // records of eight floats.
        const Records x = load_records(reference + 4 * i);
        const Records s = load_records(processed + 4 * i);
        const __m256 x01 = magnitudes(x.r[0], x.r[1]), x23 = magnitudes(x.r[2], x.r[3]);
        const __m256 s01 = magnitudes(s.r[0], s.r[1]), s23 = magnitudes(s.r[2], s.r[3]);
        // 1e-9 is added to each sum so that a silent processed bin still gives a finite ratio.
        const __m256 ratio = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(first_pairs(x01, x23), tiny), second_pairs(x01, x23)),
                                           _mm256_add_ps(_mm256_add_ps(first_pairs(s01, s23), tiny), second_pairs(s01, s23)));
        // The gain is held to at most 1 after the floor is applied, so a floor above 1 still gives
        // 1.
        const __m256 g = std_min(one, std_max(floor, ratio));
        for (int q = 0; q < 4; ++q) _mm256_storeu_ps(processed + 4 * i + 8 * q, _mm256_mul_ps(s.r[q], spread(g, q)));
    }
    return i;
}

AURIVOX_TARGET_END
