// Bass boost with a saturator. Processing is not built yet: blocks pass
// unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class ScratchPool;

class BassBoost : public ProcessingStage {
public:
    BassBoost(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;
    void set_order(int k) { set_frame_size(k); }
    // Boosts the bass of the block in place. Not built yet.
    void process(BlockContext* context, float* work, ScratchPool* pool, float* block);

    float BbStren = 1.0f;          // strength
    float BbFrq1 = 0.0f;           // boost band start, Hz
    float BbFrq2 = 120.0f;         // boost band end, Hz
    float BbHFrq1 = 120.0f;        // harmonics start, Hz
    float BbHFrq2 = 250.0f;        // harmonics end, Hz
    float BbClp = 1.5f;            // peak level, fraction of the reference level (the chain's level factor)
    uint8_t BbClpRel = 1;          // relative: follow the classic multiband's level
    uint8_t BbPreLou = 1;          // preserve louder peaks
    uint8_t BbDiff = 0;            // difference
    float bass_clip_level = 0.0f;  // saturator ceiling, written by the chain
};
