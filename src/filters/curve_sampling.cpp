#include "filters/curve_sampling.h"

#include <algorithm>
#include <cmath>

#include "filters/curve_record.h"

namespace {

// The curve's axis: point i lies at 10 x 2400^(i/256) Hz, so
// i = 256 (ln f - ln 10) / (ln 24000 - ln 10).
constexpr float lowest_hz = 10.0f;
constexpr float highest_hz = 24000.0f;
// The last interpolation starts below point 255, so point i + 1 exists.
constexpr float last_position = 254.99f;

}  // namespace

void sample_curve_at_bins(const CurveRecord& curve, float rate, int count, float reach, float* values) {
    if (count <= 0) return;
    const float a = std::log(lowest_hz);
    const float u = 1.0f / static_cast<float>(count);
    const float g = 1.0f / (std::log(highest_hz) - std::log(lowest_hz));
    const float* c = curve.values;
    for (int j = 0; j < count; ++j) {
        float f = static_cast<float>(j) * u * rate * 0.5f;
        f = f >= lowest_hz ? std::min(f, highest_hz) : lowest_hz;  // a rate that is no number reads 10 Hz
        const float v = std::min((std::log(f) - a) * g * static_cast<float>(CurveRecord::points), last_position);
        const int i = static_cast<int>(v);
        const float x = v - static_cast<float>(i);
        values[j] = (1.0f - x) * curve_point_within(c[i], reach) + x * curve_point_within(c[i + 1], reach);
    }
}

void limit_curve_slope(float* values, int count, float step) {
    for (int j = count - 2; j >= 0; --j)
        values[j] = std::max(values[j + 1] - step, std::min(values[j + 1] + step, values[j]));
    for (int j = 1; j < count; ++j)
        values[j] = std::max(values[j - 1] - step, std::min(values[j - 1] + step, values[j]));
}
