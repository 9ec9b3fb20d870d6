// The short phase-rotator FIR: taps, one circular delay line per channel and
// the per-sample convolution, for samples that arrive left, right, left, ...
#pragma once

#include "stage/fir_sums.h"
#include "stage/memory.h"

class RotatorFirCore : public AlignedObject {
public:
    static constexpr int line_length = 4096;
    static constexpr int line_mask = line_length - 1;
    static constexpr int max_taps = line_length;
    static constexpr int input_copy_floats = 8192;

    // One interleaved sample in place: y = sum over j = 0 .. A + B of
    // line[(p - (A + B) + j) mod 4096] x taps[j], the newest sample meeting
    // taps[A + B]. The write position advances after the right channel.
    void filter_sample(float* sample);
    float filtered(float x) {
        filter_sample(&x);
        return x;
    }
    // Both delay lines and the write position aside, and back.
    void save_state();
    void restore_state();

    // The block form: a channel's inputs at a time, all its outputs in one
    // go, each the sum filter_sample gives. It needs the block to start on
    // the left channel and a window the line holds (A + B below 4096).
    int last_tap() const { return lookahead + lookback; }
    bool block_form_fits() const { return channel == 0 && last_tap() >= 0 && last_tap() < line_length; }
    // Where the caller puts one channel's `frames` inputs before filtering.
    float* block_inputs() { return signal + last_tap(); }
    // Filters the inputs at block_inputs() against channel `ch`'s line into
    // `sums`; the line is left as it was.
    void filter_inputs(int ch, int frames);
    // Writes the first `count` inputs into channel `ch`'s line from the
    // write position on, as filter_sample would (the position stays).
    void keep_inputs(int ch, int count);
    // Moves the write position on by `frames` (both channels done).
    void advance(int frames) { write_pos = (write_pos + frames) & line_mask; }

    int lookahead = 20;    // A
    int lookback = 112;    // B; A + B < line_length
    float taps[max_taps] = {};
    float input_copy[input_copy_floats] = {};  // the last block's input, for the next block's crossfade
    float lines[2][line_length] = {};
    float saved_lines[2][line_length] = {};
    int write_pos = 0;
    int saved_write_pos = 0;
    int channel = 0;       // of the next sample
    // One channel as a straight signal: the line's last A + B samples, then
    // the block's inputs (and room for the last pass); and its outputs.
    float signal[line_length + input_copy_floats / 2 + fir_sums_pass] = {};
    float sums[input_copy_floats / 2 + fir_sums_pass] = {};
};
