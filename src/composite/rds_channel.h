// One RDS channel: the station fields every group of its kind carries, its
// place in the schedule of text frames, the alternative-frequency list, the
// RadioText A/B flag and the printed clock time. The group source keeps
// three: PS (kind 0, groups 0A), RadioText (kind 1, groups 2A) and clock time
// (kind 2, groups 4A). Every group is four 26-bit blocks: 16 information
// bits, then a 10-bit checkword with the block's offset word added.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

class RdsClock;
class RdsSchedule;

// The four offset words, added to the checkwords of blocks A, B, C and D.
enum class RdsBlock : int { a = 0, b = 1, c = 2, d = 3 };

// The 26-bit block of a 16-bit information word at position `block`.
uint32_t rds_block_word(uint16_t info, RdsBlock block);
// The 10-bit checkword of a 16-bit information word (before the offset).
uint32_t rds_checkword(uint16_t info);
// The RDS character code of a Windows-1252 character.
uint8_t rds_code_of_cp1252(uint8_t c);
// The Windows-1252 character shown for an RDS code, 0 for none.
extern const std::array<uint8_t, 256> rds_char_table;

class RdsChannel {
public:
    static constexpr int af_entries = 25;
    static constexpr int af_code_capacity = 52;
    enum Kind : int32_t { ps = 0, radiotext = 1, clock_time = 2 };

    RdsChannel(int32_t kind, RdsSchedule* schedule, int32_t* group_counter);

    // Builds the next group of the channel's kind into `blocks` (A, B, C,
    // D) and counts it. False, with nothing written or counted, when a PS or
    // RadioText frame has no characters left; a clock-time channel always
    // builds, reading `clock`.
    bool build_group(uint32_t blocks[4], const RdsClock& clock);
    // Moves on after a frame was sent completely: true when there is a
    // frame to send (the same one again until its minimums are met, or the
    // next one), false at the end of the item.
    bool advance_frame();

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

private:
    std::string_view current_frame() const;
    // Notes a changed frame text; false when the frame is used up.
    bool frame_has_characters(std::string_view frame);
    uint8_t frame_char(std::string_view frame, int32_t at) const;
    uint16_t block_b(int group_type) const;
    void rebuild_af_list();
    void build_ps(uint32_t blocks[4], std::string_view frame);
    void build_radiotext(uint32_t blocks[4], std::string_view frame);
    void build_clock_time(uint32_t blocks[4], const RdsClock& clock);
    void count_group();
};
