// Eight-lane forms of the clipper's hottest per-bin and per-sample loops,
// for processors with AVX. Every bin and every sample goes through the
// operations of the four-lane forms in clip_primitives.cpp in the same
// order, so the results are bit for bit the same; only the width differs.
#pragma once

#include <cstdint>

// True when the processor has AVX and the OS saves its registers.
bool clip_avx_runs();

// clip_spectrum_magnitudes on bins 0 .. 8 m - 1 of x, where m = bins / 8:
// each bin's magnitude (plus 1e-10) against `scale` times its limit (the
// limit alone when `scaled` is false). Returns the number of bins done.
int clip_spectrum_bins_8(float* x, const float* limit, int bins, float scale, bool scaled);

// bin_magnitude_pairs on bins 0 .. 8 m - 1 of x (m = bins / 8): each bin's
// magnitude plus `offset`, written twice. Returns the number of bins done.
int bin_magnitude_pairs_8(const float* x, int bins, float offset, float* out);

// hold_to_reference_spectrum on bins 0 .. 8 m - 1 (m = bins / 8): each bin
// of y times min(1, drive (|reference bin| + 1e-10) / (|y bin| + 1e-10)).
// Returns the number of bins done.
int hold_to_reference_bins_8(float* y, const float* reference, int bins, float drive);

// The general forms of EnvelopeClipper::clip_4x on envelope indices
// first .. end - 1 taken two at a time (eight samples), the hard form with
// `soft` false: each sample clamped between -lo env[i] and hi env[i], its
// residual recorded; the soft form pushes back with the largest ratio k.
// Returns the index where it stopped (end, or
// end - 1 for an odd count).
int clip_4x_pairs_8(float* x, float* residual, const float* env, int first, int end, float hi, float lo, bool soft,
                    float k);

// What the tone smoothing's neighbour search reads and writes: the spectrum,
// the second limits (bin pairs), the tone flags, the magnitudes after the
// plain limiting, the kernel over the half width w, and the band's edges.
struct ToneSearch {
    float* x;
    const float* second;
    const uint8_t* flags;
    const float* magnitudes;
    const float* kernel;
    int w;
    int b150, b350, b3500, b4500;
};

// The search of ToneSmoothing::clip on bins first, first + 1, ... eight at a
// time while eight fit below b4500. Returns the first bin not done.
int tone_hold_bins_8(const ToneSearch& search, int first);
