// Turns one engine output sample into a 16-bit output sample: dither from a
// 15-bit random draw, clamp to the 16-bit range, round half to even.
#pragma once

#include <cstdint>

namespace console {

// The main loop's form: x + (u / 65536 - 0.5) * 0.95, u a draw from 0 to
// 32767. The added offset lies in [-0.475, 0).
std::int16_t condition_sample(float x, int u);

// The tail's form: (x - 0.5) + u / 65536, an offset in [-0.5, 0).
std::int16_t condition_tail_sample(float x, int u);

}  // namespace console
