// Frequency curves resampled to FFT bins: the 256 points (point i at
// 10 x 2400^(i/256) Hz) interpolated linearly on the log-frequency axis, and
// the limit on the difference between neighbouring bins that keeps a curve
// from turning into a long filter.
#pragma once

#include <algorithm>

struct CurveRecord;

// How far a curve point reaches when a stage turns it into a gain, a weight
// or a mask, in dB: 20 dB beyond the points' limits of -100 and 100. A
// settings file may hold any finite point, and one far beyond would do harm
// outside its own band: the slope limit of 2 dB a bin stretches it into a
// ramp across the whole spectrum (a cut meant for one band silences all of
// them, a boost raises all of them), and 10^(dB/20) overflows above about
// 770 dB. Within its band a point at the reach already does all a larger
// one could: one LSB boosted by 120 dB stands at 30 times full scale
// (10^(120/20) = 10^6 against 32768), a full-scale tone cut by 120 dB lies
// 30 dB under one LSB (20 log10(32768) = 90 dB).
inline constexpr float curve_gain_reach_db = 120.0f;
// A point as the stages use it: held within +-reach.
inline float curve_point_within(float value, float reach) { return std::clamp(value, -reach, reach); }

// values[j] for j = 0 .. count - 1: the curve at j / count x rate / 2 Hz
// (below 10 Hz the value at 10 Hz, above 24 kHz that at 24 kHz), its points
// held within +-reach.
void sample_curve_at_bins(const CurveRecord& curve, float rate, int count, float reach, float* values);

// Limits neighbouring values of values[0 .. count - 1] to differ by at most
// `step`: a pass down from the top, then one up from the bottom, so a jump
// becomes a ramp of `step` per bin on both sides.
void limit_curve_slope(float* values, int count, float step);
