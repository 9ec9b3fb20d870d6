// The band gain limiter of the stereo boost: limits the boosted block's bins
// to the reference at FFT order 8. Processing is not built yet.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class BandGainLimiter : public ProcessingStage {
public:
    explicit BandGainLimiter(const BusBuffer& bus);
    void load_defaults() override;
    // Order 8, N 256, masks, then the zero-overlap layout.
    void set_order_8();

    uint8_t limit_enabled = 0;
    uint8_t limit_top_on = 0;
    float limit_top = 0.0f;   // Hz
};
