// Frequency curves resampled to FFT bins: the 256 points (point i at
// 10 x 2400^(i/256) Hz) interpolated linearly on the log-frequency axis, and
// the limit on the difference between neighbouring bins that keeps a curve
// from turning into a long filter.
#pragma once

#include <algorithm>

struct CurveRecord;

// The largest boost, in dB, that a curve value is turned into: 20 dB above
// the points' upper limit of 100. One LSB so boosted already stands at 30
// times full scale (10^(120/20) = 10^6 against 32768), so a larger value
// (a settings file may hold any finite one) cannot sound any different,
// while its gain would overflow: 10^(dB/20) is infinite in single precision
// above about 770 dB, and the squares and sums of the stages that follow
// give out long before.
inline constexpr float curve_boost_limit_db = 120.0f;
inline float bounded_curve_boost(float db) { return std::min(db, curve_boost_limit_db); }

// values[j] for j = 0 .. count - 1: the curve at j / count x rate / 2 Hz
// (below 10 Hz the value at 10 Hz, above 24 kHz that at 24 kHz).
void sample_curve_at_bins(const CurveRecord& curve, float rate, int count, float* values);

// Limits neighbouring values of values[0 .. count - 1] to differ by at most
// `step`: a pass down from the top, then one up from the bottom, so a jump
// becomes a ramp of `step` per bin on both sides.
void limit_curve_slope(float* values, int count, float step);
