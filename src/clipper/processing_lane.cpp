#include "clipper/processing_lane.h"

#include <cstring>

ProcessingLane::ProcessingLane(const BusBuffer& bus) { attach_bus(bus); }

void ProcessingLane::process(float*, const float* in, const float*, float* out, uint8_t, int frames) {
    if (in && out && in != out && frames > 0) std::memmove(out, in, sizeof(float) * frames);
}
