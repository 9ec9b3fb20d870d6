// Stereo boost: widens the stereo image per band, guarded by a band gain
// limiter. Processing is not built yet: blocks pass unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class StereoBoostBands;
class BandGainLimiter;

class StereoBoost : public ProcessingStage {
public:
    StereoBoost(const BusBuffer& bus, float* static_buffer);
    ~StereoBoost() override;
    void load_defaults() override;
    // Boosts the block; may replace it through the pointer, releasing the
    // old buffer. Not built yet.
    void process(BlockContext* context, float* work, float** block, int unused = 0);

    uint8_t reverb_protection = 0;   // "StBoRevb"
    StereoBoostBands* bands = nullptr;
    BandGainLimiter* limiter = nullptr;
};
