// Bass boost by soft saturation: the bass band is split off with an FFT
// block filter, passed through a sine-shaped saturator whose ceiling is the
// "maximum bass peak level", its saturation products kept only up to the
// harmonics frequency, and mixed back in place of the unprocessed bass with
// the "strength". Small bass comes out up to pi/2 (about +3.9 dB) louder at
// strength 1; large bass is flattened smoothly at the ceiling. Blocks of
// order 9 and below are too short for the bass band: they are unwindowed and
// mirrored to twice their length first.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class ScratchPool;
class FftBlockFilter;

class BassBoost : public ProcessingStage {
public:
    BassBoost(const BusBuffer& bus, float* static_buffer);
    ~BassBoost() override;
    void load_defaults() override;
    // The block order; the filters run at order + 1 for orders of 9 and
    // below, where the block is doubled.
    void set_order(int k);
    // Boosts the bass of the interleaved block in place. For orders of 9 and
    // below the block's buffer must hold twice its length.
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
    float block_rate = 0.0f;
    FftBlockFilter* boost_filter = nullptr;
    FftBlockFilter* harmonics_filter = nullptr;
};
