/*
 * Runs one stereo STFT frame each way on a ProcessingStage's buffers. Analysis builds a frame from
 * the caller's saved hop plus the input ring, takes out and stores the per-channel means, weights
 * both ends with the ramp, can keep only every 2^s-th frame, and transforms it into a packed
 * spectrum. Synthesis inverts a packed spectrum into the same bus_frame, tapers its ends, adds
 * back and clears the stored means, then overlap-adds it with the caller's tail into the output
 * ring.
 */
#include "filters/stereo_stft.h"

#include <algorithm>

#include "stage/fft_plans.h"
#include "stage/processing_stage.h"
#include "filters/packed_spectrum.h"

namespace {

// Both routines return early unless every buffer they touch exists, 0 < hop <= N/2 (so the two
// ramps of a frame never overlap and last = N - 2 hop stays >= 0), and a plan exists for the
// stage's order.
bool has_stft_buffers(const ProcessingStage& s) {
    return s.block_buffer && s.history_ring && s.ramp_table && s.bus_frame && s.bus_left_spectrum &&
           s.bus_right_spectrum && s.hop > 0 && s.hop <= s.frame_size / 2 && fft_plan(s.order);
}

}  // namespace

void stft_analyze_stereo(ProcessingStage& stage, float* saved, float* packed, int shift) {
    if (!has_stft_buffers(stage) || !saved || !packed) return;
    const int n = stage.frame_size;
    const int hop = stage.hop;
    // The shift is clamped to 0 to order - 1, so the transform order order - s stays at least 1.
    const int s = std::clamp(shift, 0, stage.order - 1);
    const int step = 1 << s;
    const float* ring = stage.block_buffer;
    const float* ramp = stage.ramp_table;
    float* frame = stage.bus_frame;

    // Frame means over the saved hop and the N - hop new frames.
    double sum_left = 0.0, sum_right = 0.0;
    for (int j = 0; j < hop; ++j) {
        sum_left += saved[2 * j];
        sum_right += saved[2 * j + 1];
    }
    for (int j = 0; j < n - hop; ++j) {
        sum_left += ring[2 * j];
        sum_right += ring[2 * j + 1];
    }
    // Dividing by n averages, for n = 1024 and hop = 256, 256 saved frames and 768 ring frames;
    // stft_spectral_step may scale the stored means before synthesis adds them back.
    const float mean_left = static_cast<float>(sum_left) / static_cast<float>(n);
    const float mean_right = static_cast<float>(sum_right) / static_cast<float>(n);
    stage.frame_mean_left = mean_left;
    stage.frame_mean_right = mean_right;

    // Rising over the saved hop, flat in the middle, falling over the last hop.
    const int last = n - 2 * hop;  // ring frame that starts the last hop
    // Frame position j is saved frame j, position hop + j is ring frame j, and position n - hop +
    // j is ring frame last + j; with s > 0 only positions where j is a multiple of 2^s are
    // visited, and each lands at slot position >> s, so s = 1 writes position 6 to slot 3.
    for (int j = 0; j < hop; j += step) {
        const int head = j >> s;
        const int foot = (n - hop + j) >> s;
        frame[2 * head] = (saved[2 * j] - mean_left) * ramp[j];
        frame[2 * head + 1] = (saved[2 * j + 1] - mean_right) * ramp[j];
        frame[2 * foot] = (ring[2 * (last + j)] - mean_left) * (1.0f - ramp[j]);
        frame[2 * foot + 1] = (ring[2 * (last + j) + 1] - mean_right) * (1.0f - ramp[j]);
    }
    // The middle N - 2 hop positions carry no weight; only their means are taken out.
    for (int j = 0; j < last; j += step) {
        const int m = (hop + j) >> s;
        frame[2 * m] = ring[2 * j] - mean_left;
        frame[2 * m + 1] = ring[2 * j + 1] - mean_right;
    }
    // Every frame of the last hop is saved (not only the kept ones), so the
    // next frame's means see the whole signal.
    std::copy(ring + 2 * last, ring + 2 * (last + hop), saved);

    // The transform runs at order - s over the N / 2^s kept frames.
    stereo_forward(stage, frame, packed, stage.order - s);
    // The shorter transform sums 2^s times fewer frames, so its bins are multiplied back by 2^s; N
    // = 1024 with s = 1 scales bins 0 to 255 by 2 and zeroes bins 256 to 512.
    if (s > 0) {
        const float scale = static_cast<float>(step);
        const int kept = (n / 2) >> s;
        for (int i = 0; i < 4 * kept; ++i) packed[i] *= scale;
        std::fill(packed + 4 * kept, packed + 4 * (n / 2 + 1), 0.0f);
    }
}

void stft_synthesize_stereo(ProcessingStage& stage, float* packed, float* tail, int, int) {
    if (!has_stft_buffers(stage) || !packed || !tail) return;
    const int n = stage.frame_size;
    const int hop = stage.hop;
    const float* ramp = stage.ramp_table;
    float* frame = stage.bus_frame;

    stereo_inverse(stage, packed, frame);

    // Edge taper: both ends fade in over frames whose analysis weight is 0.
    const int edge = static_cast<int>(static_cast<float>(hop) * (stage.ramp_steep ? 0.25f : 0.085f));
    for (int m = 0; m < edge; ++m) {
        // t runs 1/edge, 2/edge, up to 1, so positions 0 and N - 1 are scaled by 1/edge and
        // position edge - 1 is left whole.
        const float t = static_cast<float>(m + 1) / static_cast<float>(edge);
        frame[2 * m] *= t;
        frame[2 * m + 1] *= t;
        frame[2 * (n - 1 - m)] *= t;
        frame[2 * (n - 1 - m) + 1] *= t;
    }

    const float mean_left = stage.frame_mean_left;
    const float mean_right = stage.frame_mean_right;
    // The means come back with the analysis weights, ramp over the first hop and 1 - ramp over the
    // last, so two overlapping frames add up to the full mean; clearing them stops a second
    // synthesis without a new analysis from adding them again.
    if (mean_left != 0.0f || mean_right != 0.0f) {
        for (int j = 0; j < hop; ++j) {
            frame[2 * j] += mean_left * ramp[j];
            frame[2 * j + 1] += mean_right * ramp[j];
            frame[2 * (n - hop + j)] += mean_left * (1.0f - ramp[j]);
            frame[2 * (n - hop + j) + 1] += mean_right * (1.0f - ramp[j]);
        }
        for (int c = 0; c < n - 2 * hop; ++c) {
            frame[2 * (hop + c)] += mean_left;
            frame[2 * (hop + c) + 1] += mean_right;
        }
        stage.frame_mean_left = 0.0f;
        stage.frame_mean_right = 0.0f;
    }

    float* ring = stage.history_ring;
    const int ring_length = stage.ring_length;
    // The write position is clamped into the ring and put wraps it to 0, so the 2(N - hop) floats
    // may run past the ring's end.
    int p = std::clamp(stage.ring_write, 0, ring_length - 1);
    auto put = [&](float v) {
        ring[p] = v;
        if (++p >= ring_length) p = 0;
    };
    // The first hop frames overlap-add with the previous frame's last hop held in tail; the middle
    // is written alone, and the last hop goes to tail to wait for the next frame.
    for (int i = 0; i < hop; ++i) {
        put(tail[2 * i] + frame[2 * i]);
        put(tail[2 * i + 1] + frame[2 * i + 1]);
    }
    for (int i = hop; i < n - hop; ++i) {
        put(frame[2 * i]);
        put(frame[2 * i + 1]);
    }
    stage.ring_write = p;
    std::copy(frame + 2 * (n - hop), frame + 2 * n, tail);
}
