// A frequency curve as the curve-using stages and the curve items keep it:
// 256 points on a log-frequency axis from 10 Hz to 24 kHz (point i at
// 10 * 2400^(i/256) Hz), then a kind word, a change counter that every change
// advances so that a stage sees a new curve, and a flag byte.
#pragma once

#include <cstdint>

inline constexpr int curve_point_count = 256;

struct CurveRecord {
    float points[curve_point_count] = {};
    int32_t curve_kind = 0;
    int32_t change_counter = 0;
    uint8_t curve_flag_byte = 0;
};
