#include "filters/slope_costs_avx.h"

#include <immintrin.h>

#include "filters/slope_costs.h"
#include "platform/cpu_features.h"
#include "platform/instruction_set_region.h"

bool slope_costs_avx_runs() { return avx_usable(); }

AURIVOX_TARGET_AVX_BEGIN

namespace {

// Below 2^22 units a truncated phase, that plus 32768, and their 65536ths
// are all exact floats, so the wrap below equals the integer one.
constexpr float exact_units = 4194304.0f;
constexpr float circle = 65536.0f;
constexpr float half_circle = 32768.0f;

}  // namespace

bool slope_cost_sums_8(const float* slopes, const float* magnitude, const float* phase_difference, int top,
                       float* sums) {
    const __m256 x = _mm256_loadu_ps(slopes);
    const __m256 scale = _mm256_set1_ps(phase_units_per_radian);
    const __m256 limit = _mm256_set1_ps(exact_units);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 half = _mm256_set1_ps(half_circle);
    const __m256 inverse_circle = _mm256_set1_ps(1.0f / circle);
    const __m256 whole = _mm256_set1_ps(circle);
    __m256 sum = _mm256_setzero_ps();
    __m256 beyond = _mm256_setzero_ps();
    for (int k = 0; k < top; ++k) {
        const __m256 t = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(static_cast<float>(k)), x),
                                       _mm256_set1_ps(phase_difference[k]));
        const __m256 scaled = _mm256_mul_ps(t, scale);
        // Not below the limit, or not a number.
        beyond = _mm256_or_ps(beyond, _mm256_cmp_ps(_mm256_andnot_ps(sign, scaled), limit, _CMP_NLT_UQ));
        // The truncated units wrapped into [-32768, 32768), then their size.
        const __m256 v = _mm256_round_ps(scaled, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 turns = _mm256_floor_ps(_mm256_mul_ps(_mm256_add_ps(v, half), inverse_circle));
        const __m256 wrapped = _mm256_sub_ps(v, _mm256_mul_ps(turns, whole));
        const __m256 units = _mm256_andnot_ps(sign, wrapped);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(magnitude[k]), units));
    }
    _mm256_storeu_ps(sums, sum);
    return _mm256_movemask_ps(beyond) == 0;
}

AURIVOX_TARGET_END
