// The RMS gain engine inside every AGC-like stage: 256-sample sections and
// four gain followers. Processing is not built yet: the program block passes
// unchanged.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"

struct BlockContext;

class RmsAgc : public ProcessingStage {
public:
    explicit RmsAgc(const BusBuffer& bus);
    void load_defaults() override;

    // Limits `audio` by the level of `detector` into `out` (may be either).
    // Not built yet: `audio` is copied to `out`.
    void run_block(BlockContext* context, float* work, const float* detector, const float* audio,
                   float* out, int frames);

    int32_t target_level[2] = {32767, 32767};  // sample units, per channel
    float up_speed = 0.00015f;
    float down_speed = 0.015f;
    float peak_factor[2] = {2.0f, 2.0f};
    float main_gain[2] = {1.0f, 1.0f};
    float block_gain[2] = {1.0f, 1.0f};
    float max_applied[2] = {1.0f, 1.0f};
    float gate_level = 0.0f;
    float channel_separation = 1.0f;
    uint8_t soft_target = 1;
    uint8_t percent_mode = 0;
};
