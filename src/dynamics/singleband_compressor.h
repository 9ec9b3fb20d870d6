// The singleband compressor (peak style). Processing is not built yet:
// blocks pass unchanged.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"

class SinglebandCompressor : public ProcessingStage {
public:
    SinglebandCompressor();
    void load_defaults() override;
    // The gains carried from block to block back to 1, their release
    // weights to 0 (a new block geometry starts from rest).
    void reset_gain();
    // Compresses the interleaved block of `frames` frames in place. Not
    // built yet.
    void process(float* block, int frames);

    float min_gain = 0.0f;
    float max_volume = 1.5f;          // "SiMaxVol": the gain the release returns to
    int32_t peak_target = 32767;      // the integer limit
    float si_up_speed = 0.004095f;    // "SiUpSp"
    float si_down_speed = 0.0005396f; // "SiDownSp"
    float gain_state[2] = {1.0f, 1.0f};
    float compress_limit = 0.0f;      // "SiCoLi"
    int32_t state_count = 1;
    float release_weight[2] = {1.0f, 1.0f};
    float saved_state[4] = {};        // carried: gain_state[0..1], release_weight[0..1]
    int32_t state_index = 1;
    // Written by the chain before every block.
    const float* overlap_weights = nullptr;
    const float* inverse_weights = nullptr;
    int overlap_length = 0;
};
