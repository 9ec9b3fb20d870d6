/*
 * Converts stereo blocks between the planar and interleaved layouts, and limits a signal's
 * short-time magnitude spectrum to a scaled reference. The limiter slides 256-sample frames at a
 * hop of 128 over both inputs and transforms each frame in place with the order-8 plan. Wherever
 * the signal's bin exceeds factor times the reference's bin, it scales that bin down. It then
 * overlap-adds the inverse transform into out, so each frame's head completes the tail that the
 * previous frame stored there.
 */
#include "stage/sample_blocks.h"

#include <algorithm>
#include <cmath>

#include "stage/fft_plans.h"
#include "fft/fft.h"

void interleave_planar(const float* planar, float* interleaved, int channels, int frames) {
    const float* left = planar;
    const float* right = channels == 1 ? planar : planar + planar_row_stride;
    // Rounds down to whole groups of four: 10 frames give 8.
    const int whole = (frames / 4) * 4;
    for (int i = 0; i < whole; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
}

void deinterleave_to_planar(const float* interleaved, float* planar, int channels, int frames) {
    float* left = planar;
    float* right = planar + planar_row_stride;
    const int whole = (frames / 4) * 4;
    for (int i = 0; i < whole; ++i) {
        left[i] = interleaved[2 * i];
        // With one channel, row 1 is left as it was.
        if (channels != 1) right[i] = interleaved[2 * i + 1];
    }
}

namespace {

constexpr int limit_frame = 256;
constexpr int limit_hop = 128;
constexpr int reference_offset = 2064;

// One analysis frame, each half windowed when asked: every frame but the
// first windows its head, every frame but the last its tail.
void load_frame(float* frame, const float* source, const float* window, bool window_head, bool window_tail) {
    for (int i = 0; i < limit_hop; ++i) frame[i] = window_head ? source[i] * window[i] : source[i];
    for (int i = limit_hop; i < limit_frame; ++i) frame[i] = window_tail ? source[i] * window[i] : source[i];
}

}  // namespace

void limit_spectrum_to_reference(float* work, int, int, int count, int, const float* signal,
                                 const float* reference, float* out, float factor,
                                 const float* window, void* fft_work) {
    if (count < limit_frame) return;
    const FftPlan* plan = fft_plan(8);
    if (!plan) return;
    float* x = work;
    float* r = work + reference_offset;
    // Frames start every hop, and the last one ends at count. Count 512 gives (512 - 128) / 128 =
    // 3 frames, at 0, 128 and 256, and only the frame at 256 leaves its tail unwindowed.
    const int frames = (count - limit_hop) / limit_hop;
    for (int f = 0; f < frames; ++f) {
        const int pos = f * limit_hop;
        const bool window_head = pos > 0;
        const bool window_tail = pos < count - limit_frame;
        load_frame(x, signal + pos, window, window_head, window_tail);
        load_frame(r, reference + pos, window, window_head, window_tail);
        fft_forward_real_inplace(x, plan, fft_work);
        fft_forward_real_inplace(r, plan, fft_work);
        for (int b = 0; b <= limit_frame / 2; ++b) {
            const float xm = std::sqrt(x[2 * b] * x[2 * b] + x[2 * b + 1] * x[2 * b + 1]);
            const float rm = std::sqrt(r[2 * b] * r[2 * b] + r[2 * b + 1] * r[2 * b + 1]);
            // The gain never exceeds 1, so bins are only ever lowered; the 1e-10 terms keep silent
            // bins finite. With factor 1, xm 2 and rm 1, g is 0.5.
            const float g = std::min(factor * (rm + 1e-10f) / (xm + 1e-10f), 1.0f);
            x[2 * b] *= g;
            x[2 * b + 1] *= g;
        }
        fft_inverse_real_inplace(x, plan, fft_work);
        float* o = out + pos;
        // The head overlaps the previous frame's tail; the tail is stored for
        // the next frame to add to.
        for (int i = 0; i < limit_hop; ++i) o[i] = window_head ? o[i] + x[i] * window[i] : x[i];
        for (int i = limit_hop; i < limit_frame; ++i) o[i] = window_tail ? x[i] * window[i] : x[i];
    }
}
