/*
 * Sums the slope costs one slope at a time, or eight at once through the AVX form. It falls back
 * to the scalar sums when AVX is absent or a group's phases leave the range its float wrap keeps
 * exact.
 */
#include "filters/slope_costs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "filters/slope_costs_avx.h"

namespace {

constexpr int slope_group = 8;

}  // namespace

int wrapped_phase_units(float t) {
    const float scaled = t * phase_units_per_radian;
    // This test also catches NaN and values too large for int64; both cost 0.
    if (!(std::fabs(scaled) < 9.0e18f)) return 0;
    const int64_t v = static_cast<int64_t>(scaled);
    // Keeps the low 16 bits as a signed value: 40000 units becomes -25536, a cost of 25536.
    const int16_t wrapped = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu));
    return wrapped < 0 ? -static_cast<int>(wrapped) : wrapped;
}

float slope_cost_sum(float slope, const float* magnitude, const float* phase_difference, int top) {
    float sum = 0.0f;
    for (int k = 0; k < top; ++k)
        sum += magnitude[k] *
               static_cast<float>(wrapped_phase_units(static_cast<float>(k) * slope + phase_difference[k]));
    return sum;
}

void slope_cost_sums(const float* slopes, int count, const float* magnitude, const float* phase_difference,
                     int top, float* sums) {
    const bool vectors = slope_costs_avx_runs();
    for (int first = 0; first < count; first += slope_group) {
        const int n = std::min(slope_group, count - first);
        float group[slope_group];
        float group_sums[slope_group];
        // A short last group repeats its last slope in the spare lanes.
        for (int j = 0; j < slope_group; ++j) group[j] = slopes[first + std::min(j, n - 1)];
        // A group the AVX form rejects is redone in scalar form for its real slopes only.
        if (!vectors || !slope_cost_sums_8(group, magnitude, phase_difference, top, group_sums))
            for (int j = 0; j < n; ++j) group_sums[j] = slope_cost_sum(group[j], magnitude, phase_difference, top);
        std::copy(group_sums, group_sums + n, sums + first);
    }
}
