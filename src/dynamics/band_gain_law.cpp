#include "dynamics/band_gain_law.h"

#include <algorithm>
#include <cmath>

namespace {

// The knee's blend exponent: 1 - 1/sqrt(2) x s shapes the curve so that it
// leaves 1 gently and meets the straight law with the same slope.
constexpr double knee_shape = 0.70710677;

// The knee's curve at x (relative to the top of the knee) for a knee factor
// k = 10^(-knee / 20) < 1: s runs from 1 (x <= k^2, the knee's bottom) to 0
// (x >= 1, its top).
double knee_value(double x, double k, double h) {
    const double ln_k = std::log(k);
    double s;
    if (ln_k < 0.0) {
        const double z = x > 0.0 ? std::log(x / k) : -1000000.0;
        s = 0.5 * std::clamp(1.0 + z / ln_k, 0.0, 2.0);
    } else {
        // No knee: the curve is never read, keep it finite.
        s = x >= 1.0 ? 0.0 : 1.0;
    }
    const double v = std::pow(s, 1.0 - knee_shape * s);
    const double w = std::min(v + k * (1.0 - v), x > 0.0 ? k / x : 1.0);
    return std::pow(w, h);
}

}  // namespace

bool BandGainLaw::update(float knee_db, float ratio, float threshold_in) {
    const float e = std::pow(10.0f, knee_db / 20.0f);
    threshold = std::max(threshold_in, smallest_threshold);
    knee_top = threshold * e;
    knee_bottom = threshold / e;
    threshold_position = threshold * table_scale;
    knee_position = table_scale / knee_top;

    const float k = std::pow(10.0f, -knee_db / 20.0f);
    const float h = 1.0f - 1.0f / std::max(ratio, 1.0f);
    if (k == built_knee && h == built_slope && threshold == built_threshold) return false;
    built_knee = k;
    built_slope = h;
    built_threshold = threshold;
    for (int j = 0; j < entries; ++j) {
        const double x = j / static_cast<double>(table_scale);
        gain_law[j] = static_cast<float>(std::pow(x, static_cast<double>(h)));
        knee_law[j] = static_cast<float>(knee_value(x, k, h));
    }
    return true;
}
