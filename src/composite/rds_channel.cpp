#include "composite/rds_channel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "composite/rds_clock.h"
#include "composite/rds_schedule.h"

namespace {

// Entry i is x^(10+i) mod g(x), g(x) = x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1:
// the checkword contribution of information bit i.
constexpr uint32_t checkword_table[16] = {
    0x1B9, 0x372, 0x35D, 0x303, 0x3BF, 0x2C7, 0x037, 0x06E, 0x0DC, 0x1B8, 0x370, 0x359, 0x30B, 0x3AF, 0x2E7, 0x077,
};
constexpr uint32_t offset_words[4] = {0x0FC, 0x198, 0x168, 0x1B4};  // A, B, C, D

constexpr int group_type_0a = 0;
constexpr int group_type_2a = 2;
constexpr int group_type_4a = 4;
constexpr int ps_chars_per_group = 2;
constexpr int rt_chars_per_group = 4;
constexpr int32_t past_any_frame = 10004;
constexpr uint8_t carriage_return = 13;
// AF codes: the header counts the frequencies, 250 announces an LF/MF code,
// 205 fills the list to an even length.
constexpr int32_t af_header_base = 224;
constexpr int32_t af_lf_mf_follows = 250;
constexpr int32_t af_filler = 205;
constexpr int32_t af_highest_fm = 204;
// Seconds per group: 104 bits at 1187.5 bit/s.
constexpr float group_seconds = 0.087578945f;
// Modified Julian Day of 1900-03-01 minus the day count of the formula's
// March-based year: MJD = 14956 + day + int(years x 365.25) + int(months x 30.6001).
constexpr int mjd_base = 14956;
// Half hours, in seconds, and half of one for rounding.
constexpr int64_t half_hour = 1800;
constexpr int64_t quarter_hour = 900;

// Windows-1252 character to RDS code: the code itself when it shows the same
// character, else the lowest code that shows it, else the character as is.
std::array<uint8_t, 256> make_cp1252_to_rds() {
    std::array<uint8_t, 256> to_rds{};
    for (int c = 0; c < 256; ++c) {
        to_rds[c] = static_cast<uint8_t>(c);
        if (rds_char_table[c] == c) continue;
        for (int i = 0; i < 256; ++i)
            if (rds_char_table[i] == c) {
                to_rds[c] = static_cast<uint8_t>(i);
                break;
            }
    }
    return to_rds;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// clang-format off
const std::array<uint8_t, 256> rds_char_table = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0xA4, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x2D, 0x5F,
    0x7C, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0xAF, 0x7F,
    0xE1, 0xE0, 0xE9, 0xE8, 0xED, 0xEC, 0xF3, 0xF2, 0xFA, 0xF9, 0xD1, 0xC7, 0x00, 0xDF, 0x00, 0x00,
    0xE2, 0xE4, 0xEA, 0xEB, 0xEE, 0xEF, 0xF4, 0xF6, 0xFB, 0xFC, 0xF1, 0xE7, 0x00, 0x00, 0xA1, 0x00,
    0x00, 0x00, 0xA9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA3, 0x24, 0x00, 0x00, 0x00, 0x00,
    0xBA, 0xB9, 0xB2, 0xB3, 0xB1, 0x00, 0x00, 0x00, 0xB5, 0xBF, 0xF7, 0xBA, 0xBC, 0xBD, 0xBE, 0xA7,
    0xC1, 0xC0, 0xC9, 0xC8, 0xCD, 0xCC, 0xD3, 0xD2, 0xDA, 0xD9, 0x00, 0x00, 0x8A, 0x8E, 0xD0, 0x00,
    0xC2, 0xC4, 0xCA, 0xCB, 0xCE, 0xCF, 0xD4, 0xD6, 0xDB, 0xDC, 0x00, 0x00, 0x9A, 0x9E, 0xF0, 0x00,
    0xC3, 0xC5, 0xC6, 0x8C, 0x00, 0x00, 0xD5, 0xD8, 0xDE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xE3, 0xE5, 0xE6, 0x9C, 0x00, 0x00, 0xF5, 0xF8, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// clang-format on

uint32_t rds_checkword(uint16_t info) {
    uint32_t c = 0;
    for (int i = 0; i < 16; ++i)
        if (info & (1u << i)) c ^= checkword_table[i];
    return c;
}

uint32_t rds_block_word(uint16_t info, RdsBlock block) {
    return (static_cast<uint32_t>(info) << 10) ^ rds_checkword(info) ^ offset_words[static_cast<int>(block)];
}

uint8_t rds_code_of_cp1252(uint8_t c) {
    static const std::array<uint8_t, 256> to_rds = make_cp1252_to_rds();
    return to_rds[c];
}

RdsChannel::RdsChannel(int32_t kind_, RdsSchedule* schedule_, int32_t* group_counter_)
    : group_counter(group_counter_), schedule(schedule_), kind(kind_) {}

std::string_view RdsChannel::current_frame() const {
    return schedule ? schedule->frame(frame_index) : std::string_view();
}

bool RdsChannel::frame_has_characters(std::string_view frame) {
    const size_t n = std::min<size_t>(static_cast<size_t>(schedule->width), sizeof last_frame_text - 1);
    char seen[sizeof last_frame_text] = {};
    if (!frame.empty()) std::memcpy(seen, frame.data(), std::min(n, frame.size()));
    if (std::strncmp(seen, last_frame_text, n) != 0) {
        std::memcpy(last_frame_text, seen, sizeof last_frame_text);
        last_frame_text[n] = '\0';
        frame_passes = 0;
        frame_changed = 1;
    }
    return char_pos >= 0 && char_pos < schedule->width;
}

uint8_t RdsChannel::frame_char(std::string_view frame, int32_t at) const {
    const uint8_t c = at >= 0 && static_cast<size_t>(at) < frame.size() ? static_cast<uint8_t>(frame[at]) : 0;
    return cp1252_input ? rds_code_of_cp1252(c) : c;
}

uint16_t RdsChannel::block_b(int group_type) const {
    // Group type, version A (bit 11 clear), TP, PTY (masked: a larger code
    // would run into TP and the group type).
    return static_cast<uint16_t>((group_type << 12) | ((tp ? 1 : 0) << 10) | ((pty & 0x1F) << 5));
}

void RdsChannel::count_group() {
    // Wraps after 2^32 groups; its users take differences.
    *group_counter = static_cast<int32_t>(static_cast<uint32_t>(*group_counter) + 1u);
}

bool RdsChannel::build_group(uint32_t blocks[4], const RdsClock& clock) {
    if (kind == clock_time) {
        build_clock_time(blocks, clock);
    } else {
        if (!schedule) return false;
        const std::string_view frame = current_frame();
        if (!frame_has_characters(frame)) return false;
        if (kind == ps) build_ps(blocks, frame);
        else build_radiotext(blocks, frame);
    }
    blocks[0] = rds_block_word(static_cast<uint16_t>(pi), RdsBlock::a);
    count_group();
    return true;
}

void RdsChannel::rebuild_af_list() {
    int32_t frequencies = 0;
    af_code_count = 1;
    for (int32_t v : af) {
        if (v == 0) continue;
        ++frequencies;
        if (v <= af_highest_fm) {
            af_codes[af_code_count++] = v;
        } else {
            af_codes[af_code_count++] = af_lf_mf_follows;
            af_codes[af_code_count++] = v - af_highest_fm;
        }
    }
    af_codes[0] = af_header_base + frequencies;
    if (af_code_count % 2 != 0) af_codes[af_code_count++] = af_filler;
}

void RdsChannel::build_ps(uint32_t blocks[4], std::string_view frame) {
    const uint8_t c1 = frame_char(frame, char_pos), c2 = frame_char(frame, char_pos + 1);
    if (af_index == 0) rebuild_af_list();
    const int32_t segment = char_pos / ps_chars_per_group;
    const uint8_t di_bits[4] = {di_dynamic_pty, di_compressed, di_artificial_head, di_stereo};
    const uint16_t b = static_cast<uint16_t>(block_b(group_type_0a) | ((ta ? 1 : 0) << 4) | ((music ? 1 : 0) << 3) |
                                             ((di_bits[segment & 3] ? 1 : 0) << 2) | (segment & 3));
    const uint16_t c = static_cast<uint16_t>(((af_codes[af_index] & 0xFF) << 8) | (af_codes[af_index + 1] & 0xFF));
    blocks[1] = rds_block_word(b, RdsBlock::b);
    blocks[2] = rds_block_word(c, RdsBlock::c);
    blocks[3] = rds_block_word(static_cast<uint16_t>((c1 << 8) | c2), RdsBlock::d);
    af_index += 2;
    if (af_index >= af_code_count) af_index = 0;
    char_pos += ps_chars_per_group;
}

void RdsChannel::build_radiotext(uint32_t blocks[4], std::string_view frame) {
    uint8_t c[rt_chars_per_group];
    bool ends_frame = false;
    for (int k = 0; k < rt_chars_per_group; ++k) {
        const uint8_t raw = char_pos + k < static_cast<int32_t>(frame.size()) ? static_cast<uint8_t>(frame[char_pos + k]) : 0;
        ends_frame = ends_frame || raw == carriage_return;
        c[k] = frame_char(frame, char_pos + k);
        // The end mark itself never goes on air.
        if (c[k] == carriage_return) c[k] = ' ';
    }
    if (char_pos == 0) {
        const size_t n = sizeof last_rt_text - 1;
        char started[sizeof last_rt_text] = {};
        if (!frame.empty()) std::memcpy(started, frame.data(), std::min(n, frame.size()));
        if (std::strncmp(started, last_rt_text, n) != 0) {
            std::memcpy(last_rt_text, started, sizeof last_rt_text);
            rt_ab_flag = 1 - rt_ab_flag;
        }
    }
    const int32_t segment = char_pos / rt_chars_per_group;
    const uint16_t b = static_cast<uint16_t>(block_b(group_type_2a) | ((rt_ab_flag & 1) << 4) | (segment & 0xF));
    blocks[1] = rds_block_word(b, RdsBlock::b);
    blocks[2] = rds_block_word(static_cast<uint16_t>((c[0] << 8) | c[1]), RdsBlock::c);
    blocks[3] = rds_block_word(static_cast<uint16_t>((c[2] << 8) | c[3]), RdsBlock::d);
    char_pos = ends_frame ? past_any_frame : char_pos + rt_chars_per_group;
}

void RdsChannel::build_clock_time(uint32_t blocks[4], const RdsClock& clock) {
    const int64_t t = clock.now();
    std::tm utc{};
    if (!clock.utc_time(t, utc)) utc = std::tm{};
    const int year = utc.tm_year + 1900, month = utc.tm_mon + 1, day = utc.tm_mday;
    const int hour = utc.tm_hour, minute = utc.tm_min;
    // The UTC fields read as local time: the daylight flag stays 0, so
    // during daylight saving time the offset is the zone's standard one.
    const int64_t utc_as_local = clock.local_to_seconds(utc);
    std::tm local{};
    if (!clock.local_time(t, local)) local = std::tm{};
    const int64_t local_seconds = clock.local_to_seconds(local);
    const int64_t offset = floor_div(local_seconds - utc_as_local + quarter_hour, half_hour);

    const int leap = month == 1 || month == 2 ? 1 : 0;
    const int64_t mjd = mjd_base + day + static_cast<int64_t>((year - 1900 - leap) * 365.25) +
                        static_cast<int64_t>((month + 1 + 12 * leap) * 30.6001);
    const uint32_t size = static_cast<uint32_t>(offset < 0 ? -offset : offset);
    const uint16_t b = static_cast<uint16_t>(block_b(group_type_4a) | ((mjd >> 15) & 0x3));
    const uint16_t c = static_cast<uint16_t>(((mjd & 0x7FFF) << 1) | ((hour >> 4) & 1));
    const uint16_t d = static_cast<uint16_t>(((hour & 0xF) << 12) | ((minute & 0x3F) << 6) |
                                             ((offset < 0 ? 1 : 0) << 5) | (size & 0x1F));
    blocks[1] = rds_block_word(b, RdsBlock::b);
    blocks[2] = rds_block_word(c, RdsBlock::c);
    blocks[3] = rds_block_word(d, RdsBlock::d);
    std::snprintf(clock_text, sizeof clock_text, "%4d/%02d/%02d  %2d:%02d %s %02d:%02d", year, month, day, hour,
                  minute, offset < 0 ? "-" : "+", static_cast<int>(size / 2), static_cast<int>(30 * (size % 2)));
    clock_text_updated = 1;
}

bool RdsChannel::advance_frame() {
    const int32_t now = *group_counter;
    char_pos = 0;
    ++frame_passes;
    if (schedule && frame_index >= 0 && frame_index < schedule->frame_count &&
        static_cast<size_t>(frame_index) < schedule->seconds.size()) {
        const size_t i = static_cast<size_t>(frame_index);
        if (frame_passes < schedule->transmissions[i]) return true;
        const int32_t since = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(frame_start_count));
        const float elapsed = static_cast<float>(static_cast<int64_t>(std::max(since, 0)) + 1);
        if (elapsed * group_seconds < schedule->seconds[i]) return true;
    }
    frame_start_count = now;
    if (schedule && frame_index + 1 < schedule->frame_count) {
        ++frame_index;
        return true;
    }
    frame_index = 0;
    return false;
}
