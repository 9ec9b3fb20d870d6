// RDS groups 0A, 2A and 4A as a receiver sees them: the checkwords against
// the standard's polynomial, the worked example, the AF lists, the character
// table, the clock time in several zones, and the bit stream of the group
// source decoded by a receiver written from the standard. Also the
// rds_groups tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "composite/rds_channel.h"
#include "composite/rds_clock.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "composite/rds_schedule.h"
#include "rds_decoder.h"
#include "support/audio_files.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"

namespace {

// 2026-12-11 01:50:00 UTC, second 0 of a minute.
constexpr int64_t ct_time = 1796953800;

// A PS channel on one frame of `text`, at character `char_pos`.
struct PsChannel {
    // The channel raises this once for each group it builds; a build_group call that returns false
    // leaves it unchanged, as the worked example checks.
    int32_t count = 0;
    RdsSchedule schedule{8, ' '};
    // Declared after schedule and count, whose addresses it takes, so both are constructed before
    // the channel is.
    RdsChannel channel{RdsChannel::ps, &schedule, &count};
    // Loads a single static frame with 0 seconds and -1 transmissions, and points the channel at
    // it. A PS group carries two characters, so char_pos 2 sends "AB" as segment 1 and char_pos 6
    // sends segment 3.
    explicit PsChannel(const std::string& text, int32_t char_pos = 0) {
        schedule.frames = text;
        schedule.frame_count = 1;
        schedule.frame_kinds = {0};
        schedule.seconds = {0.0f};
        schedule.transmissions = {-1};
        channel.frame_index = 0;
        channel.char_pos = char_pos;
    }
    // Builds one group at the current character position and returns its four 26-bit blocks,
    // checkwords included.
    std::vector<uint32_t> group() {
        uint32_t b[4] = {};
        EXPECT_TRUE(channel.build_group(b, RdsClock::system()));
        return {b[0], b[1], b[2], b[3]};
    }
};

// Drops the 10 checkword bits of each block, leaving the 16-bit information words the decoder's
// fields read.
rds_decoder::Group info_of(const std::vector<uint32_t>& blocks) {
    rds_decoder::Group g;
    for (int k = 0; k < 4; ++k) g.info[k] = static_cast<uint16_t>(blocks[k] >> 10);
    return g;
}

// The bits the group source hands out for `groups` groups.
std::vector<uint8_t> stream_bits(RdsGroupSource& source, int groups) {
    std::vector<uint8_t> bits;
    for (int i = 0; i < groups * 104; ++i) {
        int32_t bit = 0;
        if (source.next_bit(bit)) bits.push_back(static_cast<uint8_t>(bit));
    }
    return bits;
}

// Sync at bit 0 with no bad block means the source starts on a group boundary and each of its
// checkwords holds under the expected offset.
rds_decoder::Stream decoded(RdsGroupSource& source, int groups) {
    const rds_decoder::Stream s = rds_decoder::decode(stream_bits(source, groups));
    EXPECT_TRUE(s.synced);
    EXPECT_EQ(s.sync_bit, 0u);
    EXPECT_EQ(s.bad_blocks, 0);
    return s;
}

}  // namespace

// Covers all 65536 information words. The word given by info % 26 cycles through every bit
// position of the block, so each position gets flipped many times over.
TEST(RdsGroups, CheckwordsFollowThePolynomial) {
    for (uint32_t info = 0; info < 0x10000; ++info) {
        ASSERT_EQ(rds_checkword(static_cast<uint16_t>(info)), rds_decoder::checkword(info)) << info;
        const uint32_t d = rds_block_word(static_cast<uint16_t>(info), RdsBlock::d);
        ASSERT_EQ(rds_decoder::block_offset(d), rds_decoder::offset_d);
        // Any single bit error is seen.
        ASSERT_NE(rds_decoder::block_offset(d ^ (1u << (info % 26))), rds_decoder::offset_d);
    }
}

TEST(RdsGroups, WorkedExampleAndGroup0A) {
    PsChannel ps("XXABXXXX", 2);
    // The expected blocks are the standard's worked example. The PS characters "AB" sit at
    // positions 2 and 3, which makes this segment 1.
    EXPECT_EQ(ps.group(), (std::vector<uint32_t>{0x3FFFC31, 0x000347F, 0x38335E9, 0x10508CA}));
    // Every field of block B in its place.
    PsChannel other("ABCDEFGH", 6);
    RdsChannel& c = other.channel;
    c.pi = 0x1234;
    c.tp = 1;
    c.pty = 10;
    c.ta = 1;
    c.music = 0;
    c.di_stereo = 1;
    const rds_decoder::Group g = info_of(other.group());
    EXPECT_EQ(g.pi(), 0x1234);
    EXPECT_EQ(g.type(), 0);
    EXPECT_FALSE(g.version_b());
    EXPECT_TRUE(g.tp());
    EXPECT_EQ(g.pty(), 10);
    // The low five bits of block B hold TA (0x10), the music/speech flag (0x08, clear for speech),
    // the DI bit of this segment (0x04) and the segment number.
    EXPECT_EQ(g.info[1] & 0x1F, 0x10 | 0x04 | 3) << "TA, speech, stereo DI, segment 3";
    EXPECT_EQ(g.info[3], ('G' << 8) | 'H');
    EXPECT_EQ(other.count, 1);
    uint32_t b[4] = {};
    EXPECT_FALSE(c.build_group(b, RdsClock::system())) << "the frame is used up";
    EXPECT_EQ(other.count, 1);
    // A programme type or AF value beyond its field stays in its field.
    PsChannel stray("ABCDEFGH");
    stray.channel.pty = 0x7F;
    stray.channel.af[0] = -1;
    const rds_decoder::Group s = info_of(stray.group());
    EXPECT_EQ(s.type(), 0);
    EXPECT_FALSE(s.tp());
    EXPECT_EQ(s.pty(), 31);
    EXPECT_EQ(s.info[2], (225 << 8) | 0xFF);
}

TEST(RdsGroups, AlternativeFrequencyLists) {
    struct Case {
        std::vector<int32_t> af;
        std::vector<int> codes;
    };
    std::vector<int> all_mf{249};
    // 25 frequencies above 204: each one is sent as the code 250 followed by the value less 204.
    // Behind the header 249 (224 + 25) and the filler 205, that makes 52 codes in 26 groups.
    for (int i = 0; i < 25; ++i) all_mf.insert(all_mf.end(), {250, 300 + i - 204});
    all_mf.push_back(205);
    // Zero entries are skipped ({0, 5, 0, 204} gives 226, 5, 204). The code 205 fills an odd slot.
    // 220 goes out as 250 followed by 16.
    const Case cases[] = {
        {{}, {224, 205}},
        {{1, 2}, {226, 1, 2, 205}},
        {{220}, {225, 250, 16, 205}},
        {{0, 5, 0, 204}, {226, 5, 204, 205}},
    };
    // Resets char_pos before each group so the single frame is never used up. It collects both
    // code bytes of block C from each group, so n groups give 2n codes.
    auto list_of = [](const std::vector<int32_t>& af, size_t groups) {
        PsChannel ps("ABCDEFGH");
        for (size_t i = 0; i < af.size(); ++i) ps.channel.af[i] = af[i];
        std::vector<int> codes;
        for (size_t k = 0; k < groups; ++k) {
            ps.channel.char_pos = 0;
            const rds_decoder::Group g = info_of(ps.group());
            codes.push_back(g.info[2] >> 8);
            codes.push_back(g.info[2] & 0xFF);
        }
        return codes;
    };
    for (const Case& c : cases) {
        std::vector<int> twice = c.codes;
        twice.insert(twice.end(), c.codes.begin(), c.codes.end());
        // As many groups as the list has codes means the list is sent exactly twice over, which
        // checks that it starts again from the header.
        EXPECT_EQ(list_of(c.af, c.codes.size()), twice) << c.codes[0];
    }
    std::vector<int32_t> mf;
    for (int i = 0; i < 25; ++i) mf.push_back(300 + i);
    EXPECT_EQ(list_of(mf, 26), all_mf);
    EXPECT_EQ(all_mf.size(), 52u);
}

TEST(RdsGroups, CharacterTable) {
    struct Case {
        uint8_t in, sent;
    };
    // Each case pairs an input byte with the byte the PS group sends when cp1252_input is left as
    // constructed. Some bytes go unchanged ('|', '-', 'A', 0x81).
    const Case cases[] = {{'$', 0xAB}, {0xA4, 0x24}, {0xE1, 0x80}, {'|', '|'}, {'-', '-'}, {'A', 'A'}, {0xDF, 0x8D},
                          {0x8A, 0xCC}, {0x81, 0x81}};
    for (const Case& c : cases) {
        PsChannel ps(std::string(1, static_cast<char>(c.in)) + "       ");
        EXPECT_EQ(info_of(ps.group()).info[3] >> 8, c.sent) << int(c.in);
        PsChannel raw(std::string(1, static_cast<char>(c.in)) + "       ");
        // With the flag cleared, every case must send its input byte itself.
        raw.channel.cp1252_input = 0;
        EXPECT_EQ(info_of(raw.group()).info[3] >> 8, c.in) << "without the flag bytes go as they are";
    }
}

TEST(RdsGroups, RadioTextSegmentsAndAbFlag) {
    int32_t count = 0;
    // One RadioText schedule and count are shared by all three loads, so the channel keeps its
    // state, and with it the A/B flag, from one text to the next.
    RdsSchedule s(64, '\r');
    RdsChannel rt(RdsChannel::radiotext, &s, &count);
    auto load = [&](const std::string& text) {
        s.frames = text + std::string(64 - text.size(), '\r');
        s.frame_count = 1;
        s.frame_kinds = {0};
        s.seconds = {0.0f};
        s.transmissions = {-1};
        rt.frame_index = 0;
        rt.char_pos = 0;
    };
    // Collects groups until build_group reports the frame used up.
    auto pass = [&] {
        std::vector<rds_decoder::Group> groups;
        uint32_t b[4];
        while (rt.build_group(b, RdsClock::system())) groups.push_back(info_of({b[0], b[1], b[2], b[3]}));
        return groups;
    };
    load("HELLO");
    // "HELLO" plus carriage returns gives two groups: segment 0 "HELL" and segment 1 "O" followed
    // by three blanks. No groups follow the segment that holds the first carriage return.
    auto groups = pass();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].type(), 2);
    EXPECT_EQ(groups[0].info[2], ('H' << 8) | 'E');
    EXPECT_EQ(groups[1].info[1] & 0xF, 1);
    EXPECT_EQ(groups[1].info[2], ('O' << 8) | ' ') << "the carriage return goes as a blank";
    EXPECT_EQ(groups[1].info[3], (' ' << 8) | ' ');
    EXPECT_EQ(rds_decoder::radiotexts(groups).at(0).ab, 0) << "the first text goes with flag A";
    load("HELLO");
    EXPECT_EQ(rds_decoder::radiotexts(pass()).at(0).ab, 0) << "the same text keeps its flag";
    load(std::string(64, 'x'));
    groups = pass();
    // 64 characters at four per group need 16 segments, 0 to 15. The count then totals 2 + 2 + 16
    // = 20.
    EXPECT_EQ(groups.size(), 16u);
    EXPECT_EQ(rds_decoder::radiotexts(groups).at(0).ab, 1);
    EXPECT_EQ(count, 20);
}

// The clock-time group in several zones. POSIX TZ strings count west
// positive: "CET-1" is one hour east of UTC.
TEST(RdsGroups, ClockTimeInZones) {
    struct Case {
        const char* tz;
        int64_t time;
        int offset;
        const char* text;
    };
    // 2026-07-01 12:34:00 UTC, summer time in central Europe.
    constexpr int64_t summer = 1782909240;
    const Case cases[] = {
        {"CET-1", ct_time, 2, "2026/12/11   1:50 + 01:00"},
        {"UTC0", ct_time, 0, "2026/12/11   1:50 + 00:00"},
        {"EST5", ct_time, -10, "2026/12/11   1:50 - 05:00"},
        {"<-0330>3:30", ct_time, -7, "2026/12/11   1:50 - 03:30"},
        {"<+0545>-5:45", ct_time, 12, "2026/12/11   1:50 + 06:00"},
        // During daylight saving time the standard offset is sent.
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, 2, "2026/07/01  12:34 + 01:00"},
        {"UTC0", 951782400, 0, "2000/02/29   0:00 + 00:00"},
    };
    // Each case sets TZ only for its own iteration. The decoded date and hour are checked against
    // the clock's own UTC breakdown, so only the offset and the displayed text depend on the zone.
    for (const Case& c : cases) {
        ScopedEnv tz("TZ", c.tz);
        FixedRdsClock clock(c.time);
        int32_t count = 0;
        RdsChannel ct(RdsChannel::clock_time, nullptr, &count);
        uint32_t b[4] = {};
        ASSERT_TRUE(ct.build_group(b, clock));
        EXPECT_STREQ(ct.clock_text, c.text) << c.tz;
        EXPECT_EQ(ct.clock_text_updated, 1);
        const auto t = rds_decoder::clock_time(info_of({b[0], b[1], b[2], b[3]}));
        ASSERT_TRUE(t.has_value());
        std::tm utc{};
        ASSERT_TRUE(clock.utc_time(c.time, utc));
        EXPECT_EQ(t->year, utc.tm_year + 1900) << c.tz;
        EXPECT_EQ(t->month, utc.tm_mon + 1) << c.tz;
        EXPECT_EQ(t->day, utc.tm_mday) << c.tz;
        EXPECT_EQ(t->hour, utc.tm_hour) << c.tz;
        EXPECT_EQ(t->minute, utc.tm_min) << c.tz;
        EXPECT_EQ(t->offset_half_hours, c.offset) << c.tz;
    }
    // The worked Modified Julian Day: 2026-12-11 is day 61385.
    ScopedEnv tz("TZ", "UTC0");
    FixedRdsClock clock(ct_time);
    int32_t count = 0;
    RdsChannel ct(RdsChannel::clock_time, nullptr, &count);
    uint32_t b[4] = {};
    ct.build_group(b, clock);
    const rds_decoder::Group g = info_of({b[0], b[1], b[2], b[3]});
    // The day number is 17 bits: its top two bits are the low two bits of block B, and the other
    // 15 bits sit above the hour's top bit in block C.
    EXPECT_EQ(((g.info[1] & 3) << 15) | (g.info[2] >> 1), 61385);
}

// The whole stream, decoded: station fields, static and scrolling PS, two
// RadioTexts with their A/B flags, the AF list and the clock time.
TEST(RdsGroups, StreamDecodesToTheSettings) {
    ScopedEnv tz("TZ", "CET-1");
    FixedRdsClock clock(ct_time);
    RdsEncoder rds;
    RdsGroupSource& source = *rds.group_source;
    source.clock = &clock;
    rds.set_pi(0xD3C2);
    rds.set_pty(10);
    rds.set_tp(1);
    rds.set_ta(1);
    rds.set_af(0, 1);
    rds.set_af(3, 220);
    // Two static PS words, each shown for 1 s, then a backwards-marked scroll of 18 characters.
    // That scroll gives 18 - 8 + 1 = 11 frames.
    rds.set_ps_text("1s:AURI/1s:VOX/<:AURIVOX PROCESSING");
    rds.set_radiotext("1s:First text/1s:Second");
    // 600 groups, enough for the PS cycle to come round again and for a third RadioText.
    const rds_decoder::Stream s = decoded(source, 600);

    for (const rds_decoder::Group& g : s.groups) {
        EXPECT_EQ(g.pi(), 0xD3C2);
        EXPECT_EQ(g.pty(), 10);
        EXPECT_TRUE(g.tp());
        EXPECT_FALSE(g.version_b());
        if (g.type() == 0) {
            EXPECT_TRUE(g.info[1] & 0x10) << "TA";
        }
    }
    // The first group falls in second 0: clock time, once.
    const auto t = rds_decoder::clock_time(s.groups.at(0));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->year, 2026);
    EXPECT_EQ(t->month, 12);
    EXPECT_EQ(t->day, 11);
    EXPECT_EQ(t->hour, 1);
    EXPECT_EQ(t->minute, 50);
    EXPECT_EQ(t->offset_half_hours, 2);
    int clock_groups = 0;
    for (const rds_decoder::Group& g : s.groups) clock_groups += g.type() == 4;
    // Only the first group falls in second 0 of the minute, so it is the only clock-time group
    // among the 600.
    EXPECT_EQ(clock_groups, 1) << "one per minute";

    const std::vector<std::string> scroll = {"AURIVOX ", "URIVOX P", "RIVOX PR", "IVOX PRO", "VOX PROC", "OX PROCE",
                                             "X PROCES", " PROCESS", "PROCESSI", "ROCESSIN", "OCESSING"};
    std::vector<std::string> expected = {"  AURI  ", "  VOX   "};
    expected.insert(expected.end(), scroll.begin(), scroll.end());
    std::vector<std::string> names = rds_decoder::ps_names(s.groups);
    // Two names beyond the first cycle are kept, to show the cycle starting again with the static
    // words.
    ASSERT_GE(names.size(), expected.size() + 2);
    names.resize(expected.size() + 2);
    expected.insert(expected.end(), {"  AURI  ", "  VOX   "});
    EXPECT_EQ(names, expected);

    const auto texts = rds_decoder::radiotexts(s.groups);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "First text");
    EXPECT_EQ(texts[1].text, "Second");
    EXPECT_EQ(texts[2].text, "First text");
    // Each change of text flips the A/B flag, so neighbouring texts differ even when the text
    // returns to the first one.
    EXPECT_NE(texts[0].ab, texts[1].ab);
    EXPECT_NE(texts[1].ab, texts[2].ab);

    // af[0] = 1 and af[3] = 220 with the entries between left empty: the header counts two
    // frequencies, 1 and then 220, sent as 250 and 16.
    EXPECT_EQ(rds_decoder::af_list(s.groups), (std::vector<int>{226, 1, 250, 16}));
}

// Seven PS groups to one RadioText while a PS frame is new, then three to
// one, then one to one; no RadioText when it is off, no clock time when that
// is off.
TEST(RdsGroups, GroupChoice) {
    // At second 30 of the minute no clock-time group is due, so every group is either PS (type 0)
    // or RadioText (type 2).
    FixedRdsClock clock(ct_time + 30);
    RdsEncoder rds;
    RdsGroupSource& source = *rds.group_source;
    source.clock = &clock;
    rds.set_ps_text("10s:STATION");
    rds.set_radiotext("60s:Text");
    const rds_decoder::Stream s = decoded(source, 60);
    std::string types;
    // One digit per group, so the position in the string is the group's index in the stream.
    for (const rds_decoder::Group& g : s.groups) types += static_cast<char>('0' + g.type());
    // Then more RadioText turns as the frame has passed 3 and 6 times (a
    // RadioText turn whose text is used up sends the last group again).
    auto radiotext_turns = [&](size_t from) { return std::count(types.begin() + from, types.begin() + from + 20, '2'); };
    EXPECT_LE(radiotext_turns(0), 3) << types;
    // Groups 40 to 59 come after the PS frame has been sent often enough to shift the mix towards
    // RadioText.
    EXPECT_GE(radiotext_turns(40), 7) << types;

    RdsEncoder quiet;
    quiet.group_source->clock = &clock;
    FixedRdsClock minute_start(ct_time);
    quiet.group_source->clock = &minute_start;
    // With RadioText and clock time both off, even a start at second 0 of a minute yields only
    // type 0 groups.
    quiet.set_radiotext_on(0);
    quiet.set_clock_time(0);
    for (const rds_decoder::Group& g : decoded(*quiet.group_source, 40).groups) EXPECT_EQ(g.type(), 0);
}

TEST(RdsGroups, ClockTimeOncePerMinute) {
    FixedRdsClock clock(ct_time);
    RdsGroupSource source;
    source.clock = &clock;
    // Each call decodes the next 30 groups of the same source. The time stays fixed within a call,
    // so a clock-time group can only come from the second set at that moment.
    auto clock_groups = [&](int groups) {
        int n = 0;
        for (const auto& g : decoded(source, groups).groups) n += g.type() == 4;
        return n;
    };
    EXPECT_EQ(clock_groups(30), 1);
    clock.time += 1;  // second 1: none
    EXPECT_EQ(clock_groups(30), 0);
    clock.time += 59;  // second 0 of the next minute
    EXPECT_EQ(clock_groups(30), 1);
}

// A RadioText replaced while its last single-frame item is on air goes on
// air at that frame's next boundary, not after its 60 s.
TEST(RdsGroups, ReplacedRadioTextRestartsAtTheFrameBoundary) {
    FixedRdsClock clock(ct_time + 30);
    RdsEncoder rds;
    rds.group_source->clock = &clock;
    rds.set_ps_text("PS");
    rds.set_radiotext("60s:Old text");
    stream_bits(*rds.group_source, 50);
    rds.set_radiotext("60s:New text");
    const auto texts = rds_decoder::radiotexts(decoded(*rds.group_source, 60).groups);
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.text == "New text"; }));
}

TEST(RdsGroups, ToolPrintsTheGroups) {
    test_support::TempDir folder;
    const std::string settings = folder.file("rds.vxs");
    {
        std::ofstream f(settings, std::ios::binary);
        f << "[FM Transmitter]\r\nRDS PS text=XXABXXXX\r\nRDS PI=65535\r\n";
    }
    const std::string command = std::string(build_paths::rds_groups) + " '" + settings + "' 6 " +
                                std::to_string(ct_time + 7) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[4096];
    // The whole output is read before pclose, so the tool is not left blocked writing into a full
    // pipe while pclose waits for it.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << out;
    EXPECT_EQ(lines[1], "3FFFC31 000347F 38335E9 10508CA");
    // The printed blocks decode like the stream itself.
    std::vector<uint8_t> bits;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            // Each word is a 26-bit block in hex. Its bits are pushed most significant first, the
            // order in which decode shifts them back into blocks.
            const uint32_t block = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
            for (int i = 25; i >= 0; --i) bits.push_back(static_cast<uint8_t>((block >> i) & 1));
        }
    }
    const rds_decoder::Stream s = rds_decoder::decode(bits);
    EXPECT_EQ(s.bad_blocks, 0);
    EXPECT_EQ(rds_decoder::ps_names(s.groups), (std::vector<std::string>{"XXABXXXX"}));

    // A non-numeric group count, a negative count and a settings file that does not exist must
    // each end with a non-zero exit status. Their output is read and discarded.
    for (const std::string& bad : {std::string(" '") + settings + "' x", std::string(" '") + settings + "' -1",
                                   std::string(" '") + folder.file("none") + "' 1"}) {
        FILE* q = popen((std::string(build_paths::rds_groups) + bad + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(q, nullptr);
        while (fread(buffer, 1, sizeof buffer, q) > 0) {}
        EXPECT_NE(pclose(q), 0) << bad;
    }
}
