#include "clipper/declipper_threshold_avx.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/cpu_features.h"
#include "platform/instruction_set_region.h"

bool declipper_avx_runs() { return avx_usable(); }

AURIVOX_TARGET_AVX_BEGIN

void soft_threshold_bins_8(float* bins, int count, float theta, float restore_largest, float gain_limit) {
    const __m256 theta8 = _mm256_set1_ps(theta);
    const __m256 floor8 = _mm256_set1_ps(1e-10f);
    const __m256 restore8 = _mm256_set1_ps(restore_largest);
    const __m256 limit8 = _mm256_set1_ps(gain_limit);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        float* p = bins + 2 * k;
        const __m256 a = _mm256_loadu_ps(p);      // bins 0, 1 | 2, 3 as (re, im) pairs
        const __m256 b = _mm256_loadu_ps(p + 8);  // bins 4, 5 | 6, 7
        // Real and imaginary parts of bins 0, 1, 4, 5 | 2, 3, 6, 7.
        const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 power = _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
        const __m256 m = _mm256_add_ps(_mm256_sqrt_ps(power), floor8);
        // std::max(x, f) is max_ps(f, x) and std::min(x, l) is min_ps(l, x):
        // the same operand wins on ties and NaNs.
        const __m256 shrunk = _mm256_max_ps(floor8, _mm256_sub_ps(m, theta8));
        const __m256 g = _mm256_min_ps(limit8, _mm256_mul_ps(_mm256_div_ps(shrunk, m), restore8));
        // Back to the pairs' layout: g of bins 0, 0, 1, 1 | 2, 2, 3, 3 and 4, 4, 5, 5 | 6, 6, 7, 7.
        _mm256_storeu_ps(p, _mm256_mul_ps(_mm256_unpacklo_ps(g, g), a));
        _mm256_storeu_ps(p + 8, _mm256_mul_ps(_mm256_unpackhi_ps(g, g), b));
    }
    for (; k < count; ++k) {
        float* bin = bins + 2 * k;
        const float m = std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]) + 1e-10f;
        const float g = std::min(std::max(m - theta, 1e-10f) / m * restore_largest, gain_limit);
        bin[0] = g * bin[0];
        bin[1] = g * bin[1];
    }
}

AURIVOX_TARGET_END
