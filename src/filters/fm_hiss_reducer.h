// FM hiss reduction: estimates the hiss of a weak FM signal from the
// anti-phase part and lowers it per bin. Processing is not built yet: blocks
// pass unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;

class FmHissReducer : public ProcessingStage {
public:
    static constexpr int max_ramp = 512;

    FmHissReducer(const BusBuffer& bus, float* static_buffer);
    ~FmHissReducer() override;
    void load_defaults() override;
    // The stage's frame order (hop N/2) and a fresh hiss estimate.
    void set_order(int k);
    using ProcessingStage::process_block;
    // Reduces the hiss of the block; may replace the block through the
    // pointer. Not built yet.
    void process_block(BlockContext* context, float* work, int unused, float** block, uint8_t difference);
    // The same without the int that is not read.
    void process_block(BlockContext* context, float* work, float** block, uint8_t difference) {
        process_block(context, work, 0, block, difference);
    }

    float median_position = 25.0f;     // "FmHiMed", percent
    float median_multiplier = 2.0f;    // "FmHiMMul"
    float reduction_strength = 150.0f; // "FmHiRed", percent
    float history_seconds = 2.5f;      // "FmHiHist"
    float history_position = 7.5f;     // "FmHiHiMe", percent
    uint8_t display_updated = 0;       // one-shot: new display data
    float* difference_buffer = nullptr;
    float smoothed_estimate = 0.0f;
    uint8_t probe_active = 1;
    int probe_count = 0;
    int watch_count = 0;
    int suppress_count = 0;
};
