// The output filter's recursive (not phase-linear) high-pass: an even-order
// Chebyshev type I cascade (0.1 dB passband ripple) of second-order sections
// in double precision, run sample by sample on interleaved stereo by the
// chain's time-domain high-pass step.
//
// `design` picks one of 45 nominal cutoffs (5 Hz to 600 Hz) for orders 2,
// 4, 6 and 8; the sections are designed for 44100 Hz and the cutoff is
// scaled by 44100 / rate first, so the analog cutoff holds at other rates.
// Until the first successful design the cascade passes its input unchanged.
// Samples arrive left, right, left, ...: the stage only alternates channels.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class HighpassCascade : public ProcessingStage {
public:
    static constexpr int tail_floats_max = 8256;
    static constexpr int nominal_cutoffs = 45;

    HighpassCascade();
    void load_defaults() override;

    // Designs the sections for `cutoff_hz` and the order setting (2, 4, 6
    // or 8) at the stage's sample rate. A scaled cutoff below 2.5 Hz or
    // another order keeps the previous design (the pass-through before the
    // first one).
    void design(float cutoff_hz, int order_setting);
    // One interleaved sample in place; calls alternate left and right.
    void process_sample(float* sample);
    void save_state();
    void restore_state();

    // The nominal cutoff (Hz at 44100 Hz) that a scaled cutoff selects: 5 Hz
    // steps to 100, 10 to 200, 20 to 400, 40 to 600, and 600 above; 0 below
    // 2.5 Hz.
    static int nominal_cutoff(double scaled_hz);
    // The stored row of an order (2, 4, 6, 8) and a nominal cutoff: g, then
    // A and B of each section; null for anything else.
    static const double* coefficient_row(int order, int nominal_hz);

    float cutoff = 0.0f;             // Hz, written by the chain before `design`
    int requested_order = 0;         // written by the chain before `design`
    double filter_state[2][9] = {};  // per channel w[t-2], w[t-1] of each section
    double saved_state[2][9] = {};
    float overlap_tail[tail_floats_max] = {};  // the chain's windowed overlap, kept for the next block
    int channel_index = 0;
    int order_in_use = 1;
    double coefficients[10] = {};    // g, then A and B of sections 1 to 4
    uint8_t designed = 0;            // coefficients hold a design
};
