// The phase equaliser: a delay curve turned into an FIR per channel.
// Processing is not built yet: blocks pass unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "filters/curve_record.h"

struct BlockContext;

class PhaseEqualizer : public ProcessingStage {
public:
    // Works on the first bus of the array.
    explicit PhaseEqualizer(const LaneBusArray& buses);
    void load_defaults() override;
    // Phase-equalises the planar lanes (4128 floats apart) in place. Not
    // built yet.
    void process(BlockContext* context, float* lanes, int channels, int unused = 0);

    CurveRecord curve;           // "PhEqPeq": delay value per curve point
    int32_t stored_counter = 0;
    float stored_rate = -1.0f;
    int32_t stored_size = -1;
};
