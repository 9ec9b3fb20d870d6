// The output synthesis: overlap-adds the chain's processed frames back into a
// continuous signal, applies the output limiter's gains and keeps a hop of
// output samples ready for the per-sample side. Synthesis is not built yet.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class CompositeBlockGenerator;

class OutputSynth : public ProcessingStage {
public:
    static constexpr int max_channels = 8;
    static constexpr int row_floats = 4128;

    OutputSynth();
    ~OutputSynth() override;
    void load_defaults() override;
    // Synthesises the next hop of output from the planar block. Not built
    // yet: nothing is written.
    void process(BlockContext* context, const float* block, const float* gain_rows, FftBlockFilter* filter,
                 uint8_t composite_mode, CompositeBlockGenerator* generator, int unused_a = 0, int unused_b = 0);

    int oversampling = 1;            // output rate factor, written by the engine
    uint8_t limiter_gains_valid = 0; // the output limiter ran this block
    int read_channel = 0;
    int channels = 2;
    float* output = nullptr;         // max_channels rows of row_floats: the hop ready to read
    float gain_state[max_channels] = {};
    int read_pos = 0;                // output frame counter within the block
    uint8_t block_ready = 0;         // a new output block is ready
    int overlap = 1024;              // L of the last block
    uint8_t read_hi = 0;
    int read_index = 0;
};
