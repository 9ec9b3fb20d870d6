// The frames of one RDS text kind: fixed-width frame texts with their
// minimum transmissions and display times. Filling it from a parsed item is
// not built yet: a schedule holds no frames.
#pragma once

#include <cstdint>
#include <string>

class RdsSchedule {
public:
    // Frames `width` characters wide, padded with `pad` (8 and blanks for PS,
    // 64 and carriage returns for RadioText).
    RdsSchedule(int32_t width_, char pad_) : width(width_), pad(pad_) {}

    int32_t width;
    char pad;
    int32_t frame_count = 0;
    std::string frames;  // frame_count frames of `width` characters
};
