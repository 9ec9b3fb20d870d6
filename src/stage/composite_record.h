// One output sample on its way to the composite stage, either inline or
// through the composite worker.
#pragma once

#include <cstdint>

struct CompositeRecord {
    float input = 0.0f;          // the call's input sample after the input gain
    float processed = 0.0f;      // next sample of the processed output
    float deemphasized = 0.0f;   // next sample of the de-emphasised output
    int32_t ring_position = 0;   // dry-ring position after this call's write
    uint8_t first = 0;           // 1 for the record whose result the call returns
    float* result = nullptr;     // where the worker stores the result (queued records only)
    float aux = 0.0f;            // auxiliary (SCA) input; always 0 from the engine
};
