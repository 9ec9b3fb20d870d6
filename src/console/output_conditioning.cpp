#include "console/output_conditioning.h"

#include <cmath>

namespace console {

namespace {

std::int16_t to_16_bit(double y) {
    float f = static_cast<float>(y);
    // A NaN would make the conversion undefined; silence is the safe value.
    if (std::isnan(f)) return 0;
    if (f < -32768.0f) f = -32768.0f;
    if (f > 32767.0f) f = 32767.0f;
    // Nearest integer, ties to even (the default rounding mode).
    return static_cast<std::int16_t>(std::nearbyint(f));
}

}  // namespace

std::int16_t condition_sample(float x, int u) {
    return to_16_bit(static_cast<double>(x) + (u / 65536.0 - 0.5) * 0.95);
}

std::int16_t condition_tail_sample(float x, int u) {
    return to_16_bit((static_cast<double>(x) - 0.5) + u / 65536.0);
}

}  // namespace console
