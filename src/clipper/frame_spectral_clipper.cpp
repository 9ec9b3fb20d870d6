#include "clipper/frame_spectral_clipper.h"

#include <algorithm>
#include <cmath>

#include "clipper/clip_primitives.h"

void FrameSpectralClipper::load_frame(float* frame, const float* source, int s, int n, void* work) const {
    const bool window_head = s > 0;
    const bool window_tail = s < n - frame_length;
    for (int i = 0; i < frame_hop; ++i) frame[i] = window_head ? source[s + i] * window_[i] : source[s + i];
    for (int i = frame_hop; i < frame_length; ++i)
        frame[i] = window_tail ? source[s + i] * window_[i] : source[s + i];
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
        if (s == 0) {
            for (int i = 0; i < frame_hop; ++i) d[i] = frame[i];
        } else {
            for (int i = 0; i < frame_hop; ++i) d[i] += frame[i] * window_[i];
        }
        const bool last = s == n - frame_length;
        for (int i = frame_hop; i < frame_length; ++i) d[i] = last ? frame[i] : frame[i] * window_[i];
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
    forward_fft(reference_, frame, k, work);
    for (int j = 0; j <= n / 2; ++j) {
        const float g =
            std::min(1.0f, block_drive * (bin_magnitude(frame, j) + 1e-10f) / (bin_magnitude(y, j) + 1e-10f));
        y[2 * j] *= g;
        y[2 * j + 1] *= g;
    }
    inverse_fft(y, k, work);

    frame_pass(frame, y, signal, frame_drive, n, work);
}
