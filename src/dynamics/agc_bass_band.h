// The AGC's bass band: levels the bass of the block against the AGC target.
// Processing is not built yet: blocks pass unchanged.
#pragma once

#include "engine/processing_stage.h"

struct BlockContext;

class AgcBassBand : public ProcessingStage {
public:
    AgcBassBand(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;
    // Levels the bass of the block in place. Not built yet.
    void process(BlockContext* context, float* work, float* block, int unused = 0);

    float bass_target = 1.2f;            // "AbRelMax", factor on the AGC target
    float bass_up_speed = 5.0304e-5f;    // "AbUp"
    float bass_down_speed = 0.00214576f; // "AbDn"
    float bass_peak_factor = 1.0f;       // "AbRmPA"
    float agc_target_copy = 0.0f;        // the AGC's target, copied by the chain
    float separation_copy = 0.0f;        // the AGC's separation, copied by the chain
};
