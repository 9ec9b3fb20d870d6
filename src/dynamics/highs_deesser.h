// The highs de-esser: limits the highs of the block above a level.
// Processing is not built yet: blocks pass unchanged.
#pragma once

#include "engine/processing_stage.h"

struct BlockContext;

class HighsDeEsser : public ProcessingStage {
public:
    HighsDeEsser(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;
    // De-esses the block; may replace it through the pointer, releasing the
    // old buffer. Not built yet.
    void process(BlockContext* context, float* work, float** block, int unused = 0);

    float deesser_limit = 131072.0f;  // "LdHiDees", sample units; 199999 and above: off
    float drive_copy = 0.0f;          // the clipper drive, copied by the chain
};
