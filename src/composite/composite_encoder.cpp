#include "composite/composite_encoder.h"

#include <cmath>

#include "engine/composite_record.h"
#include "engine/engine.h"

float CompositeEncoder::encode_sample(Engine& engine, const CompositeRecord& record) {
    const int channel = composite_channel;
    composite_channel ^= 1;
    if (!record.first) return 0.0f;
    const float source = engine.deemphasized_output ? record.deemphasized : record.processed;
    const float out = source * engine.MainPosA;
    const float magnitude = std::fabs(out);
    if (magnitude > engine.output_peak[channel]) engine.output_peak[channel] = magnitude;
    return out;
}
