/*
 * Holds one channel's spectrum under a reference's in 256-sample frames at a hop of 128.
 * window_frames stores each reference frame's bin magnitudes as limits, one slot per frame. clip
 * then runs a frame pass at those limits into the overlap-add accumulator, holds the whole block's
 * spectrum to block_drive times the reference's, and runs a second frame pass at frame_drive back
 * into the signal. Frames go in ascending order, since each frame's overlap-add finishes the range
 * its predecessor began.
 */
#include "clipper/frame_spectral_clipper.h"

#include <algorithm>
#include <cmath>

#include "clipper/clip_primitives.h"
#include "stage/float4.h"

namespace {

using f4::Float4;

// dst[i] = src[i] * w[i] over [first, end) when `windowed`, else a copy; the
// ranges here are multiples of four, taken four floats at a time.
void window_or_copy(float* dst, const float* src, const float* w, int first, int end, bool windowed) {
    if (!windowed) {
        for (int i = first; i < end; i += 4) f4::store(dst + i, f4::load(src + i));
        return;
    }
    for (int i = first; i < end; i += 4) f4::store(dst + i, f4::load(src + i) * f4::load(w + i));
}

// dst[i] += src[i] * w[i] over [0, count), count a multiple of four.
void add_windowed(float* dst, const float* src, const float* w, int count) {
    for (int i = 0; i < count; i += 4)
        f4::store(dst + i, f4::load(dst + i) + f4::load(src + i) * f4::load(w + i));
}

static_assert(FrameSpectralClipper::frame_hop % 4 == 0, "the window loops take four floats at a time");

}  // namespace

void FrameSpectralClipper::load_frame(float* frame, const float* source, int s, int n, void* work) const {
    // The head half is windowed only when a frame precedes it, and the tail half only when one
    // follows. For n = 512 the frames start at 0, 128 and 256, so frame 0 keeps its head raw and
    // frame 256 keeps its tail raw.
    window_or_copy(frame, source + s, window_, 0, frame_hop, s > 0);
    window_or_copy(frame, source + s, window_, frame_hop, frame_length, s < n - frame_length);
    forward_fft(frame, frame_order, work);
}

void FrameSpectralClipper::window_frames(float* frame, int k, void* work) const {
    const int n = 1 << k;
    for (int s = 0, slot = 0; s <= n - frame_length; s += frame_hop, ++slot) {
        load_frame(frame, reference_, s, n, work);
        float* limits = frame_limits_ + slot * slot_floats;
        bin_magnitude_pairs(frame, frame_length / 2 + 1, 1e-8f, limits);
    }
}

void FrameSpectralClipper::frame_pass(float* frame, const float* source, float* destination, float scale, int n,
                                      void* work) const {
    for (int s = 0, slot = 0; s <= n - frame_length; s += frame_hop, ++slot) {
        load_frame(frame, source, s, n, work);
        const float* limits = frame_limits_ + slot * slot_floats;
        clip_spectrum_magnitudes(frame, limits, frame_length, scale, DcBin::keep);
        // The kept DC bin may still not exceed twice its own limit.
        const float dc_limit = 2.0f * std::fabs(limits[0]);
        frame[0] = std::max(-dc_limit, std::min(dc_limit, frame[0]));
        inverse_fft(frame, frame_order, work);
        float* d = destination + s;
        // The first frame's head is copied unwindowed, as it was loaded; later heads add onto the
        // windowed tail the previous frame wrote, so the squared windows sum to 1.
        if (s == 0)
            window_or_copy(d, frame, window_, 0, frame_hop, false);
        else
            add_windowed(d, frame, window_, frame_hop);
        // Written, not added: the next frame adds its head here.
        window_or_copy(d, frame, window_, frame_hop, frame_length, s != n - frame_length);
    }
}

void FrameSpectralClipper::clip(float* frame, float block_drive, float frame_drive, float* signal, bool rebuild,
                                int k, void* work) const {
    const int n = 1 << k;
    if (n < frame_length) return;
    if (rebuild) window_frames(frame, k, work);
    frame_pass(frame, signal, overlap_sum_, 1.0f, n, work);

    // The whole block's spectrum under block_drive times the reference's.
    float* y = overlap_sum_;
    forward_fft(y, k, work);
    // The frame row is free because the limits live in their slots; it holds the reference
    // spectrum until the second frame pass reuses it.
    forward_fft(reference_, frame, k, work);
    hold_to_reference_spectrum(y, frame, n, block_drive);
    inverse_fft(y, k, work);

    frame_pass(frame, y, signal, frame_drive, n, work);
}
