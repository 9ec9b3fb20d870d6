// The chain's two block layouts and the conversions between them.
//
// Interleaved: frames of two floats, left then right. Planar: one row per
// channel, row c starting `planar_row_stride` floats after row c - 1. Both
// conversions move whole groups of four frames (the chain's block lengths are
// multiples of four); frames after the last whole group are not written.
#pragma once

constexpr int planar_row_stride = 4128;
constexpr int max_planar_rows = 8;

// Rows 0 and 1 of `planar` into `interleaved`. With one channel each sample
// of row 0 fills both places of its pair.
void interleave_planar(const float* planar, float* interleaved, int channels, int frames);

// `interleaved` into rows 0 and 1 of `planar`. With one channel row 0 gets
// the left samples.
void deinterleave_to_planar(const float* interleaved, float* planar, int channels, int frames);

// Limits the spectrum of `signal` to `factor` times that of `reference`, in
// frames of 256 samples at a hop of 128 (FFT order 8), windowed at analysis
// and synthesis with `window` (256 floats whose square adds up to 1 at that
// hop). The first half of the first frame and the second half of the last
// frame are neither windowed nor overlapped. `count` is the per-channel
// length, a multiple of 128; below 256 nothing is done. `work` holds at least
// 2064 + 260 floats. Only order 8, frame 256 and hop 128 are supported, so
// `order`, `frame_size` and `hop` are not read.
void limit_spectrum_to_reference(float* work, int order, int frame_size, int count, int hop,
                                 const float* signal, const float* reference, float* out,
                                 float factor, const float* window, void* fft_work);
