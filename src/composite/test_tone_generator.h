// The composite side's test-tone stage and its frame processing. Tone
// generation is not built yet.
#pragma once

#include "stage/processing_stage.h"

class TestToneGenerator : public ProcessingStage {
public:
    static constexpr int max_order = 13;

    explicit TestToneGenerator(const BusBuffer& bus, int unused_a = 0, int unused_b = 0);
    ~TestToneGenerator() override;
    void load_defaults() override;
    // Order k, N and masks, then the zero-overlap layout with the stage's
    // hop shift and a fresh crossfade ramp.
    void set_order(int k);

    float phase_points[19] = {};
    float gain_points[19] = {};
    int tone_index = 0;
    int tone_mode = 0;
    double tone_phase = 0.0;
};
