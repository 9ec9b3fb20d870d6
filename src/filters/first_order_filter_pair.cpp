#include "filters/first_order_filter_pair.h"

#include <cstring>

FirstOrderFilterPair::FirstOrderFilterPair() { load_defaults(); }

void FirstOrderFilterPair::load_defaults() {
    first_time = 5.0f;
    combined_time = 5.0f;
    second_time = 5.0f;
    strength = 1.0f;
    c1 = 1.0;
    c2 = 0.0;
    std::memset(state, 0, sizeof state);
}

float FirstOrderFilterPair::process_sample(float x, int channel) {
    const int c = channel & 1;
    // One stage: out = in + a z, z = b in + a z; (a, b) = (0, 0) passes the
    // input, and so does (1, 0) from a cleared state.
    auto stage = [c](double* z, double a, double b, float in) {
        const float out = in + static_cast<float>(a * z[c]);
        z[c] = b * static_cast<double>(in) + a * z[c];
        return out;
    };
    const bool doubled = strength > 0.99f;
    float y = stage(state[0], c1, c2, x);
    if (doubled) y = stage(state[1], c1, c2, y);
    y = stage(state[2], c3, c4, y);
    if (doubled) y = stage(state[3], c3, c4, y);
    return y;
}
