// Four floats side by side, for per-sample loops that run several bands or
// channels at once. Each operation is the scalar one in every lane, rounded
// the same way (no fused multiply-add, no reordering), so a lane ends bit for
// bit where the scalar code would: `min` and `max` keep std::min's and
// std::max's operand choice, `abs` and `copysign` work on the sign bit as
// std::fabs and std::copysign do. The compiler's generic vectors map to SSE
// on x86-64 and to plain code elsewhere.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace f4 {

using Float4 = float __attribute__((vector_size(16)));
using Mask4 = int32_t __attribute__((vector_size(16)));

inline Float4 load(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }
inline Float4 splat(float x) { return Float4{x, x, x, x}; }

// A lane-wise choice: `yes` where the mask is set, else `no`.
inline Float4 select(Mask4 m, Float4 yes, Float4 no) { return m ? yes : no; }
// std::min(a, b): b where b < a, else a. std::max(a, b): b where a < b, else a.
inline Float4 min(Float4 a, Float4 b) { return select(b < a, b, a); }
inline Float4 max(Float4 a, Float4 b) { return select(a < b, b, a); }

// Pairs of lanes from two vectors: {a2, a3, b0, b1} (the lanes two places
// on), {a0, a1, b0, b1} and {a2, a3, b2, b3}.
inline Float4 middle_pairs(Float4 a, Float4 b) { return __builtin_shufflevector(a, b, 2, 3, 4, 5); }
inline Float4 low_pairs(Float4 a, Float4 b) { return __builtin_shufflevector(a, b, 0, 1, 4, 5); }
inline Float4 high_pairs(Float4 a, Float4 b) { return __builtin_shufflevector(a, b, 2, 3, 6, 7); }

// Whether any lane of the mask is set.
inline bool any(Mask4 m) { return std::bit_cast<unsigned __int128>(m) != 0; }

inline Float4 abs(Float4 x) { return std::bit_cast<Float4>(std::bit_cast<Mask4>(x) & 0x7fffffff); }
// The magnitude of `magnitude` with the sign of `sign`.
inline Float4 copysign(Float4 magnitude, Float4 sign) {
    return std::bit_cast<Float4>((std::bit_cast<Mask4>(magnitude) & 0x7fffffff) |
                                 (std::bit_cast<Mask4>(sign) & static_cast<int32_t>(0x80000000u)));
}

}  // namespace f4
