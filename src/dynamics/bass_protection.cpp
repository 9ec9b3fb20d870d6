#include "dynamics/bass_protection.h"

#include <cstring>

#include "stage/block_context.h"

BassProtection::BassProtection(const BusBuffer& bus, float*) {
    attach_bus(bus);
    load_defaults();
}

void BassProtection::load_defaults() {
    LdBsPr2S = 0;
    LdBsFilt = 140.0f;
    LdBsShap = 0.0f;
}

void BassProtection::process(BlockContext* context, float*, float* in, float* out) {
    if (context && in && out && in != out && context->frames > 0)
        std::memmove(out, in, sizeof(float) * 2 * context->frames);
}
