// Many outputs of one FIR at once. Each output is the serial sum the
// one-sample form builds, y = 0, then y += x[j + t] * taps[t] for t = 0 .. c
// in that order, so every output is bit for bit the scalar one; only
// independent outputs share a pass over the taps, side by side in vector
// lanes. An AVX form is chosen at run time where the processor has it.
#pragma once

// The outputs come in passes of this many; the caller pads `signal` and
// `out` so that a last, partial pass may read and write that far.
inline constexpr int fir_sums_pass = 64;

// out[j] = sum over t = 0 .. c of signal[j + t] x taps[t], j = 0 .. count - 1,
// each sum from 0 in the order of t (0 when c is below 0). `signal` holds
// count + c + fir_sums_pass floats and `out` count + fir_sums_pass.
void fir_sums(const float* signal, const float* taps, int c, float* out, int count);

// The four-lane form alone and the AVX form alone (the latter only where
// `fir_sums_avx_runs()`), for tests.
void fir_sums_sse(const float* signal, const float* taps, int c, float* out, int count);
void fir_sums_avx(const float* signal, const float* taps, int c, float* out, int count);
bool fir_sums_avx_runs();
