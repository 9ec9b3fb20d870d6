// The band coupling of the FFT multiband compressor: each band's gain is
// pulled towards its neighbours' by a weighted harmonic mean of all band
// gains, so that neighbouring bands cannot move too far apart and the
// tonal balance stays together.
//
// The weight of band k in band b's mean falls with their distance:
// K^|octaves between their centres|, K the coupling strength. The two
// freedoms loosen the outer bands: the first and the last band take less of
// the others and the others take the outer bands' own gains more seriously.
#pragma once

constexpr int max_coupled_bands = 9;

// Row b of `weights`: the normalised weights of the bands' gains in band b's
// coupled gain, for bands 0 .. bands - 1 with centre frequencies `frequency`
// (below 1 Hz counts as 1 Hz).
void build_coupling_weights(float (*weights)[max_coupled_bands], const float* frequency, int bands, float strength,
                      float low_freedom, float high_freedom);

// Turns a band's gain row into reciprocals, in place (a gain of 0 counts as
// a tiny one), for coupled_gain.
void invert_gains(float* gain, int n);

// The coupled gain of one band over n samples: 1 / sum_k (row[k] / g_k),
// with inverse[k] band k's reciprocal gain row. `out` may not alias them.
void coupled_gain(const float* row, const float* const* inverse, int bands, int n, float* out);
