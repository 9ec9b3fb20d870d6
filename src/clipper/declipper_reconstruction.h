// The parts of the declipper's reconstruction that stand alone: the test
// that decides whether a restoration is worth using, and the density of
// unreliable samples that decides how far the restoration may exceed the
// input's short-time spectrum.
#pragma once

#include <cstdint>

// Whether the restoration `out` of the frame `src` (n samples, `reliable`
// the mask) is to be used: its restored samples must have grown (relative to
// the clipped ones) or moved (against the flat clipped runs) by more than
// `strength` asks, and moved more than `texture` ("DcIncTxt"). `strength` is
// "DcIncStr" raised for bass-heavy frames; "DcIncStr" <= 0 accepts
// everything. Samples whose clipped value is exactly 0 have no relative
// growth and add none.
bool restoration_accepted(const uint8_t* reliable, const float* src, const float* out, int n, float required_growth,
                          float strength, float texture);

// The largest number of unreliable samples (`reliable` 0) in any 256
// consecutive ones of the n; 0 when n <= 256.
int count_densest_gaps(const uint8_t* reliable, int n);

// The soft threshold of `count` interleaved bins (re, im) in place: each bin
// of magnitude m (plus 1e-10) is scaled by
// min(max(m - theta, 1e-10) / m * restore_largest, gain_limit). Runs the
// eight-lane form where the processor has AVX, else the four-lane one; both
// give the scalar loop's results bit for bit.
void soft_threshold_bins(float* bins, int count, float theta, float restore_largest, float gain_limit);
void soft_threshold_bins_4(float* bins, int count, float theta, float restore_largest, float gain_limit);
