#include "composite/calibration_generator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr float full_scale_up = 32767.0f;
constexpr float full_scale_down = -32768.0f;
constexpr int max_harmonic_limit = 5000;
// The modes.
constexpr int mode_square = 1;
constexpr int mode_band_limited = 2;
// Mode 1's sine edges span 2.5 % of the period each side of a transition.
constexpr float edge_width = 0.025f;
// Below this step (2.5 Hz at 44.1 kHz) the square needs no band limit; mode 1
// uses its sine edges below 0.002 and every square turns into a sine from
// 0.025 on.
constexpr float unlimited_step = 5.668934e-05f;  // 1 / 17640
constexpr float sine_edge_step = 0.002f;
constexpr float square_step_limit = 0.025f;
constexpr float four_over_pi = 1.2732395f;
constexpr double log2_e = 1.4426950408889634;

float mode_frequency(int mode, float frequency) {
    switch (mode) {
    case 3: return 400.0f;
    case 4: return 5023.10986f;
    case 5: return 6360.77979f;
    case 6: return 8665.62012f;
    case 7: return 13587.0f;
    case 8: return 31189.4004f;
    default: return frequency;
    }
}

float sine_turns(double turns) { return static_cast<float>(std::sin(two_pi * turns)); }

// Flat halves at full scale, joined by half sine periods of 5 % of the
// period; the negative half sits at -32768.
float sine_edged_square(float p) {
    constexpr double edge_turns = 10.0;  // sin(20 pi x) = sin(2 pi x 10 x)
    if (p < edge_width) return sine_turns(edge_turns * p) * full_scale_up;
    if (p <= 0.5f - edge_width) return full_scale_up;
    if (p < 0.5f + edge_width) return sine_turns(edge_turns * (0.5 - p)) * full_scale_up;
    if (p <= 1.0f - edge_width) return full_scale_down;
    return sine_turns(edge_turns * (p - 1.0)) * full_scale_up;
}

}  // namespace

float band_limited_square(float p, int n, float step) {
    const float s1 = sine_turns(p);
    float x;
    if (step < unlimited_step) {
        x = s1 >= 0.0f ? 1.0f : -1.0f;
    } else {
        const float log2n = static_cast<float>(std::log(static_cast<double>(std::max(n, 1))) * log2_e);
        const float t = std::clamp(2.0f * (1.0f - 0.1f * log2n), 0.025f, 1.0f);
        if (s1 < -t) {
            x = -1.0f;
        } else if (s1 > t) {
            x = 1.0f;
        } else {
            x = s1;
            if (n > 3) {
                const int harmonics = (n - 2) / 2;
                const bool squared = n <= 50;
                for (int k = 1; k <= harmonics; ++k) {
                    const int h = 2 * k + 1;
                    float w = 1.0f - 2.0f * static_cast<float>(k) / static_cast<float>(n);
                    if (squared) w *= w;
                    x += w * sine_turns(static_cast<double>(h) * p) / static_cast<float>(h);
                }
            }
        }
    }
    return std::clamp(x * four_over_pi, -1.0f, 1.0f) * full_scale_up;
}

float calibration_sample(int mode, float frequency, float rate, float& phase, bool left_call) {
    if (!(rate > 0.0f)) return 0.0f;
    const float step = mode_frequency(mode, frequency) / rate;
    if (left_call && std::isfinite(step)) {
        phase += step;
        if (phase > 1.0f) phase -= 1.0f;
    }
    if (!(phase >= 0.0f && phase <= 1.0f)) phase = 0.0f;
    const float p = phase;
    if (mode == mode_square && step < sine_edge_step) return sine_edged_square(p);
    if ((mode == mode_square || mode == mode_band_limited) && step < square_step_limit) {
        // Half the samples per period of the set frequency, whatever the mode.
        const float per_period = rate / std::max(frequency, 0.01f);
        const int n = per_period > 0.0f ? static_cast<int>(std::min(per_period, 2.0f * max_harmonic_limit)) / 2 : 0;
        return band_limited_square(p, n, step);
    }
    return sine_turns(p) * full_scale_up;
}
