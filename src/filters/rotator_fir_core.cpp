/*
 * Runs the short FIR one interleaved sample at a time, or one channel's whole block at once. It
 * can copy both delay lines aside so that a stretch of samples can be filtered and then undone.
 */
#include "filters/rotator_fir_core.h"

#include <cstring>

void RotatorFirCore::filter_sample(float* sample) {
    float* line = lines[channel];
    line[write_pos] = *sample;
    const int last = lookahead + lookback;
    const int first = write_pos - last;
    float y = 0.0f;
    for (int j = 0; j <= last; ++j) y += line[(first + j) & line_mask] * taps[j];
    *sample = y;
    // Adding `channel` moves the position on only after the right sample, so a frame's two samples
    // share one slot: at 5, left and right both write 5, then the position becomes 6.
    write_pos = (write_pos + channel) & line_mask;
    channel ^= 1;
}

void RotatorFirCore::save_state() {
    std::memcpy(saved_lines, lines, sizeof lines);
    saved_write_pos = write_pos;
}

void RotatorFirCore::restore_state() {
    std::memcpy(lines, saved_lines, sizeof lines);
    write_pos = saved_write_pos;
}

// The line's last A + B samples go in front of the inputs, so output i's
// window is signal[i .. i + A + B].
void RotatorFirCore::filter_inputs(int ch, int frames) {
    const int last = last_tap();
    const float* line = lines[ch];
    const int first = write_pos - last;
    for (int k = 0; k < last; ++k) signal[k] = line[(first + k) & line_mask];
    std::memset(signal + last + frames, 0, sizeof(float) * fir_sums_pass);
    fir_sums(signal, taps, last, sums, frames);
}

void RotatorFirCore::keep_inputs(int ch, int count) {
    const float* in = block_inputs();
    float* line = lines[ch];
    for (int k = 0; k < count; ++k) line[(write_pos + k) & line_mask] = in[k];
}
