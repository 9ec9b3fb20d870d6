// The singleband compressor in peak style: a per-sample gain state that an
// attack pulls towards the level target whenever the gained detector would
// pass it, and a release returns to the maximum volume. With "Compress/Limit"
// at 0 it limits peaks to the target; larger values compress (the detector
// gets an offset and the output the make-up sqrt(value + 1)).
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class SinglebandCompressor : public ProcessingStage {
public:
    SinglebandCompressor();
    void load_defaults() override;
    // The gains carried from block to block back to 1, their release
    // weights to 0 (a new block geometry starts from rest).
    void reset_gain();
    // Compresses the interleaved block of `frames` frames in place. Starts
    // from the state saved at the previous block's hop point, so overlapping
    // blocks continue one gain trajectory. Blocks above `max_frames` frames
    // or overlaps above half the block are logged and left unchanged.
    void process(float* block, int frames);

    static constexpr int max_frames = 4128;

    float min_gain = 0.0f;
    float max_volume = 1.5f;          // "SiMaxVol": the gain the release returns to
    int32_t peak_target = 32767;      // the integer limit
    float si_up_speed = 0.004095f;    // "SiUpSp"
    float si_down_speed = 0.0005396f; // "SiDownSp"
    float gain_state[2] = {1.0f, 1.0f};
    float compress_limit = 0.0f;      // "SiCoLi"
    int32_t state_count = 1;
    float release_weight[2] = {1.0f, 1.0f};
    float saved_state[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // carried: gain_state[0..1], release_weight[0..1]
    int32_t state_index = 1;
    // Written by the chain before every block.
    const float* overlap_weights = nullptr;
    const float* inverse_weights = nullptr;
    int overlap_length = 0;
    // The previous block's weighted samples, interleaved.
    float detector_history[2 * max_frames] = {};
};
