// The scale of the clipper's rows: samples are floats in 16-bit units.
#pragma once

namespace clip_scale {

inline constexpr float full_scale = 32768.0f;  // 2^15: full scale of a 16-bit sample

}  // namespace clip_scale
