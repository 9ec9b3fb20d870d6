// An RDS receiver's data layer, written from the broadcast standard alone:
// block synchronisation on a bit stream with the (26,16) shortened cyclic
// code, generator polynomial g(x) = x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1,
// and the offset words A, B, C, C', D; then the fields of groups 0A (PS, AF,
// TA, music/speech, DI), 2A (RadioText with its A/B flag) and 4A (clock time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rds_decoder {

constexpr uint32_t generator = 0x5B9;  // bits 10, 8, 7, 5, 4, 3 and 0
enum Offset { offset_a, offset_b, offset_c, offset_c_prime, offset_d, offset_none };
constexpr uint32_t offset_words[5] = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};

// The 10-bit checkword of a 16-bit information word: the remainder of
// info(x) * x^10 divided by g(x), by long division bit by bit.
inline uint32_t checkword(uint32_t info) {
    uint32_t r = (info & 0xFFFF) << 10;
    for (int bit = 25; bit >= 10; --bit)
        if (r & (1u << bit)) r ^= generator << (bit - 10);
    return r & 0x3FF;
}

// Which offset word a received 26-bit block carries; offset_none when its
// checkword is wrong under every offset.
inline Offset block_offset(uint32_t block) {
    const uint32_t syndrome = (block & 0x3FF) ^ checkword(block >> 10);
    for (int k = 0; k < 5; ++k)
        if (syndrome == offset_words[k]) return static_cast<Offset>(k);
    return offset_none;
}

struct Group {
    uint16_t info[4] = {};
    int type() const { return info[1] >> 12; }
    bool version_b() const { return (info[1] >> 11) & 1; }
    int pi() const { return info[0]; }
    bool tp() const { return (info[1] >> 10) & 1; }
    int pty() const { return (info[1] >> 5) & 0x1F; }
};

struct Stream {
    std::vector<Group> groups;
    size_t sync_bit = 0;      // where the first group starts
    int bad_blocks = 0;       // blocks after synchronisation whose checkword failed
    bool synced = false;
};

// Finds the first bit at which four blocks in a row carry the offsets A, B,
// C, D, then takes one group every 104 bits, checking every block.
inline Stream decode(const std::vector<uint8_t>& bits) {
    Stream s;
    auto block_at = [&](size_t p) {
        uint32_t w = 0;
        for (size_t i = 0; i < 26; ++i) w = (w << 1) | (bits[p + i] & 1u);
        return w;
    };
    for (size_t p = 0; p + 104 <= bits.size() && !s.synced; ++p) {
        if (block_offset(block_at(p)) == offset_a && block_offset(block_at(p + 26)) == offset_b &&
            block_offset(block_at(p + 52)) == offset_c && block_offset(block_at(p + 78)) == offset_d) {
            s.synced = true;
            s.sync_bit = p;
        }
    }
    if (!s.synced) return s;
    const Offset expected[4] = {offset_a, offset_b, offset_c, offset_d};
    for (size_t p = s.sync_bit; p + 104 <= bits.size(); p += 104) {
        Group g;
        for (int k = 0; k < 4; ++k) {
            const uint32_t w = block_at(p + 26 * k);
            if (block_offset(w) != expected[k]) ++s.bad_blocks;
            g.info[k] = static_cast<uint16_t>(w >> 10);
        }
        s.groups.push_back(g);
    }
    return s;
}

// Names shown as PS: every time segment 3 completes a run of segments 0, 1,
// 2, 3 of type 0A groups (other groups between them are passed over), the
// eight characters; a name equal to the one before is not repeated.
inline std::vector<std::string> ps_names(const std::vector<Group>& groups) {
    std::vector<std::string> names;
    std::string ps(8, '?');
    int expected_segment = 0;
    for (const Group& g : groups) {
        if (g.type() != 0 || g.version_b()) continue;
        const int segment = g.info[1] & 3;
        if (segment == 0) expected_segment = 0;
        if (segment != expected_segment) {
            // A segment sent once more keeps the run; any other breaks it.
            if (segment != expected_segment - 1) expected_segment = -1;
            continue;
        }
        ps[2 * segment] = static_cast<char>(g.info[3] >> 8);
        ps[2 * segment + 1] = static_cast<char>(g.info[3] & 0xFF);
        expected_segment = segment + 1;
        if (segment == 3) {
            if (names.empty() || names.back() != ps) names.push_back(ps);
            expected_segment = -1;
        }
    }
    return names;
}

struct RadioText {
    std::string text;  // up to the last segment sent, trailing blanks removed
    int ab = 0;
};

// RadioText messages: the segments from address 0 up to the last one before
// the address starts again at 0 (or the A/B flag changes); consecutive equal
// messages are given once.
inline std::vector<RadioText> radiotexts(const std::vector<Group>& groups) {
    std::vector<RadioText> out;
    std::string text;
    int ab = -1, next_segment = 0;
    auto finish = [&] {
        if (ab < 0 || text.empty()) return;
        std::string t = text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (out.empty() || out.back().text != t || out.back().ab != ab) out.push_back({t, ab});
    };
    for (const Group& g : groups) {
        if (g.type() != 2 || g.version_b()) continue;
        const int segment = g.info[1] & 0xF;
        const int flag = (g.info[1] >> 4) & 1;
        if (segment == 0 || flag != ab) {
            finish();
            text.clear();
            next_segment = 0;
            ab = flag;
        }
        if (segment != next_segment) continue;  // a repeated segment
        for (uint16_t w : {g.info[2], g.info[3]}) {
            text += static_cast<char>(w >> 8);
            text += static_cast<char>(w & 0xFF);
        }
        next_segment = segment + 1;
    }
    finish();
    return out;
}

// Alternative frequencies of method A: the codes of block C of 0A groups in
// order, from the first header code (224 + count) on, one list's length.
inline std::vector<int> af_list(const std::vector<Group>& groups) {
    std::vector<int> codes;
    for (const Group& g : groups)
        if (g.type() == 0 && !g.version_b()) {
            codes.push_back(g.info[2] >> 8);
            codes.push_back(g.info[2] & 0xFF);
        }
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] < 224 || codes[i] > 249) continue;
        const int count = codes[i] - 224;
        std::vector<int> list{codes[i]};
        int frequencies = 0;
        for (size_t j = i + 1; j < codes.size() && frequencies < count; ++j) {
            list.push_back(codes[j]);
            if (codes[j] != 250) ++frequencies;
        }
        if (list.size() % 2 == 1 && i + list.size() < codes.size()) list.push_back(codes[i + list.size()]);
        return list;
    }
    return {};
}

struct ClockTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int offset_half_hours = 0;  // signed
};

// Group 4A: the date from the Modified Julian Day by the standard's
// conversion, UTC hour and minute, local offset in half hours.
inline std::optional<ClockTime> clock_time(const Group& g) {
    if (g.type() != 4 || g.version_b()) return std::nullopt;
    const long mjd = (static_cast<long>(g.info[1] & 3) << 15) | (g.info[2] >> 1);
    ClockTime t;
    const long y1 = static_cast<long>((mjd - 15078.2) / 365.25);
    const long m1 = static_cast<long>((mjd - 14956.1 - static_cast<long>(y1 * 365.25)) / 30.6001);
    t.day = static_cast<int>(mjd - 14956 - static_cast<long>(y1 * 365.25) - static_cast<long>(m1 * 30.6001));
    const int k = (m1 == 14 || m1 == 15) ? 1 : 0;
    t.year = static_cast<int>(1900 + y1 + k);
    t.month = static_cast<int>(m1 - 1 - k * 12);
    t.hour = ((g.info[2] & 1) << 4) | (g.info[3] >> 12);
    t.minute = (g.info[3] >> 6) & 0x3F;
    t.offset_half_hours = ((g.info[3] >> 5) & 1 ? -1 : 1) * (g.info[3] & 0x1F);
    return t;
}

}  // namespace rds_decoder
