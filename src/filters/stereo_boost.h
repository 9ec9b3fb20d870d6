// The stereo boost: widens the programme band by band with its band
// processor and, when reverb protection is on, takes back with the band gain
// limiter whatever the boost adds to a bin beyond 1.175 times the input's
// level there (a reverberant recording would otherwise have its reverb,
// which lives in the side signal, pulled up).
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
    // Boosts the chain block `*block` (a buffer of the context's pool),
    // using `spectrum_scratch` as the band processor's result area and the
    // limiter's spectrum. With reverb protection the limited block comes
    // back in another pool buffer through the pointer.
    void process(BlockContext* context, float* spectrum_scratch, float** block, int unused = 0);

    uint8_t reverb_protection = 0;   // "StBoRevb"
    StereoBoostBands* bands = nullptr;
    BandGainLimiter* limiter = nullptr;
};
