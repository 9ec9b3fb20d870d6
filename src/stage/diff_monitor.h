// The "Difference" monitor for stages that do not offer one themselves:
// before the stage it keeps a copy of the block, after it replaces the block
// by copy x gain - processed, so the listener hears what the stage takes
// away. One snapshot for interleaved blocks and one for planar rows may be
// pending at the same time.
#pragma once

#include "stage/processing_stage.h"

class ScratchPool;

class DiffMonitor : public ProcessingStage {
public:
    DiffMonitor() = default;
    // Returns snapshots still held to their pool (the planar one first).
    ~DiffMonitor() override;

    // With `difference` set and no interleaved snapshot pending: claims
    // "DIFF" and copies 2 x frames values of the block.
    void begin(const float* block, uint8_t difference);
    // With a snapshot pending: block = snapshot x gain - block, then the
    // snapshot goes back to the pool. Does not look at the switch.
    void end(float* block, float gain);
    // The same on the first `rows` planar rows (4128 floats apart), with the
    // label "DIFF_MUS".
    void begin_bands(const float* rows_in, uint8_t difference);
    void end_bands(float* rows_out, float gain);

    float* diff_snapshot = nullptr;
    float* band_snapshot = nullptr;
    ScratchPool* pool = nullptr;
    int frames = 0;
    int rows = 0;
};
