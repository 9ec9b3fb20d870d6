#include "composite/output_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "composite/composite_block_generator.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/window_masks.h"
#include "fft/fft.h"
#include "filters/fft_block_filter.h"

namespace {
using std::numbers::pi;
}

OutputSynth::OutputSynth() {
    frame = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats);
    previous = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats);
    output = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats);
    output_hi = aligned_array<float>(static_cast<size_t>(max_channels) * hi_row_floats);
    channels = 2;
    read_channel = 0;
    read_index = 0;
    load_defaults();
    set_frame_size(12);
    read_hi = 0;
    overlap = 1024;
}

OutputSynth::~OutputSynth() {
    release_array(frame);
    release_array(previous);
    release_array(output);
    release_array(output_hi);
}

void OutputSynth::load_defaults() {
    for (float& g : gain_state) g = 0.0f;
    oversampling = 1;
    read_pos = 0;
    block_ready = 0;
}

void OutputSynth::process(BlockContext* context, const float* block, const float* gain_rows, FftBlockFilter* filter,
                          uint8_t composite_mode, CompositeBlockGenerator* generator, int, int) {
    if (!context || !block || !context->windows) return;
    // The engine keeps the geometry inside the stores; a context from
    // elsewhere that does not fit changes nothing.
    const int k = context->order;
    const int l = context->length;
    if (k < 1 || (1 << k) > row_floats || l < 0 || l > (1 << k) / 2) return;
    overlap = l;
    if (k != order) set_frame_size(k);
    sample_rate = context->rate;
    const int n = frame_size;
    const int h = n - l;
    const int m = (l / 2) / 4 * 4;
    const int f = std::clamp(oversampling, 1, 4);
    const float s = static_cast<float>(f);
    const int rows = std::clamp(channels, 1, max_channels);
    const float* w = context->windows->synthesis_frames;
    const float* restore = context->windows->soft_inverse_pairs;

    // In block composite mode the limiter leaves a little room for the
    // multiplexing that follows.
    float e = 1.0f;
    if (composite_mode) e = k >= 12 ? 0.9999f : k == 11 ? 0.9998f : k == 10 ? 0.9996f : 0.9992f;

    for (int c = 0; c < rows; ++c) {
        const float* in = block + c * row_floats;
        float* fr = frame + c * row_floats;
        float* prev = previous + c * row_floats;
        float* out = output + c * row_floats;
        for (int i = 0; i < l; ++i) fr[i] = in[i] * w[i];
        for (int i = l; i < n; ++i) {
            prev[i] = fr[i];
            fr[i] = in[i];
        }
        // The last M samples of the previous hop go to the end of the row,
        // where a circular transform sees them just before position 0.
        for (int i = 0; i < m; ++i) out[n - m + i] = out[h - m + i];

        if (limiter_gains_valid && gain_rows) {
            const float* gains = gain_rows + c * row_floats;
            const float rise = 11.025f / std::max(sample_rate, 8000.0f);
            float g = std::max(gain_state[c], 0.0001f);
            auto next_gain = [&](int i) {
                g = std::min(e * gains[i], g + rise);
                return g;
            };
            for (int i = 0; i < l; ++i) out[i] = (prev[n - l + i] * w[n - l + i] + fr[i]) * next_gain(i) * s;
            for (int i = l; i < h; ++i) out[i] = fr[i] * next_gain(i) * s;
            // The look-ahead does not move the gain the next block starts from.
            const float carried = g;
            for (int i = h; i < n - m; ++i) out[i] = fr[i] * restore[2 * i] * next_gain(i) * s;
            gain_state[c] = carried;
        } else {
            for (int i = 0; i < l; ++i) out[i] = (prev[n - l + i] * w[n - l + i] + fr[i]) * s;
            for (int i = l; i < h; ++i) out[i] = fr[i] * s;
            for (int i = h; i < n - m; ++i) out[i] = fr[i] * restore[2 * i] * s;
        }
    }
    if (f > 1) {
        upsample(filter, n, m);
        if (composite_mode && generator) multiplex_upsampled(*generator, n, context->overlap);
    }
    block_ready = 1;
}

void OutputSynth::upsample(FftBlockFilter* filter, int n, int m) {
    const int f = std::clamp(oversampling, 1, 4);
    const int k_out = order + (f == 2 ? 1 : f == 4 ? 2 : 0);
    const int nf = 1 << k_out;
    const FftPlan* forward = fft_plan(order);
    const FftPlan* inverse = fft_plan(k_out);
    if (!filter || !filter->spectrum_buffer || !filter->fft_work || !forward || !inverse || nf > hi_row_floats - 2 ||
        nf + 2 > 4 * (1 << filter->stft_order) + 8)
        return;
    const int rows = std::clamp(channels, 1, max_channels);
    float* spectrum = filter->spectrum_buffer;
    for (int c = 0; c < rows; ++c) {
        float* out = output + c * row_floats;
        // Taper the junction of look-ahead and history: position N - M
        // becomes 0 and its neighbours rise to full over 15 positions.
        for (int i = 0; i < 16; ++i) {
            const float g = static_cast<float>(0.5 + 0.5 * std::sin((i * 0.0625 - 0.5) * pi));
            out[n - m - i] *= g;
            if (i > 0) out[n - m + i] *= g;
        }
        fft_forward_real(out, spectrum, forward, filter->fft_work);
        for (int b = n / 2 - 1; b <= nf / 2; ++b) spectrum[2 * b] = spectrum[2 * b + 1] = 0.0f;
        fft_inverse_real(spectrum, output_hi + c * hi_row_floats, inverse, filter->fft_work);
    }
}


// Block composite mode: the upsampled pair at a quarter of its level (the
// multiplex adds L and R without halving) becomes the multiplex in row 0.
void OutputSynth::multiplex_upsampled(CompositeBlockGenerator& generator, int n, int overlap_length) {
    const int f = std::clamp(oversampling, 1, 4);
    constexpr float block_composite_scale = 0.25f;
    const int values = std::min(4 * n, hi_row_floats);
    const int rows = std::clamp(channels, 1, max_channels);
    for (int c = 0; c < rows; ++c) {
        float* hi = output_hi + c * hi_row_floats;
        for (int i = 0; i < values; ++i) hi[i] *= block_composite_scale;
    }
    generator.multiplex_block(output_hi, output_hi + hi_row_floats, n, overlap_length, f);
}
