// The phase equaliser's FIR: one set of taps, and per channel a circular
// delay line and the input copy that the next block's overlap is rebuilt
// from.
#pragma once

#include "stage/fir_sums.h"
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
    // block in place (at most 8 channels, 4096 frames): every output as
    // filter_sample would give it, many at a time.
    void run(const BlockContext& context, float* lanes, int channels);

    // The tap count less one in use: first + second count, at most 4095.
    int last_tap() const;

    int first_count = 0;
    int second_count = 0;
    // Only created with `new`, whose storage comes zero-filled: the lines need no initialiser.
    [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
    float taps[line_length];
    float input_copies[max_channels][line_length];
    float lines[max_channels][line_length];
    int write_pos[max_channels] = {};
    // One channel's block as a straight signal: the line's last c samples,
    // then the block's FIR inputs (and room for the last pass); and its
    // outputs.
    float signal[line_length + line_length + fir_sums_pass];
    float sums[line_length + fir_sums_pass];

private:
    void load_signal(int ch, int c, int frames);
    void store_line(int ch, int c, int count);
};
