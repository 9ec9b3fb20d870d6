// The emphasis limiters: two gain engines that limit the pre-emphasised block
// twice, once by the level of its de-emphasised version and once by its own,
// so that only the part the pre-emphasis added is scaled down, by the ratio
// of the two results. The chain drives them directly (it has no process of
// its own).
#pragma once

#include "stage/processing_stage.h"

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
