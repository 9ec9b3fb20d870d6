// One RDS schedule text (PS or RadioText): the source as last set and the
// working copy being parsed item by item. Item parsing is not built yet.
#pragma once

#include <cstdint>
#include <string>

class RdsText {
public:
    RdsText();

    // A fresh working copy of the source, parsed from its start.
    void restart();
    // Replaces the source (an absent or empty text is kept as one blank). The
    // working copy restarts only when nothing has been parsed since the last
    // restart (or never was); otherwise the new source waits for the next one.
    void set_source(const char* text);

    std::string source = " ";  // never empty
    uint8_t single_item = 0;
    std::string working;
    int32_t position = 0;
    uint8_t never_set = 1;
    uint8_t ended_at_slash = 0;
};
