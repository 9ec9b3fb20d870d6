// The processor's random numbers: a 15-bit linear congruential generator
// (results 0 to 32767), seeded once from the clock when an engine is built.
// It feeds the dither, the input's anti-denormal offset and the multiband
// gain engine; tests seed it to get repeatable runs.
#pragma once

#include <cstdint>

class Random15 {
public:
    static constexpr int max_value = 32767;

    explicit Random15(uint32_t seed = 1) : state_(seed) {}
    void seed(uint32_t seed) { state_ = seed; }
    // The next value, 0 to 32767.
    int next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7fffu);
    }

private:
    uint32_t state_;
};
