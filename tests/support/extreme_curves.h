// Curves whose points lie far beyond their limits (-100 .. 100), as a
// settings file may give them: the cases every stage that turns a curve into
// a gain, a weight or a mask is held to. The points reach the stages as if
// they stood at +-120 dB, so the changed band lies at the reach and, with
// neighbouring bins at most 2 dB apart, the bins more than 60 bins away keep
// what the rest of the curve (0 dB) gives them.
#pragma once

#include <cmath>
#include <vector>

#include "filters/curve_record.h"

namespace test_curves {

inline constexpr double reach_db = 120.0;

// Whole-hertz frequency of point i (10 x 2400^(i/256) Hz).
inline double point_hz(int i) { return 10.0 * std::pow(2400.0, i / 256.0); }

struct ExtremeCurve {
    const char* name;
    double (*value_at_point)(int);
    double band_hz;               // inside the changed points
    double band_db;               // what the stage makes of them there
    std::vector<double> far_hz;   // more than 60 bins away at every block size: 0 dB
};

inline bool top_three(int i) { return i >= CurveRecord::points - 3; }
// The points from 6299 to 14313 Hz: 28 of them.
inline bool treble_band(int i) { return point_hz(i) >= 6299.0 && point_hz(i) < 14314.0; }

inline const std::vector<ExtremeCurve>& extreme_curves() {
    static const std::vector<ExtremeCurve> cases = {
        {"top three points at -3e38", [](int i) { return top_three(i) ? -3e38 : 0.0; }, 22000.0, -reach_db,
         {100.0, 1000.0, 8000.0}},
        {"top three points at +3e38", [](int i) { return top_three(i) ? 3e38 : 0.0; }, 22000.0, reach_db,
         {100.0, 1000.0, 8000.0}},
        {"6299 to 14313 Hz at -2100 (ten spans below)", [](int i) { return treble_band(i) ? -2100.0 : 0.0; },
         10000.0, -reach_db, {50.0, 300.0}},
        {"6299 to 14313 Hz at -3e38", [](int i) { return treble_band(i) ? -3e38 : 0.0; }, 10000.0, -reach_db,
         {50.0, 300.0}},
        {"6299 to 14313 Hz at +3e38", [](int i) { return treble_band(i) ? 3e38 : 0.0; }, 10000.0, reach_db,
         {50.0, 300.0}},
        {"every point at -3e38", [](int) { return -3e38; }, 1000.0, -reach_db, {}},
        {"every point at +3e38", [](int) { return 3e38; }, 1000.0, reach_db, {}},
    };
    return cases;
}

inline void fill(CurveRecord& curve, double (*value_at_point)(int)) {
    for (int i = 0; i < CurveRecord::points; ++i) curve.values[i] = static_cast<float>(value_at_point(i));
    ++curve.change_counter;
}

}  // namespace test_curves
