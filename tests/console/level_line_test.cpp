/*
 * Checks the console's level line: its fixed 77-column layout after a right-aligned kilobyte
 * count, how band gains and channel peaks choose a glyph for each cell, and how often
 * level_line_due lets a line through. split cuts a formatted line into its cells by byte offset,
 * which works because every cell glyph takes three UTF-8 bytes, so the expected cells are built
 * from the glyph constants with repeat.
 */
#include "console/level_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {


// Full block, upper half block, lower half block and light horizontal line; each takes three bytes
// in UTF-8, which split's offsets rely on.
const std::string F = "\u2588", U = "\u2580", L = "\u2584", D = "\u2500";

std::string repeat(const std::string& glyph, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += glyph;
    return s;
}

std::string line_of(std::uint64_t bytes, const LevelReading& r) {
    std::string line;
    console::format_level_line(line, bytes, r);
    return line;
}

// The band cells of band b (0-based), the input meter and the output meter.
struct Cells {
    std::string bands[10], input, output;
};

Cells split(const std::string& line) {
    // 11 characters of count, then " " + cells per group, each cell 3 bytes.
    Cells c;
    // Each band group is a space and 4 cells (13 bytes), and each meter is a space and 7 cells (22
    // bytes): 11 + 10 x 5 + 2 x 8 = 77 columns.
    std::size_t at = 11;
    for (auto& band : c.bands) {
        band = line.substr(at + 1, 12);
        at += 13;
    }
    c.input = line.substr(at + 1, 21);
    at += 22;
    c.output = line.substr(at + 1, 21);
    return c;
}

TEST(LevelLine, LayoutIs77ColumnsAndACarriageReturn) {
    const std::string line = line_of(3145728, {});
    EXPECT_EQ(line.substr(0, 11), "      3072K");
    EXPECT_EQ(line.back(), '\r');
    // Count columns: UTF-8 continuation bytes take none.
    int columns = 0;
    for (unsigned char c : line.substr(0, line.size() - 1)) columns += (c & 0xC0) != 0x80;
    EXPECT_EQ(columns, 77);
    // The count is the byte total divided by 1024 and truncated: 3145728 gives 3072K, and 1023
    // gives 0K.
    EXPECT_EQ(line_of(1023, {}).substr(0, 11), "         0K");
    EXPECT_EQ(console::format_level_header(3145728),
              "      3072K bnd1 bnd2 bnd3 bnd4 bnd5 bnd6 bnd7 bnd8 bnd9 bnd0 input   output\n");
}

TEST(LevelLine, CellsLightByGainAndPeak) {
    struct Case {
        float gain_upper, gain_lower;
        std::string band;
        float peak_left, peak_right;
        std::string meter;
    };
    // The upper gain lights a band's top halves and the lower gain its bottom halves. The left
    // peak lights a meter's top halves and the right peak its bottom halves. A cell lit by both is
    // a full block, and a cell lit by neither is the line glyph.
    const Case cases[] = {
        {1.0f, 1.0f, repeat(F, 4), 0.0f, 0.0f, repeat(D, 7)},
        {0.0f, 1.0f, F + repeat(L, 3), 32767.0f, 0.0f, repeat(U, 7)},
        {1.0f, 0.0f, F + repeat(U, 3), 26214.0f, 26214.0f, repeat(F, 6) + D},
        {0.2276f, 0.2277f, F + L + D + D, 26215.0f, 26214.0f, repeat(F, 6) + U},
        {0.4654f, 0.7030f, F + F + F + L, 4369.0f, 4370.0f, F + L + repeat(D, 5)},
        {-0.5f, -0.5f, repeat(D, 4), 0.0f, 1.0f, L + repeat(D, 6)},
    };
    for (const Case& c : cases) {
        LevelReading r;
        for (auto& band : r.band_gain) {
            band[0] = c.gain_upper;
            band[1] = c.gain_lower;
        }
        r.input_peak[0] = r.output_peak[0] = c.peak_left;
        r.input_peak[1] = r.output_peak[1] = c.peak_right;
        const Cells cells = split(line_of(0, r));
        for (const auto& band : cells.bands) EXPECT_EQ(band, c.band) << c.gain_upper << "/" << c.gain_lower;
        EXPECT_EQ(cells.input, c.meter) << c.peak_left << "/" << c.peak_right;
        EXPECT_EQ(cells.output, c.meter) << c.peak_left << "/" << c.peak_right;
    }
}

TEST(LevelLine, PacingFollowsTheRefreshStep) {
    struct Case {
        float step;
        bool quiet;
        int lines;
    };
    // One second of stereo audio: ticks at 0, 4096, ..., 86016.
    for (const Case& c : {Case{1.0f, false, 21}, Case{0.5f, false, 10}, Case{2.0f, false, 21}, Case{1.0f, true, 0}}) {
        float accumulator = 0.0f;
        int lines = 0;
        for (int i = 0; i < 88200; i += 4096) lines += console::level_line_due(accumulator, c.step, c.quiet);
        EXPECT_EQ(lines, c.lines) << c.step;
    }
}

}  // namespace
