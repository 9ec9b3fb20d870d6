// The singleband compressor in RMS style: an RMS gain engine in percent mode
// (it never amplifies) over the whole block.
#pragma once

#include "stage/processing_stage.h"

struct BlockContext;
class RmsAgc;

class SinglebandRmsCompressor : public ProcessingStage {
public:
    explicit SinglebandRmsCompressor(const BusBuffer& bus);
    ~SinglebandRmsCompressor() override;
    void load_defaults() override;
    // Compresses `audio` by the level of `detector` into `out`; the chain
    // passes one block three times (in place).
    void process(BlockContext* context, float* work, const float* detector, const float* audio, float* out,
                 int frames);

    float rms_up_speed = 0.0f;        // "SiAgUpSp"
    float rms_down_speed = 0.0f;      // "SiAgDnSp"
    float rms_target = 25000.0f;      // "SiAgMaxV"
    float rms_peak_factor = 1.5f;     // "SiRmPA1"
    RmsAgc* rms_engine = nullptr;
};
