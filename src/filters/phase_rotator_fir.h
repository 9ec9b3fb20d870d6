// The short phase-rotator FIR used below block order 11, designed from the
// convolver's settings. Processing is not built yet: blocks pass unchanged.
#pragma once

#include "stage/processing_stage.h"

struct BlockContext;
class PhaseRotatorConvolver;

class PhaseRotatorFir : public ProcessingStage {
public:
    PhaseRotatorFir();
    void load_defaults() override;
    // Filters the interleaved block in place. Not built yet.
    void process(BlockContext* context, float* work, float* block, PhaseRotatorConvolver* model);

    int MbIAhead = 20;    // look-ahead, samples; adds to the engine delay at low latency
    int MbIBack = 112;    // look-back, samples
    // The inputs of the last tap build.
    float stored_start = 0.0f, stored_speed = 0.0f, stored_smooth = 0.0f;
    int stored_delay = -1;
    float stored_rotations = 0.0f;
    int stored_ahead = -1, stored_back = -1;
};
