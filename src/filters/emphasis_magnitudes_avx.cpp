#include "filters/emphasis_magnitudes_avx.h"

#include <immintrin.h>

#include "platform/cpu_features.h"
#include "platform/instruction_set_region.h"

bool emphasis_magnitudes_avx_runs() { return avx_usable(); }

AURIVOX_TARGET_AVX_BEGIN

int emphasis_magnitudes_4(const float* p, int count, float* out) {
    int b = 0;
    // The loads take 16 floats from bin b's first: for the second channel
    // (p two floats in) the last two belong to bin b + 4, so one bin beyond
    // the four must exist.
    for (; b + 5 <= count; b += 4) {
        // Bins b, b + 1 | b + 2, b + 3: the channel's pair first in each
        // half of a bin's four floats.
        const __m256 a = _mm256_loadu_ps(p + 4 * b);
        const __m256 c = _mm256_loadu_ps(p + 4 * b + 8);
        // re0, im0, re2, im2 | re1, im1, re3, im3
        const __m256 parts = _mm256_shuffle_ps(a, c, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256d even = _mm256_cvtps_pd(_mm256_castps256_ps128(parts));  // re0, im0, re2, im2
        const __m256d odd = _mm256_cvtps_pd(_mm256_extractf128_ps(parts, 1));  // re1, im1, re3, im3
        // re^2 + im^2 of bins 0, 1 | 2, 3, each sum in the one-bin order.
        const __m256d power = _mm256_hadd_pd(_mm256_mul_pd(even, even), _mm256_mul_pd(odd, odd));
        _mm_storeu_ps(out + b, _mm256_cvtpd_ps(_mm256_sqrt_pd(power)));
    }
    return b;
}

AURIVOX_TARGET_END
