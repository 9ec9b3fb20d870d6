// The source of the RDS data bits: owns the three channels (PS, RadioText,
// clock time) with the station fields, the PS and RadioText schedule texts
// and their schedules. Group building is not built yet: the settings and
// texts are kept.
#pragma once

#include <cstdint>
#include <string>

#include "composite/rds_channel.h"
#include "composite/rds_schedule.h"
#include "composite/rds_text.h"

class RdsGroupSource {
public:
    static constexpr int kinds = 3;  // PS, RadioText, clock time
    static constexpr int text_buffer_size = 8192;

    RdsGroupSource();
    RdsGroupSource(const RdsGroupSource&) = delete;
    RdsGroupSource& operator=(const RdsGroupSource&) = delete;

    // The schedule text of `kind` (0 PS, 1 RadioText) into `out`, which holds
    // text_buffer_size bytes: at most 8191 characters, always terminated.
    // False with an empty text for any other kind.
    bool get_text(int kind, char* out) const;
    // Replaces the schedule text of `kind` (0 PS, 1 RadioText). A RadioText
    // replaced while its last single-frame item is on air restarts at that
    // frame's next boundary.
    bool set_text(int kind, const char* text);
    const std::string& text(int kind) const { return texts[kind].source; }

    // The clock-time slot has no schedule.
    RdsSchedule schedules[2] = {RdsSchedule(8, ' '), RdsSchedule(64, '\r')};
    int32_t group_count = 0;
    RdsChannel channels[kinds];
    RdsText texts[kinds];
    uint8_t restart_pending[kinds] = {};
    uint8_t clock_time_on = 1;
    uint8_t radiotext_on = 1;
    uint32_t group_buffer[4] = {};
    int32_t buffer_block = 9999;   // 4 or more: empty
    int32_t buffer_bit = 0;
    int32_t rt_ratio_count = 0;
    int32_t last_ct_minute = -1;
};
