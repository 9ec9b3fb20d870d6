// The short phase-rotator FIR: taps, one circular delay line per channel and
// the per-sample convolution, for samples that arrive left, right, left, ...
#pragma once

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

    int lookahead = 20;    // A
    int lookback = 112;    // B; A + B < line_length
    float taps[max_taps] = {};
    float input_copy[input_copy_floats] = {};  // the last block's input, for the next block's crossfade
    float lines[2][line_length] = {};
    float saved_lines[2][line_length] = {};
    int write_pos = 0;
    int saved_write_pos = 0;
    int channel = 0;       // of the next sample
};
