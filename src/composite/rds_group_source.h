// The source of the RDS data bits: owns the three channels (PS, RadioText,
// clock time) with the station fields, the PS and RadioText schedule texts
// and their schedules. Whenever its group of 104 bits is out it chooses the
// next group (PS and RadioText in a ratio that favours a new PS frame, clock
// time in second 0 of every minute), builds it and hands out its bits, most
// significant first.
#pragma once

#include <cstdint>
#include <string>

#include "composite/rds_channel.h"
#include "composite/rds_clock.h"
#include "composite/rds_schedule.h"
#include "composite/rds_text.h"

class RdsGroupSource {
public:
    static constexpr int kinds = 3;  // PS, RadioText, clock time
    static constexpr int text_buffer_size = 8192;
    static constexpr int blocks_per_group = 4;
    static constexpr int bits_per_block = 26;

    RdsGroupSource();
    RdsGroupSource(const RdsGroupSource&) = delete;
    RdsGroupSource& operator=(const RdsGroupSource&) = delete;

    // The next bit of the stream into `bit`; false (with `bit` 0) when no
    // group could be built, which happens only when a freshly loaded item
    // yields no frame.
    bool next_bit(int32_t& bit);
    // The next bit of the group being sent; false when all of it is out.
    bool take_buffered_bit(int32_t& bit);

    // The schedule text of `kind` (0 PS, 1 RadioText) into `out`, which holds
    // text_buffer_size bytes: at most 8191 characters, always terminated.
    // False with an empty text for any other kind.
    bool get_text(int kind, char* out) const;
    // Replaces the schedule text of `kind` (0 PS, 1 RadioText). A RadioText
    // replaced while its last single-frame item is on air restarts at that
    // frame's next boundary.
    bool set_text(int kind, const char* text);
    const std::string& text(int kind) const { return texts[kind].source; }

    // The clock of the group choice, the clock-time group and the time
    // escapes; the system clock unless a test or tool sets its own (which
    // must outlive the source).
    const RdsClock* clock = &RdsClock::system();

    // The clock-time slot has no schedule.
    RdsSchedule schedules[2] = {RdsSchedule(8, ' '), RdsSchedule(64, '\r')};
    int32_t group_count = 0;
    RdsChannel channels[kinds];
    RdsText texts[kinds];
    uint8_t restart_pending[kinds] = {};
    uint8_t clock_time_on = 1;
    uint8_t radiotext_on = 1;
    uint32_t group_buffer[blocks_per_group] = {};
    int32_t buffer_block = 9999;   // 4 or more: empty
    int32_t buffer_bit = 0;
    int32_t rt_ratio_count = 0;
    int32_t last_ct_minute = -1;

private:
    int choose_kind();
    // Builds a group of `kind` into the buffer; when the frame is used up,
    // moves to the next frame. False when the item has ended.
    bool build_or_advance(RdsChannel& channel);
    // Parses the next item of `kind` (from the top when the text is used
    // up) and splits it into the kind's schedule.
    void load_next_item(int kind);
    RdsText::Item item_;  // reused between items
};
