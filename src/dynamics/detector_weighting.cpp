#include "dynamics/detector_weighting.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "filters/curve_record.h"
#include "filters/curve_sampling.h"
#include "stage/memory.h"

namespace {

// A weight made of straight lines: from `from` Hz on, `start` plus `slope`
// per Hz, up to the next row.
struct Line {
    float from, start, slope;
};

// The high-pass of the loudness weighting (about 38 Hz, second order),
// joined at the row edges.
constexpr Line bass_lines[] = {
    {0.0f, 0.02f, 0.0043f},
    {10.0f, 0.063f, 0.0161f},
    {20.0f, 0.224f, 0.0176f},
    {30.0f, 0.4f, 0.013f},
    {40.0f, 0.53f, 0.0101f},
    {50.0f, 0.631f, 0.0093f},
    {60.0f, 0.724f, 0.0035f},
    {80.0f, 0.794f, 0.00335f},
    {100.0f, 0.861f, 0.00105f},
    {200.0f, 0.966f, 0.00034f},
};
constexpr float bass_end = 300.0f;

// The head's high shelf of the loudness weighting, about +4 dB from a few kHz.
constexpr Line head_lines[] = {
    {400.0f, 1.0f, 0.0003f},
    {500.0f, 1.03f, 0.00028f},
    {750.0f, 1.1f, 0.00052f},
    {1000.0f, 1.23f, 0.00024f},
    {1500.0f, 1.35f, 0.00016f},
    {2000.0f, 1.43f, 0.00008f},
    {3000.0f, 1.51f, 0.00006f},
};
constexpr float head_end = 4000.0f;
constexpr float head_top = 1.57f;

template <size_t rows>
float line_value(const Line (&lines)[rows], float f) {
    size_t r = 0;
    while (r + 1 < rows && f >= lines[r + 1].from) ++r;
    return lines[r].start + lines[r].slope * (f - lines[r].from);
}

// The curve's 256 points lie at 10 x 2400^(i / 256) Hz.
constexpr double curve_low_hz = 10.0;
constexpr double curve_high_hz = 24000.0;
constexpr float last_curve_position = 254.99f;

}  // namespace

float loudness_bass_weight(float f) { return f < bass_end ? line_value(bass_lines, f) : 1.0f; }

float loudness_head_weight(float f) {
    if (f < head_lines[0].from) return 1.0f;
    return f < head_end ? line_value(head_lines, f) : head_top;
}

DetectorWeighting::DetectorWeighting() {
    if (in_zero_filled_storage(this)) return;
    std::fill(std::begin(weights), std::end(weights), 0.0f);
    std::fill(std::begin(curve_db_), std::end(curve_db_), 0.0f);
}

bool DetectorWeighting::update(float rate, int n, uint8_t bass, uint8_t head, uint8_t peq, const CurveRecord* curve) {
    if (n < 2 || n / 2 + 1 > max_bins) return false;
    const int32_t counter = peq && curve ? curve->change_counter : built_counter;
    if (rate == built_rate && n == built_n && bass == built_bass && head == built_head && peq == built_peq &&
        counter == built_counter)
        return false;
    built_rate = rate;
    built_n = n;
    built_bass = bass;
    built_head = head;
    built_peq = peq;
    built_counter = counter;

    const int half = n / 2;
    if (peq && curve) {
        // The curve at every bin below N/2, from its logarithmic axis.
        const double span = std::log(curve_high_hz) - std::log(curve_low_hz);
        for (int i = 0; i < half; ++i) {
            const double f = std::clamp(static_cast<double>(i) / half * rate / 2.0, curve_low_hz, curve_high_hz);
            const float u = std::min(static_cast<float>((std::log(f) - std::log(curve_low_hz)) / span * 256.0),
                                     last_curve_position);
            const int j = static_cast<int>(u);
            const float t = u - static_cast<float>(j);
            curve_db_[i] = curve_point_within(curve->values[j], curve_gain_reach_db) * (1.0f - t) +
                           curve_point_within(curve->values[j + 1], curve_gain_reach_db) * t;
        }
        // Slope limit: once down from the top bin, once up from bin 1.
        auto near = [](float value, float neighbour) {
            return std::clamp(value, neighbour - curve_slope_db, neighbour + curve_slope_db);
        };
        for (int i = half - 2; i >= 0; --i) curve_db_[i] = near(curve_db_[i], curve_db_[i + 1]);
        for (int i = 1; i < half; ++i) curve_db_[i] = near(curve_db_[i], curve_db_[i - 1]);
        // The Nyquist bin keeps the value of the bin below it.
        curve_db_[half] = curve_db_[half - 1];
    }

    for (int i = 0; i <= half; ++i) {
        const float f = rate / static_cast<float>(n) * static_cast<float>(i);
        float w = 1.0f;
        if (bass) w = loudness_bass_weight(f);
        if (head) w = loudness_head_weight(f) * w;
        if (peq && curve) w *= std::pow(10.0f, curve_db_[i] / 20.0f);
        weights[i] = w;
    }
    return true;
}
