// The output-stream record: five entries of which the processor uses the
// rate, the active byte and the two bytes that could raise the composite
// rate (nothing in the console program sets them).
#pragma once

#include <cstdint>

struct StreamFormat {
    static constexpr int entries = 5;

    int entry_rate[entries] = {44100, 44100, 44100, 44100, 44100};
    uint8_t entry_active[entries] = {1, 1, 1, 1, 1};
    uint8_t raise_composite_rate[entries] = {};
    uint8_t keep_base_rate[entries] = {};
    float meter_scale = 0.707f;  // scale of two composite-level display traces

    // Rate 44100, active and no rate veto for every entry.
    void reset() {
        for (int i = 0; i < entries; ++i) {
            entry_rate[i] = 44100;
            entry_active[i] = 1;
            keep_base_rate[i] = 0;
        }
    }
};
