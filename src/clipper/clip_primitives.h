// The clipping primitives that the clipper's lanes and its coordinator share:
// time-domain clipping against a level times a per-sample envelope (at the
// channel rate and at four times it), limiting the bins of a half spectrum to
// per-bin limits (with a smoothing around tonal bins), and a trapezoid band
// mask on a half spectrum.
//
// Samples are floats on the 16-bit scale (full scale 32768). A half spectrum
// is what the in-place real FFT gives for N samples: N/2 + 1 complex bins as
// interleaved (real, imaginary) pairs, N + 2 floats. Limit tables hold each
// bin's limit twice, so that they line up with the interleaved spectrum.
#pragma once

#include <cmath>
#include <cstdint>

#include "fft/fft.h"
#include "stage/fft_plans.h"

// The clipper's largest block: 2^12 samples per channel.
inline constexpr int clip_max_order = 12;
inline constexpr int clip_max_frames = 1 << clip_max_order;
// Rows of the lanes: a block plus room for an in-place transform.
inline constexpr int clip_row_floats = 4128;

// How a clip call shapes what it removes: the hard form cuts at the level and
// restarts the residual memory; the soft form pushes the sample back below
// the level by an amount that grows with the overshoot.
enum class ClipForm { hard, soft };

// The part of a block a four-times clip covers (the second stage splits
// blocks in halves).
enum class BlockPart : int { first_half = 1, second_half = 2, whole = 3 };

// Whether `clip_spectrum_magnitudes` leaves the DC bin as it was.
enum class DcBin { limit, keep };

// The forward and inverse real transforms of order k with the given work area.
inline void forward_fft(float* buffer, int k, void* work) { fft_forward_real_inplace(buffer, fft_plan(k), work); }
inline void inverse_fft(float* buffer, int k, void* work) { fft_inverse_real_inplace(buffer, fft_plan(k), work); }
inline void forward_fft(const float* src, float* dst, int k, void* work) {
    fft_forward_real(src, dst, fft_plan(k), work);
}

// |X_j| of a half spectrum.
inline float bin_magnitude(const float* x, int j) {
    return std::sqrt(x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1]);
}

// out[j] = |X_j| + offset for the first `bins` bins of a half spectrum; the
// pairs form writes each value twice (out[2j] and out[2j + 1]), as a limit
// table holds it.
void bin_magnitudes(const float* x, int bins, float offset, float* out);
void bin_magnitude_pairs(const float* x, int bins, float offset, float* out);

// The bin of frequency f in an n-point spectrum at `rate`: trunc(n f / rate),
// n/2 for a negative f.
int frequency_bin(int n, float rate, float f);

// Time-domain clipping of one channel against level x envelope, with its own
// factors for positive and negative peaks and the per-sample residual that the
// soft form remembers from one call to the next.
struct EnvelopeClipper {
    float positive_peak_factor = 1.0f;  // on the level for positive samples (AM asymmetry)
    float negative_peak_factor = 1.0f;  // on the level for negative samples
    uint8_t strict_clip = 1;             // never take the symmetric shortcut
    float* residual = nullptr;           // 4 x clip_max_frames floats, one per sample clipped

    // Clips n samples of x in place against level x env[i]. The general form
    // (strict_clip, `force`, or a peak factor other than 1) cuts hard or soft
    // as `form` says and records the residual; otherwise the symmetric
    // shortcut mirrors an overshoot about the level, but not below
    // floor x env[i], and leaves the residual alone. `softness` shapes the
    // soft form only.
    void clip(float* x, const float* env, int n, float level, float floor, ClipForm form, bool force,
              float softness);

    // The same on 4n samples at four times the rate: env[i] (n values) serves
    // x[4i .. 4i + 3]. The general forms cover the envelope indices of `part`
    // (the first or second half of [0, n), or all of it); the shortcut always
    // covers the whole block.
    void clip_4x(BlockPart part, float* x, const float* env, int n, float level, float floor, ClipForm form,
                 bool force, float softness);
};

// Hard clips against top x env[i] (positive) and bottom x env[i] (negative):
// per sample, and with one envelope value for each four samples of a block at
// four times the rate (n envelope values, 4n samples).
void clamp_to_envelope(float* x, const float* env, int n, float top, float bottom);
void clamp_to_envelope_4x(float* x, const float* env, int n, float top, float bottom);

// The symmetric shortcut alone: overshoots beyond level x env[i] mirrored
// about it, but not below floor x env[i].
void reflect_to_envelope(float* x, const float* env, int n, float level, float floor);

// Raises a row that holds the half spectrum of 2^k samples to 2^shift times
// the rate: the bins above the channel's Nyquist bin are zeroed and the row
// transformed back at order k + shift, which leaves 2^(k + shift) samples at
// 1 / 2^shift of the amplitude. The row holds 2^(k + shift) + 8 floats. A
// forward transform of order k + shift then gives back the channel-rate
// spectrum in its first 2^k + 2 floats.
void raise_rate(float* row, int k, int shift, void* work);

// Limits every bin j = 0 .. n/2 of the n-point half spectrum x to
// scale x limit[2j]; with DcBin::keep the real part of bin 0 is put back.
void clip_spectrum_magnitudes(float* x, const float* limit, int n, float scale, DcBin dc);

// Holds every bin j = 0 .. n/2 of the n-point half spectrum y to `drive`
// times the magnitude of the same bin of `reference`: the gain
// min(1, drive (|R_j| + 1e-10) / (|Y_j| + 1e-10)) on both its parts.
void hold_to_reference_spectrum(float* y, const float* reference, int n, float drive);

// The same, followed by a smoothing around tonal bins: bins between 150 Hz
// and 4.5 kHz next to a flagged tone are held back as far as that tone sits
// below its own second limit. The kernel is kept between calls.
struct ToneSmoothing {
    static constexpr int max_width = 64;

    float tone_width_limit = 4.0f;  // upper bound of the smoothing half width
    int smoothing_width = -1;       // the width the kernel was built for
    float kernel[2 * max_width + 1] = {};
    const uint8_t* tone_flags = nullptr;  // one per bin of the n-point grid
    float* bin_magnitudes = nullptr;      // scratch, clip_max_frames / 2 + 1 floats

    // `frames` and `rate` are the lane's (they set the smoothing width);
    // `second` is the second limit table (the band sum's), one float per
    // float of x; null runs the plain limiting only.
    void clip(float* x, const float* limit, const float* second, int n, float scale, DcBin dc, int frames,
              float rate);
};

// Multiplies the n-point half spectrum `src` by the trapezoid with edges
// f1 <= f2 <= f3 <= f4 (Hz, a negative edge meaning half the rate) into
// `dst` (which may be `src`): zero below f1, a rise that starts at 0 from f1
// to f2, flat to f3, a fall that starts at 1 from f3 to f4, zero from f4 up
// to and including the Nyquist bin.
void spectrum_band_mask(const float* src, float* dst, int n, float rate, float f1, float f2, float f3, float f4);

// The band of `src` between the edges as n time samples in `dst` (n + 2
// floats): the mask above, then the inverse transform of order k.
void band_pass_to_time(const float* src, float* dst, int k, float rate, float f1, float f2, float f3, float f4,
                       void* work);
