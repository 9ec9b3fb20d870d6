// The FFT equaliser: a gain curve applied per bin. Processing is not built
// yet: blocks pass unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "filters/curve_record.h"

struct BlockContext;

class FftEqualizer : public ProcessingStage {
public:
    // Works on the first bus of the array.
    explicit FftEqualizer(const LaneBusArray& buses);
    void load_defaults() override;
    // Equalises the planar lanes (4128 floats apart) in place with `curve`
    // (null: the own curve). Not built yet.
    void process(BlockContext* context, float* lanes, int channels, const CurveRecord* curve = nullptr);

    CurveRecord curve;                 // "EqPeq": gain in dB per curve point
    float equaliser_peak_gain = 1.0f;  // largest linear bin gain of the last rebuild
    int32_t stored_counter = 0;
    float stored_rate = -1.0f;
    int32_t stored_n = -1;
};
