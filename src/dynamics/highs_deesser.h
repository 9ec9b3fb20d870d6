// The highs de-esser: splits off everything above a 4 to 8 kHz crossover,
// limits it with an RMS gain engine used as a look-ahead section limiter (its
// followers never fall, so only the section ramps act), and recombines. The
// limit follows the clipper drive: limit / (1 + drive).
#pragma once

#include "stage/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class RmsAgc;

class HighsDeEsser : public ProcessingStage {
public:
    HighsDeEsser(const BusBuffer& bus, float* static_buffer);
    ~HighsDeEsser() override;
    void load_defaults() override;
    // De-esses the block. The result comes back in another scratch buffer
    // ("deesser_high"), to which `*block` then points; the old block buffer
    // is released. When the pool has no buffer left the block stays as it
    // was.
    void process(BlockContext* context, float* work, float** block, int unused = 0);

    float deesser_limit = 131072.0f;     // "LdHiDees", sample units; 199999 and above: off
    float drive_copy = 0.0f;             // the effective clipper drive, copied by the chain
    RmsAgc* deesser_engine = nullptr;
    FftBlockFilter* highs_split = nullptr;  // 4000 / 8000 Hz
};
