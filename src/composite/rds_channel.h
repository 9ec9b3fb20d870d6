// One RDS channel: the station fields every group of its kind carries, its
// place in the schedule of text frames and the alternative-frequency list.
// The group source keeps three: PS (0), RadioText (1) and clock time (2).
// Group building is not built yet: the channel holds its fields.
#pragma once

#include <cstdint>

class RdsSchedule;

class RdsChannel {
public:
    static constexpr int af_entries = 25;
    static constexpr int af_code_capacity = 52;

    RdsChannel(int32_t kind, RdsSchedule* schedule, int32_t* group_counter);

    char clock_text[64] = {};
    uint8_t clock_text_updated = 0;
    int32_t frame_passes = 0;
    // Station fields; the encoder's reset gives their defaults.
    int32_t pi = 0xFFFF;
    uint8_t tp = 0;
    uint8_t ta = 0;
    int32_t pty = 0;
    // Alternative frequencies: 0 empty, 1..204 FM 87.6..107.9 MHz, above 204
    // the LF/MF code value - 204.
    int32_t af[af_entries] = {};
    uint8_t di_stereo = 0;
    uint8_t music = 1;
    uint8_t di_artificial_head = 0;
    uint8_t di_compressed = 1;
    uint8_t di_dynamic_pty = 0;
    uint8_t cp1252_input = 1;
    int32_t* group_counter;
    RdsSchedule* schedule;
    int32_t kind;
    int32_t frame_index = -1;
    int32_t char_pos = 99999;      // past the end of any frame
    char last_frame_text[129] = {};
    int32_t frame_start_count = 0;
    uint8_t frame_changed = 0;
    int32_t rt_ab_flag = 1;
    int32_t af_index = 0;
    int32_t af_codes[af_code_capacity] = {};
    int32_t af_code_count = 0;
    char last_rt_text[65] = {};
};
