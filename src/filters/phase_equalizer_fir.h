// The phase equaliser's FIR: one set of taps, and per channel a circular
// delay line and the input copy that the next block's overlap is rebuilt
// from.
#pragma once

#include "stage/memory.h"

struct BlockContext;

class PhaseEqualizerFir : public AlignedObject {
public:
    static constexpr int max_channels = 8;
    static constexpr int line_length = 4096;
    static constexpr int line_mask = line_length - 1;

    PhaseEqualizerFir();
    // Clears the input copies.
    void load_defaults();
    // One sample of channel `ch`: y = sum over t = 0 .. c of
    // line[(p - c + t) mod 4096] x taps[t], c = first + second count, the
    // newest sample meeting taps[c]; 0 with c below 0.
    float filter_sample(int ch, float x);
    // Filters the planar lanes (4128 floats apart) of the chain's overlapped
    // block in place (at most 8 channels, 4096 frames).
    void run(const BlockContext& context, float* lanes, int channels);

    int first_count = 0;
    int second_count = 0;
    // Only created with `new`, whose storage comes zero-filled: the lines need no initialiser.
    [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
    float taps[line_length];
    float input_copies[max_channels][line_length];
    float lines[max_channels][line_length];
    float saved_lines[max_channels][line_length];
    int write_pos[max_channels] = {};
    int saved_write_pos[max_channels] = {};
};
