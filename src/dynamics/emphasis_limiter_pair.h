// The emphasis limiters: two gain engines that limit the pre-emphasised block
// against its de-emphasised version. The chain drives them directly.
#pragma once

#include "engine/processing_stage.h"

class RmsAgc;

class EmphasisLimiterPair : public ProcessingStage {
public:
    explicit EmphasisLimiterPair(const BusBuffer& bus);
    ~EmphasisLimiterPair() override;
    void load_defaults() override;

    float deesser_slope = 0.25f;   // "LdHiDeSl"
    float limit_copy = 0.0f;       // max("LdHiDees", 1), copied by the chain
    float pair_drive_copy = 0.0f;  // the clipper drive, copied by the chain
    float ratio_min = 1.0f;        // meter: lowest gain since the meter reset
    RmsAgc* normal_engine = nullptr;
    RmsAgc* preemp_engine_pair = nullptr;
};
