// A frequency curve setting: 256 points at 10 x 2400^(i/256) Hz, written
// whole whenever the curve changes; the change counter tells its users to
// rebuild what they derive from it.
#pragma once

#include <cstdint>

struct CurveRecord {
    static constexpr int points = 256;
    float values[points] = {};
    int32_t spare = 0;
    int32_t change_counter = 0;
    uint8_t flag = 0;
};
