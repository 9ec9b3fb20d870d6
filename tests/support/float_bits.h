// A float's bit pattern, for tests that hold two forms of a computation to
// the bit (a NaN's payload and a zero's sign included).
#pragma once

#include <bit>
#include <cstdint>

inline uint32_t float_bits(float x) { return std::bit_cast<uint32_t>(x); }
