// Stereo blocks and their packed spectra.
//
// A stereo spectrum is packed as four floats per bin: left real, left
// imaginary, right real, right imaginary, bins 0 to N/2 (the Nyquist bin has
// zero imaginary parts). The conversions run through the stage's two
// per-channel spectrum buffers on its bus and transform with the plan of the
// stage's order: forward unscaled, inverse scaled by 1/N, so a round trip
// returns the block.
#pragma once

#include <cmath>

class ProcessingStage;

// Interleaved stereo frames into two rows and back.
void split_stereo(const float* interleaved, float* left, float* right, int frames);
void join_stereo(const float* left, const float* right, float* interleaved, int frames);

// Bins [0, bins) of two half spectra (N + 2 floats each) into the packed
// layout and back.
void pack_stereo(const float* left, const float* right, float* packed, int bins);
void unpack_stereo(const float* packed, float* left, float* right, int bins);

// The packed spectrum (bins 0 to N/2) of the stage's N interleaved frames.
void stereo_forward(ProcessingStage& stage, const float* interleaved, float* packed);
// The same at order k: the packed spectrum (bins 0 to 2^(k-1)) of 2^k
// interleaved frames, through the stage's buffers.
void stereo_forward(ProcessingStage& stage, const float* interleaved, float* packed, int order);
// The N interleaved frames of a packed spectrum (bins 0 to N/2 are read);
// `packed` is left as it was.
void stereo_inverse(ProcessingStage& stage, const float* packed, float* interleaved);

// Magnitude of one complex value with a floor inside the root, as the
// spectral limiters use it: sqrt(re^2 + floor + im^2).
inline float floored_magnitude(float re, float im, float floor) {
    return std::sqrt(re * re + floor + im * im);
}

// A bin position computed in float, truncated toward zero. Positions that
// are not numbers or lie far outside any spectrum (a rate of 0 makes them
// infinite) become 0 or a large bound instead of undefined conversions.
inline int bin_index(float position) {
    if (!(position == position)) return 0;
    if (position > 1.0e9f) return 1000000000;
    if (position < -1.0e9f) return -1000000000;
    return static_cast<int>(position);
}

// The rate a stage computes with: its rate field, or 44100 Hz, the system's
// fixed rate, while the field holds no usable rate (0 before the owner first
// writes it).
inline float usable_rate(float rate) {
    return rate > 0.0f && rate < 1.0e9f ? rate : 44100.0f;
}
