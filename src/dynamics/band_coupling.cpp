#include "dynamics/band_coupling.h"

#include <algorithm>
#include <cmath>

namespace {

// Raises a weight w by the share f of what it lacks, scaled by itself, so
// that a freed band's own weight grows where it is already large.
float freed(float w, float f) { return w + f * (1.0f - w) * w; }

// The most a freedom frees: at 1 an outer band takes none of the others'
// gains (their weights in its row fall to 0). Beyond 1 those weights turn
// negative, and a weighted sum with negative weights is no mean: a coupled
// gain far above every band's own, infinite or inverted.
constexpr float most_freedom = 1.0f;

// A gain reaching zero (a band limited to nothing) counts as this small:
// its reciprocal, 1e30, times a row's weights (which sum to 1) keeps every
// sum at most 1e30, far below the float maximum (3.4e38), and the coupled
// gain at least 1e-30, a normal float.
constexpr float smallest_gain = 1e-30f;

}  // namespace

void build_coupling_weights(float (*weights)[max_coupled_bands], const float* frequency, int bands, float strength,
                      float low_freedom, float high_freedom) {
    bands = std::clamp(bands, 0, max_coupled_bands);
    low_freedom = std::min(low_freedom, most_freedom);
    high_freedom = std::min(high_freedom, most_freedom);
    const int last = bands - 1;
    for (int b = 0; b < bands; ++b) {
        float* w = weights[b];
        for (int k = 0; k < bands; ++k) {
            const float octaves = std::log2(std::max(frequency[b], 1.0f) / std::max(frequency[k], 1.0f));
            w[k] = k == b ? 1.0f : std::pow(strength, std::fabs(octaves));
        }
        if (high_freedom > 0.0f) {
            w[last] = freed(w[last], high_freedom);
            if (b == last && bands > 1)
                for (int k = 0; k < last; ++k) w[k] *= 1.0f - high_freedom;
        }
        if (low_freedom > 0.0f) {
            w[0] = freed(w[0], low_freedom);
            if (b == 0 && bands > 1)
                for (int k = 1; k < bands; ++k) w[k] *= 1.0f - low_freedom;
        }
        float sum = 0.0f;
        for (int k = 0; k < bands; ++k) sum += w[k];
        for (int k = 0; k < bands; ++k) w[k] /= sum;
    }
}

void invert_gains(float* gain, int n) {
    for (int i = 0; i < n; ++i) gain[i] = 1.0f / std::max(gain[i], smallest_gain);
}

void coupled_gain(const float* row, const float* const* inverse, int bands, int n, float* out) {
    // Summed band by band over all samples, so that the loops run in
    // vectors; every sample's sum still starts at 0 and adds the bands in
    // order.
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
    for (int k = 0; k < bands; ++k) {
        const float weight = row[k];
        const float* band = inverse[k];
        for (int i = 0; i < n; ++i) out[i] += weight * band[i];
    }
    for (int i = 0; i < n; ++i) out[i] = 1.0f / out[i];
}
