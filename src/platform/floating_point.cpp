#include "platform/floating_point.h"

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint32_t flush_to_zero_bit = 0x8000;
constexpr std::uint32_t denormals_are_zero_bit = 0x0040;

// The control register bits the processor accepts, from the FXSAVE image:
// setting a bit outside them faults. A zero mask means the default 0xFFBF,
// which lacks denormals-are-zero.
std::uint32_t control_register_mask() {
    alignas(16) unsigned char area[512] = {};
    __asm__ __volatile__("fxsave %0" : "=m"(area));
    std::uint32_t mask;
    std::memcpy(&mask, area + 28, sizeof mask);
    return mask == 0 ? 0xFFBFu : mask;
}

}  // namespace

bool set_flush_denormals_to_zero() {
    std::uint32_t bits = flush_to_zero_bit;
    const bool daz = (control_register_mask() & denormals_are_zero_bit) != 0;
    if (daz) bits |= denormals_are_zero_bit;
    _mm_setcsr(_mm_getcsr() | bits);
    return daz;
}

}  // namespace platform
