// Bass protection ahead of the clipper: lowers the bass the clipper would
// distort. Processing is not built yet: the input block passes unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;

class BassProtection : public ProcessingStage {
public:
    BassProtection(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;
    void set_order(int k) { set_frame_size(k); }
    // The current input gain (1.0 while nothing is lowered).
    float input_gain() const { return current_input_gain; }
    // Writes the protected block into `out`; `in` may serve as work space.
    // Not built yet: `in` is copied.
    void process(BlockContext* context, float* work, float* in, float* out);

    uint8_t LdBsPr2S = 0;        // two steps
    float LdBsFilt = 140.0f;     // clip level, percent
    float LdBsShap = 0.0f;       // deep bass boost, percent
    float clipper_drive = 0.0f;  // the clipper's drive minus one, written by the chain
    float current_input_gain = 1.0f;
};
