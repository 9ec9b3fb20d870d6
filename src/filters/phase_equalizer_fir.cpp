#include "filters/phase_equalizer_fir.h"

#include <algorithm>
#include <cstring>

#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "stage/window_masks.h"

PhaseEqualizerFir::PhaseEqualizerFir() { load_defaults(); }

void PhaseEqualizerFir::load_defaults() { std::memset(input_copies, 0, sizeof input_copies); }

float PhaseEqualizerFir::filter_sample(int ch, float x) {
    float* line = lines[ch];
    int& p = write_pos[ch];
    line[p] = x;
    const int c = std::min(first_count + second_count, line_length - 1);
    const int first = p - c;
    float y = 0.0f;
    for (int t = 0; t <= c; ++t) y += line[(first + t) & line_mask] * taps[t];
    p = (p + 1) & line_mask;
    return y;
}

// The lane overlaps the previous block by its first L frames and carries
// the analysis window: the overlap is rebuilt as one continuous signal from
// the two blocks' copies, the tail is unwindowed before the FIR, and both
// ends are windowed again afterwards. The next block starts again at this
// block's tail, so the delay line returns to its state before the tail.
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
    for (int ch = 0; ch < rows; ++ch) {
        float* lane = lanes + ch * planar_row_stride;
        float* copy = input_copies[ch];
        for (int j = 0; j < head; ++j) {
            const float x = lane[j];
            const float joined = copy[tail_start + j] * overlap_weights[tail_start + j] + x * overlap_weights[j];
            copy[j] = x;
            lane[j] = filter_sample(ch, joined) * analysis[j];
        }
        for (int j = head; j < tail_start; ++j) {
            copy[j] = lane[j];
            lane[j] = filter_sample(ch, lane[j]);
        }
        std::memcpy(saved_lines[ch], lines[ch], sizeof lines[ch]);
        saved_write_pos[ch] = write_pos[ch];
        for (int j = tail_start; j < frames; ++j) {
            copy[j] = lane[j];
            lane[j] = filter_sample(ch, lane[j] * inverse[j]) * analysis[j];
        }
        std::memcpy(lines[ch], saved_lines[ch], sizeof lines[ch]);
        write_pos[ch] = saved_write_pos[ch];
    }
}
