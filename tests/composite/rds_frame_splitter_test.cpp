// The frame splitter: static, word and scrolling frames, PS centring and the
// timing prefixes, as tables of items and the frames they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "composite/rds_frame_splitter.h"
#include "composite/rds_schedule.h"

namespace {

// One frame as the schedule holds it, copied out field by field. The defaulted comparison checks
// all four fields, so a case fails on a wrong timing as well as a wrong text. In the tables below,
// static frames carry kind 0 and the frames of a scroll are numbered from 1.
struct Frame {
    std::string text;
    int32_t kind;
    float seconds;
    int32_t transmissions;
    bool operator==(const Frame&) const = default;
};

// Used by gtest to print frames in failure messages. A carriage return is shown as '~', so the
// padding of a RadioText frame stays visible on one line.
std::ostream& operator<<(std::ostream& o, const Frame& f) {
    std::string shown;
    for (char c : f.text) shown += c == '\r' ? '~' : c;
    return o << "{\"" << shown << "\", " << f.kind << ", " << f.seconds << "s, " << f.transmissions << "t}";
}

// Builds a fresh schedule for each call: 8 characters padded with blanks for PS, or 64 padded with
// carriage returns for RadioText. It loads the one item with 3 s (PS) or 60 s (RadioText) as the
// seconds value, which the tables show on static frames without a timing. It then copies out each
// of its frame_count frames.
std::vector<Frame> split(bool ps, const std::string& timing, std::string text, int32_t step = 0, int32_t bars = 0,
                         bool single_item = false) {
    RdsSchedule s = ps ? RdsSchedule(8, ' ') : RdsSchedule(64, '\r');
    RdsFrameSplitter::load(s, timing, text, step, bars, ps ? 3.0f : 60.0f, single_item, ps);
    std::vector<Frame> frames;
    for (int32_t i = 0; i < s.frame_count; ++i)
        frames.push_back({std::string(s.frame(i)), s.frame_kinds[i], s.seconds[i], s.transmissions[i]});
    return frames;
}

}  // namespace

TEST(RdsFrameSplitter, PsWordsStaticAndScrollingFrames) {
    struct Case {
        const char* what;
        std::string timing, text;
        int32_t step, bars;
        bool single_item;
        std::vector<Frame> frames;
    };
    // Each row gives a timing prefix, the text, the scroll step (its sign is the direction, 0 is
    // static), the bar count (0 centres words, 1 packs without centring, 2 gives one frame per
    // blank) and the single-item flag. Scrolling 10 characters by 1 through 8 places gives offsets
    // 0, 1 and 2, so three frames. By 2 through 11 characters it gives offsets 0, 2 and 4, and the
    // last frame "EFGHIJK" is padded with one blank. In "1..-2=3t", -2 counts from the end, so
    // only the last frame keeps 2 transmissions.
    const Case cases[] = {
        {"plain words are centred", "", "HELLO WORLD", 0, 0, false,
         {{" HELLO  ", 0, 3.0f, -1}, {" WORLD  ", 0, 3.0f, -1}}},
        {"one frame of a single item shows 0 s", "", "AB CD EF", 0, 0, true, {{"AB CD EF", 0, 0.0f, -1}}},
        {"a long word shows its first 8 letters", "", "ABCDEFGHIJKLM", 0, 0, false, {{"ABCDEFGH", 0, 3.0f, -1}}},
        {"plain: trailing blanks cut", "", "ABCDEFGHI   ", 0, 0, false, {{"ABCDEFGH", 0, 3.0f, -1}}},
        {"plain packs short words", "", "A B CD EFGHIJ", 0, 0, false,
         {{" A B CD ", 0, 3.0f, -1}, {" EFGHIJ ", 0, 3.0f, -1}}},
        {"one bar packs without centring", "", "A B CD EFGHIJ", 0, 1, false,
         {{"A B CD  ", 0, 3.0f, -1}, {"EFGHIJ  ", 0, 3.0f, -1}}},
        {"two bars: one frame per blank", "", "A  B ", 0, 2, false,
         {{"A       ", 0, 3.0f, -1}, {"        ", 0, 3.0f, -1}, {"B       ", 0, 3.0f, -1}, {"        ", 0, 3.0f, -1}}},
        {"forward by 1 of 10 characters", "", "ABCDEFGHIJ", 1, 0, false,
         {{"ABCDEFGH", 1, -1.0f, 2}, {"BCDEFGHI", 2, -1.0f, 2}, {"CDEFGHIJ", 3, -1.0f, 2}}},
        {"backward by 1 of 10 characters", "", "ABCDEFGHIJ", -1, 0, false,
         {{"CDEFGHIJ", 1, -1.0f, 2}, {"BCDEFGHI", 2, -1.0f, 2}, {"ABCDEFGH", 3, -1.0f, 2}}},
        {"forward by 2 of 11 characters", "", "ABCDEFGHIJK", 2, 0, false,
         {{"ABCDEFGH", 1, -1.0f, 2}, {"CDEFGHIJ", 2, -1.0f, 2}, {"EFGHIJK ", 3, -1.0f, 2}}},
        {"8 characters by 1: one scroll frame", "", "ABCDEFGH", 1, 0, false, {{"ABCDEFGH", 1, -1.0f, 2}}},
        {"6 characters back by 2: one scroll frame", "", "ABCDEF", -2, 0, false, {{"ABCDEF  ", 1, -1.0f, 2}}},
        {"6 characters forward by 2: static", "", "ABCDEF", 2, 0, false, {{"ABCDEF  ", 0, 3.0f, -1}}},
        {"empty item: one blank frame", "", "", 0, 0, false, {{"        ", 0, 3.0f, -1}}},
        {"0=5s on a static frame", "0=5s", "AB", 0, 1, false, {{"AB      ", 0, 5.0f, -1}}},
        {"0=5s on a one-frame run", "0=5s", "ABCDEFGH", 1, 0, false, {{"ABCDEFGH", 1, 5.0f, -1}}},
        {"0=5s on no longer run", "0=5s", "ABCDEFGHIJ", 1, 0, false,
         {{"ABCDEFGH", 1, -1.0f, 2}, {"BCDEFGHI", 2, -1.0f, 2}, {"CDEFGHIJ", 3, -1.0f, 2}}},
        {"1..-2=3t: all but the last", "1..-2=3t", "ABCDEFGHIJ", 1, 0, false,
         {{"ABCDEFGH", 1, -1.0f, 3}, {"BCDEFGHI", 2, -1.0f, 3}, {"CDEFGHIJ", 3, -1.0f, 2}}},
        {"1..-2=3t: no static frame", "1..-2=3t", "AB", 0, 1, false, {{"AB      ", 0, 3.0f, -1}}},
        {"later entries override", "1=1.5s, 2..-2=2t,-1=1.5s", "ABCDEFGHIJK", 1, 0, false,
         {{"ABCDEFGH", 1, 1.5f, -1}, {"BCDEFGHI", 2, -1.0f, 2}, {"CDEFGHIJ", 3, -1.0f, 2}, {"DEFGHIJK", 4, 1.5f, -1}}},
        {"a value without unit: one transmission", "5", "AB", 0, 1, false, {{"AB      ", 0, -1.0f, -1}}},
        {"\"Time\" reads as 0 transmissions", "Time", "AB", 0, 1, false, {{"AB      ", 0, -1.0f, 0}}},
        {"both units", "2t1.5s", "AB", 0, 1, false, {{"AB      ", 0, 1.5f, 2}}},
        {"indices outside the run change nothing", "7..9=4t,-9=1s", "ABCDEFGHI", 1, 0, false,
         {{"ABCDEFGH", 1, -1.0f, 2}, {"BCDEFGHI", 2, -1.0f, 2}}},
        {"huge indices saturate", "99999999999999..1=4t", "ABCDEFGHI", 1, 0, false,
         {{"ABCDEFGH", 1, -1.0f, 2}, {"BCDEFGHI", 2, -1.0f, 2}}},
    };
    // The whole frame vector is compared, and the message names the failing case.
    for (const Case& c : cases) EXPECT_EQ(split(true, c.timing, c.text, c.step, c.bars, c.single_item), c.frames) << c.what;
}

// The RadioText schedule is 64 characters wide. 70 characters are cut to the first 64. A single
// item of 20 characters gets 44 carriage returns and shows 0 s.
TEST(RdsFrameSplitter, RadioTextFramesArePaddedWithCarriageReturns) {
    const std::string seventy(70, 'x');
    auto frames = split(false, "", seventy);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (Frame{std::string(64, 'x'), 0, 60.0f, -1}));
    frames = split(false, "", std::string(20, 'y'), 0, 0, true);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (Frame{std::string(20, 'y') + std::string(44, '\r'), 0, 0.0f, -1}));
    // RadioText words are packed into 8 characters too, then padded to 64.
    frames = split(false, "", "AB CD EFGHIJ", 0, 1);
    ASSERT_EQ(frames.size(), 2u);
    // "AB CD" fits the 8-character word frame and "EFGHIJ" does not, hence two frames; the first
    // is padded to 64 with carriage returns, not blanks.
    EXPECT_EQ(frames[0].text, "AB CD" + std::string(59, '\r'));
    // A scrolled RadioText of 8191 characters: one frame per offset.
    frames = split(false, "", std::string(8191, 'z'), 1);
    // Scrolling by 1 through 64 places gives one frame for each offset from 0 to 8191 - 64, that
    // is 8128 frames.
    EXPECT_EQ(frames.size(), 8191u - 64u + 1u);
}
