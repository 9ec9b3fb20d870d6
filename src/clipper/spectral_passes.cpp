#include "clipper/spectral_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipper/processing_lane.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace {

// The difference pass's refinement iterations; one more only measures.
constexpr int pellarmask_iterations = 8;
// The final check leaves this much margin under the ceiling.
constexpr float pellarmask_margin = 0.985f;

// Up-samples a row of 2^k samples to four times the rate in place (a
// quarter of the amplitude).
void raise_to_4x(float* row, int k, void* work) {
    forward_fft(row, k, work);
    raise_rate(row, k, 2, work);
}

// Back to the channel rate: the bins above its Nyquist bin are dropped and
// the amplitude restored.
void lower_from_4x(float* row, int k, void* work) {
    forward_fft(row, k + 2, work);
    inverse_fft(row, k, work);
}

}  // namespace

void build_frame_window(float* window) {
    build_window_shape(window, FrameSpectralClipper::frame_length, FrameSpectralClipper::frame_hop, 0);
    for (int i = 0; i < FrameSpectralClipper::frame_length; ++i)
        window[i] = window[i] > 0.0f ? std::sqrt(window[i]) : 0.0f;
}

void prepare_channel_spectrum(const FrameSpectralClipper& clipper, float* frame_row, float* row,
                              const float* incoming, int c, int k, void* work) {
    const int n = 1 << k;
    float* reference = clipper.reference();
    for (int i = 0; i < n; ++i) reference[i] = incoming[2 * i + c];
    // The block may exceed the reference by 1.125 over the whole block and
    // by 1.25 in the second frame pass.
    clipper.clip(frame_row, 1.125f, 1.25f, row, true, k, work);
}

float pellarmask_ratio(float left, float right, float t, float level) {
    const float mono = std::min(std::fabs(left + right) * t, 2.0f) * level / 1.01f;
    const float difference = (left - right) * t * level / 1.02f;
    // The ceiling falls with the root of the mono level (linear below 0.35,
    // where the two meet).
    const float root = mono >= 0.35f ? std::sqrt(mono) : 0.70710677f * mono + 0.34412062f;
    // Above about 1.24 times full modulation nothing is left for the
    // difference; the floor keeps the ratio finite.
    const float a = std::max((2.0f - 1.277f * root) * 0.85f, 1e-6f);
    return std::fabs(difference) / a;
}

float pellarmask_pass(ProcessingLane& lane0, ProcessingLane& lane1, ScratchPool& pool, float* frame_rows,
                      float* out_rows, int row_stride, const float* soft_inverse_x2, const float* analysis_x2,
                      float level, int k) {
    const int n = 1 << k;
    float* before = pool.claim("Clip::multicore_output1ch_b4pellar/0");
    float* w0 = pool.claim("multicore_output1ch_0");
    float* w1 = pool.claim("multicore_output1ch_1");
    if (!before || !w0 || !w1) {
        for (float* p : {before, w0, w1})
            if (p) pool.release(p);
        return 0.0f;
    }
    float* o0 = out_rows;
    float* o1 = out_rows + row_stride;
    std::memcpy(before, o0, sizeof(float) * n);
    std::memcpy(before + row_stride, o1, sizeof(float) * n);
    std::memcpy(w0, o0, sizeof(float) * n);
    std::memcpy(w1, o1, sizeof(float) * n);
    ProcessingLane* lanes[2] = {&lane0, &lane1};
    float* rows[2] = {w0, w1};

    float largest = 0.0f;
    for (int iteration = 0; iteration <= pellarmask_iterations; ++iteration) {
        const bool refine = iteration < pellarmask_iterations;
        for (int c = 0; c < 2; ++c) {
            std::memcpy(lanes[c]->clip_reference, before + c * row_stride, sizeof(float) * n);
            raise_to_4x(rows[c], k, lanes[c]->fft_work);
        }
        largest = 0.0f;
        for (int i = 0; i < 4 * n; ++i) {
            const int u = i / 2;  // the pair table's entry of channel sample i / 4
            const float l = w0[i];
            const float r = w1[i];
            // Undoes the window, the quarter amplitude and the sample scale.
            const float t = soft_inverse_x2[u] * 4.0f / 32768.0f;
            const float ratio = pellarmask_ratio(l, r, t, level);
            largest = std::max(largest, ratio);
            if (!refine) continue;
            float nl = l;
            float nr = r;
            if (ratio > 1.0f) {
                // Later iterations cut deeper than the measured excess.
                float g = 1.0f / ratio;
                if (iteration >= 3) g = std::pow(g, static_cast<float>(iteration - 1));
                nl = ((l + r) + (l - r) * g) / 2.0f;
                nr = ((l + r) - (l - r) * g) / 2.0f;
            }
            // Full scale times the window, at a quarter of the amplitude.
            const float lim = analysis_x2[u] * 32768.0f / 4.0f;
            w0[i] = std::max(-lim, std::min(lim, nl));
            w1[i] = std::max(-lim, std::min(lim, nr));
        }
        for (int c = 0; c < 2; ++c) {
            lower_from_4x(rows[c], k, lanes[c]->fft_work);
            lanes[c]->frame_clipper().clip(frame_rows + c * (n + 32), 1.0f, 1.0f, rows[c], iteration == 0, k,
                                           lanes[c]->fft_work);
        }
    }

    // The final check: what still stands above the ceiling scales the
    // difference down as a whole.
    const float m = pellarmask_margin * largest;
    const float g = m > 1.0f ? 1.0f / m : 1.0f;
    for (int i = 0; i < n; ++i) {
        o0[i] = ((w0[i] + w1[i]) + (w0[i] - w1[i]) * g) / 2.0f;
        o1[i] = ((w0[i] + w1[i]) - (w0[i] - w1[i]) * g) / 2.0f;
    }
    pool.release(w1);
    pool.release(w0);
    pool.release(before);
    return largest;
}
