// A frequency curve setting: 256 points at 10 x 2400^(i/256) Hz, written
// whole whenever the curve changes; the change counter tells its users to
// rebuild what they derive from it.
#pragma once

#include <cmath>
#include <cstdint>

struct CurveRecord {
    static constexpr int points = 256;
    float values[points] = {};
    int32_t spare = 0;
    int32_t change_counter = 0;
    uint8_t flag = 0;
};

// Whole-hertz frequency of point i, 10 * 2400^(i/256) rounded, in single
// precision: the frequency that names the point in settings files. The
// lowest points round to the same whole hertz (10 Hz for points 0 and 1,
// 11 Hz for 2 to 4, ...), so 256 points have 240 names.
inline int curve_point_frequency(int i) {
    const float x = static_cast<float>(i) * 0.00390625f;  // i / 256
    const float y = (std::log(10.0f) + x * (std::log(24000.0f) - std::log(10.0f))) * 0.4342945f;  // log10(e)
    return static_cast<int>(std::pow(10.0f, y) + 0.5f);
}

// True when point i has the name of the point before it: a settings file
// holds one value for both, the one of the first point of that name.
inline bool curve_point_shares_previous_name(int i) {
    return i > 0 && i < CurveRecord::points && curve_point_frequency(i) == curve_point_frequency(i - 1);
}
