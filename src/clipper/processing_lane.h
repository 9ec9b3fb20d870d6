// One channel's lane of the look-ahead clipper. Clipping is not built yet:
// the lane copies its input row to its output row.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class ProcessingLane : public ProcessingStage {
public:
    explicit ProcessingLane(const BusBuffer& bus);
    void set_order(int k) { set_frame_size(k); }
    // Clips `frames` samples of `in` into `out`. Not built yet: a copy.
    void process(float* frame_row, const float* in, const float* clean, float* out, uint8_t lane_flag, int frames);

    float output_energy_ratio = 1.0f;
};
