// The look-ahead output limiter: keeps the inter-sample peaks of the rows
// below the ceiling and leaves a per-position gain row per channel for the
// output synthesis. Processing is not built yet: the rows pass unchanged
// and every gain stays 1.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class CompositeBlockGenerator;
class PeakDetector;

class OutputPeakLimiter : public ProcessingStage {
public:
    static constexpr int max_channels = 8;
    static constexpr int row_floats = 4128;

    OutputPeakLimiter(const BusBuffer& bus, int unused_a = 0, int unused_b = 0);
    ~OutputPeakLimiter() override;
    void load_defaults() override;
    // Limits the planar rows in place and writes `limiter_gains`. Not built
    // yet: the gains of the block's positions are set to 1.
    void process(BlockContext* context, float* work, float* planar, FftBlockFilter* gather_filter, int channels,
                 uint8_t composite_mode, CompositeBlockGenerator* generator);

    float* limiter_gains = nullptr;   // max_channels rows of row_floats
    uint8_t oversample = 0;           // written by the chain
    float input_margin = 1.000701904296875f;  // ceiling factor, written by the chain
    uint8_t short_detectors = 0;      // clipper or final limiter present, written by the chain
    float pilot_rds_fraction = 0.0f;  // written by the chain
    float positive_limit = 1.0f;      // AM asymmetry, written by the chain
    float negative_limit = 1.0f;
    PeakDetector* sample_detectors[max_channels] = {};
    PeakDetector* oversampled_detectors[max_channels] = {};
};
