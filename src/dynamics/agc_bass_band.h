// The AGC's bass band: splits off everything below a 150 to 250 Hz crossover,
// levels it on its own RMS gain engine against a target relative to the AGC's
// target, and adds it back.
#pragma once

#include "stage/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class RmsAgc;

class AgcBassBand : public ProcessingStage {
public:
    AgcBassBand(const BusBuffer& bus, float* static_buffer);
    ~AgcBassBand() override;
    void load_defaults() override;
    // Levels the bass of the block in place. Claims its work buffer from the
    // context's pool; when the pool has none left the block passes unchanged.
    void process(BlockContext* context, float* work, float* block, int unused = 0);

    float bass_target = 1.2f;            // "AbRelMax", factor on the AGC target
    float bass_up_speed = 5.0304e-5f;    // "AbUp"
    float bass_down_speed = 0.00214576f; // "AbDn"
    float bass_peak_factor = 1.0f;       // "AbRmPA"
    float agc_target_copy = 0.0f;        // the AGC's target, copied by the chain
    float separation_copy = 0.0f;        // the AGC's separation, copied by the chain
    RmsAgc* bass_engine = nullptr;       // its other settings at their defaults
    FftBlockFilter* low_split = nullptr; // 150 / 250 Hz
};
