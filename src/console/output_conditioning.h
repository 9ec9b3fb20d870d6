// Turns one engine output sample into a 16-bit output sample: dither from a
// 15-bit random draw, clamp to the 16-bit range, round half to even.
#pragma once

#include <cstdint>

namespace console {

namespace conditioning_detail {

// 1.5 x 2^23: a float in [-32768, 32767] added to it lands in [2^23, 2^24),
// where the spacing of floats is exactly 1, so the sum is rounded to an
// integer in the current rounding mode (ties to even by default: the
// constant is even, so the parity is the value's own); subtracting it again
// is exact. The same result as nearbyint, without a library call per sample.
constexpr float round_shift = 12582912.0f;

inline std::int16_t to_16_bit(double y) {
    float f = static_cast<float>(y);
    // A NaN would make the conversion undefined; silence is the safe value.
    if (f != f) return 0;
    if (f < -32768.0f) f = -32768.0f;
    if (f > 32767.0f) f = 32767.0f;
    return static_cast<std::int16_t>((f + round_shift) - round_shift);
}

}  // namespace conditioning_detail

// The main loop's form: x + (u / 65536 - 0.5) * 0.95, u a draw from 0 to
// 32767. The added offset lies in [-0.475, 0).
inline std::int16_t condition_sample(float x, int u) {
    return conditioning_detail::to_16_bit(static_cast<double>(x) + (u / 65536.0 - 0.5) * 0.95);
}

// condition_sample for a block, in a branch-free form the compiler
// vectorises: the same double arithmetic, clamps and rounding; a NaN gives 0.
// Two passes (dither and clamp, then round) because the compiler vectorises
// each but not the two in one loop. `values` is overwritten.
inline void condition_samples(float* values, const int* u, std::int16_t* out, int count) {
    using conditioning_detail::round_shift;
    for (int i = 0; i < count; ++i) {
        float f = static_cast<float>(static_cast<double>(values[i]) + (u[i] / 65536.0 - 0.5) * 0.95);
        f = f == f ? f : 0.0f;
        f = f >= -32768.0f ? f : -32768.0f;
        f = f > 32767.0f ? 32767.0f : f;
        values[i] = f;
    }
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(static_cast<int>((values[i] + round_shift) - round_shift));
}

// The tail's form: (x - 0.5) + u / 65536, an offset in [-0.5, 0).
inline std::int16_t condition_tail_sample(float x, int u) {
    return conditioning_detail::to_16_bit((static_cast<double>(x) - 0.5) + u / 65536.0);
}

}  // namespace console
