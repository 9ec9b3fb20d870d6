// The source of the RDS data bits: holds the PS and RadioText schedule texts
// and the station fields of its three channels. Group building is not built
// yet: the texts are only kept.
#pragma once

#include <cstdint>
#include <string>

class RdsGroupSource {
public:
    static constexpr int kinds = 3;  // PS, RadioText, clock time

    // Replaces the schedule text of `kind` (0 PS, 1 RadioText).
    void set_text(int kind, const char* text);
    const std::string& text(int kind) const { return texts[kind]; }

    std::string texts[kinds] = {" ", " ", " "};
    uint8_t di_stereo[kinds] = {};
    uint8_t restart_pending[kinds] = {};
    uint8_t clock_time_on = 1;
    uint8_t radiotext_on = 1;
};
