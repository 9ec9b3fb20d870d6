#include "filters/phase_equalizer_fir.h"

#include <algorithm>
#include <cstring>

#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "stage/window_masks.h"

PhaseEqualizerFir::PhaseEqualizerFir() { load_defaults(); }

void PhaseEqualizerFir::load_defaults() { std::memset(input_copies, 0, sizeof input_copies); }

int PhaseEqualizerFir::last_tap() const { return std::min(first_count + second_count, line_length - 1); }

float PhaseEqualizerFir::filter_sample(int ch, float x) {
    float* line = lines[ch];
    int& p = write_pos[ch];
    line[p] = x;
    const int c = last_tap();
    const int first = p - c;
    float y = 0.0f;
    for (int t = 0; t <= c; ++t) y += line[(first + t) & line_mask] * taps[t];
    p = (p + 1) & line_mask;
    return y;
}

// The line's last c samples before the block go in front of its inputs
// (already at signal + c), so output j's window is signal[j .. j + c]; the
// window never reaches further back than the line holds (c < 4096).
void PhaseEqualizerFir::load_signal(int ch, int c, int frames) {
    const float* line = lines[ch];
    const int first = write_pos[ch] - c;
    for (int k = 0; k < c; ++k) signal[k] = line[(first + k) & line_mask];
    std::memset(signal + c + frames, 0, sizeof(float) * fir_sums_pass);
}

// The line as filter_sample leaves it after the first `count` inputs.
void PhaseEqualizerFir::store_line(int ch, int c, int count) {
    float* line = lines[ch];
    int& p = write_pos[ch];
    for (int k = 0; k < count; ++k) line[(p + k) & line_mask] = signal[c + k];
    p = (p + count) & line_mask;
}

// The lane overlaps the previous block by its first L frames and carries
// the analysis window: the overlap is rebuilt as one continuous signal from
// the two blocks' copies, the tail is unwindowed before the FIR, and both
// ends are windowed again afterwards. The next block starts again at this
// block's tail, so the delay line keeps its state before the tail. The
// outputs do not feed back, so the whole block's inputs are formed first,
// then filtered together.
void PhaseEqualizerFir::run(const BlockContext& context, float* lanes, int channels) {
    const int frames = context.frames;
    const int head = context.length;
    const int tail_start = frames - context.overlap;
    const bool fits = context.windows && frames <= line_length && head >= 0 && head <= tail_start &&
                      tail_start <= frames;
    assert_log(fits, "PhaseEqualizerFir: block geometry");
    if (!fits) return;
    const WindowMasks& w = *context.windows;
    const float* overlap_weights = w.synthesis_frames;  // w / a
    const float* analysis = w.analysis_frames;          // a
    const float* inverse = w.inverse_frames;            // 1 / a
    const int rows = std::min(channels, max_channels);
    const int c = last_tap();
    const int lead = std::max(c, 0);
    float* in = signal + lead;
    for (int ch = 0; ch < rows; ++ch) {
        float* lane = lanes + ch * planar_row_stride;
        float* copy = input_copies[ch];
        // The joined overlap reads the copy's tail, which only the tail
        // below overwrites.
        for (int j = 0; j < head; ++j) {
            const float x = lane[j];
            in[j] = copy[tail_start + j] * overlap_weights[tail_start + j] + x * overlap_weights[j];
            copy[j] = x;
        }
        for (int j = head; j < tail_start; ++j) {
            copy[j] = lane[j];
            in[j] = lane[j];
        }
        for (int j = tail_start; j < frames; ++j) {
            copy[j] = lane[j];
            in[j] = lane[j] * inverse[j];
        }
        load_signal(ch, lead, frames);
        fir_sums(signal, taps, c, sums, frames);
        for (int j = 0; j < head; ++j) lane[j] = sums[j] * analysis[j];
        for (int j = head; j < tail_start; ++j) lane[j] = sums[j];
        for (int j = tail_start; j < frames; ++j) lane[j] = sums[j] * analysis[j];
        store_line(ch, lead, tail_start);
    }
}
