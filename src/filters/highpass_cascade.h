// The output filter's recursive high-pass cascade, run sample by sample by
// the chain's time-domain high-pass step at low latency. Filtering is not
// built yet: samples pass unchanged.
#pragma once

#include "engine/processing_stage.h"

class HighpassCascade : public ProcessingStage {
public:
    static constexpr int tail_floats_max = 8256;

    HighpassCascade();
    void load_defaults() override;

    // Designs the sections for `cutoff_hz` and the order setting (2, 4, 6, 8)
    // at the stage's sample rate. Not built yet: stores the order only.
    void design(float cutoff_hz, int order_setting);
    // One interleaved sample in place; calls alternate left and right.
    void process_sample(float* sample);
    void save_state();
    void restore_state();

    float cutoff = 0.0f;             // Hz, written by the chain before `design`
    int requested_order = 0;         // written by the chain before `design`
    double filter_state[2][9] = {};
    double saved_state[2][9] = {};
    float overlap_tail[tail_floats_max] = {};  // the chain's windowed overlap, kept for the next block
    int channel_index = 0;
    int order_in_use = 1;
    double coefficients[10] = {};
};
