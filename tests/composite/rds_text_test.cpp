// Schedule texts: items, timing prefixes, markers and the escapes for
// time, date, files and the current track, with the file escapes' bounds (a
// named pipe, a huge file, a file that includes itself, a missing file).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "composite/rds_clock.h"
#include "composite/rds_text.h"
#include "support/scoped_env.h"
#include "support/audio_files.h"

namespace {

// 2026-12-11 09:07:45 UTC.
constexpr int64_t morning = 1796980065;

struct Parsed {
    std::string timing, text;
    int32_t step, bars;
    bool operator==(const Parsed&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Parsed& p) {
    return o << "{\"" << p.timing << "\", \"" << p.text << "\", " << p.step << ", " << p.bars << "}";
}

// Every item of one pass over the text.
std::vector<Parsed> items(const std::string& source, int64_t t = morning) {
    FixedRdsClock clock(t);
    RdsText text;
    text.set_source(source.c_str());
    RdsText::Item item;
    std::vector<Parsed> out;
    for (int guard = 0; guard < 1000 && text.next_item(item, clock); ++guard)
        out.push_back({item.timing, item.text, item.step, item.bars});
    return out;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

}  // namespace

TEST(RdsText, ItemsTimingAndMarkers) {
    ScopedEnv tz("TZ", "UTC");
    struct Case {
        std::string source;
        std::vector<Parsed> items;
    };
    const Case cases[] = {
        {"Time: 12", {{"Time", " 12", 0, 0}}},
        {"A//B", {{"", "A", 0, 0}, {"", "", 0, 0}, {"", "B", 0, 0}}},
        {"5s:", {{"5s", "", 0, 0}}},
        {"2s:A:B:C", {{"2s", "ABC", 0, 0}}},
        {"<<1=2s:|AB>C", {{"1=2s", "ABC", 1, 1}}},
        {"x\\:y\\/z\\\\\\<\\|", {{"", "x:y/z\\<|", 0, 0}}},
        {"end\\", {{"", "end", 0, 0}}},
        {"\\T2h,\\T02h,\\D2Y,\\DY,\\T1s,\\DM,\\D02d,\\TU\\TA\\Ta", {{"", " 9,09,26,2026,5,12,11,9Aa", 0, 0}}},
        {"\\T x", {{"", "-x", 0, 0}}},
        {"\\Tq\\T0", {{"", "--", 0, 0}}},
        {"\\T99999999999999999999h", {{"", std::string(63, ' ') + "9", 0, 0}}},
        {"\\T099999h", {{"", std::string(63, '0') + "9", 0, 0}}},
        {"\\w\"x\"", {{"", "ERROR: CURRENT TRACK INFO IS ONLY AVAILABLE IN THE WINAMP PLUGIN VERSION OF AURIVOX", 0, 0}}},
        {"\\Fx", {{"", "", 0, 0}}},
        {"A\\F\"", {{"", "A", 0, 0}}},
        {"A\\R\"never-there.txt\"B", {{"", "AB", 0, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(items(c.source), c.items) << c.source;
    // 12-hour clock and afternoon letters.
    EXPECT_EQ(items("\\TU\\TA\\Ta", morning + 5 * 3600)[0].text, "2Pp");
    EXPECT_EQ(items("\\T02U", morning + 15 * 3600)[0].text, "12") << "midnight shows 12";
}

TEST(RdsText, LongTextsAreCut) {
    const std::string long_timing(300, '1');
    const auto parsed = items(long_timing + ":" + std::string(9000, 'x'));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].timing, std::string(255, '1'));
    EXPECT_EQ(parsed[0].text, std::string(8191, 'x'));
}

TEST(RdsText, SingleItemAndDeferredSource) {
    FixedRdsClock clock(morning);
    RdsText text;
    RdsText::Item item;
    text.set_source("ONE");
    ASSERT_TRUE(text.next_item(item, clock));
    EXPECT_EQ(text.single_item, 1);
    EXPECT_FALSE(text.next_item(item, clock));
    text.set_source("A/B");
    text.restart();
    ASSERT_TRUE(text.next_item(item, clock));
    EXPECT_EQ(text.single_item, 0) << "more items follow";
    EXPECT_EQ(text.ended_at_slash, 1);
    // Once parsing has begun, a new source waits for the restart.
    text.set_source("NEW");
    ASSERT_TRUE(text.next_item(item, clock));
    EXPECT_EQ(item.text, "B");
    EXPECT_EQ(text.single_item, 0);
    EXPECT_EQ(text.ended_at_slash, 0) << "the last item of its text";
    EXPECT_FALSE(text.next_item(item, clock));
    text.restart();
    ASSERT_TRUE(text.next_item(item, clock));
    EXPECT_EQ(item.text, "NEW");
}

TEST(RdsText, FileEscapes) {
    test_support::TempDir folder;
    const std::string ab = folder.file("ab.txt");
    write_file(ab, "a/b\r\n\tc");
    struct Case {
        std::string source;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"\\F\"" + ab + "\"", {"A", "BC"}},
        {"\\f\"" + ab + "\"", {"a", "bc"}},
        {"x\\R\"" + ab + "\"y", {"xA/BCy"}},
        {"x\\rD\"" + ab + "\"y", {"xa/bcy"}},
        {"x\\FD\"" + ab + "\"y/z", {"xA", "BCy", "z"}},
        {"\\F\"" + folder.file("missing") + "\"A", {"A"}},
        {"\\F\"" + folder.file("") + "\"A", {"A"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const Parsed& p : items(c.source)) texts.push_back(p.text);
        EXPECT_EQ(texts, c.texts) << c.source;
    }
    FixedRdsClock clock(morning);
    RdsText text;
    RdsText::Item item;
    text.set_source(("\\F\"" + ab + "\"").c_str());
    ASSERT_TRUE(text.next_item(item, clock));
    EXPECT_EQ(text.single_item, 0) << "a file escape is never a single item";
}

// Each file escape ends quickly with a bounded result: a named pipe without
// a writer (which would block), a device, a 100 MB file, a file that splices
// itself in for ever.
TEST(RdsText, FileEscapesAreBounded) {
    test_support::TempDir folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = folder.file("big");
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "big", 3), 3);
        ASSERT_EQ(ftruncate(fd, 100 * 1024 * 1024), 0);
        ::close(fd);
    }
    const std::string self = folder.file("self");
    write_file(self, "S\\f\"" + self + "\"");
    const std::string grow = folder.file("grow");
    write_file(grow, "G/\\f\"" + grow + "\"\\f\"" + grow + "\"");

    const auto start = std::chrono::steady_clock::now();
    for (const char* escape : {"\\F", "\\R"}) {
        for (const std::string& name : {fifo, std::string("/dev/zero"), std::string("/dev/stdin")}) {
            const auto parsed = items(std::string("A") + escape + "\"" + name + "\"B");
            ASSERT_EQ(parsed.size(), 1u);
            EXPECT_EQ(parsed[0].text, "AB") << escape << name;
        }
        const auto parsed = items(std::string(escape) + "\"" + big + "\"");
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed[0].text, "BIG") << "the file's head, its zero bytes dropped";
    }
    // Sixteen splices, then the escape inserts nothing. (\f: \F would
    // upper-case the file's own escape and the name in it.)
    const auto spliced = items("\\f\"" + self + "\"");
    ASSERT_EQ(spliced.size(), 1u);
    EXPECT_EQ(spliced[0].text, std::string(RdsText::splice_limit, 'S'));

    // A file that adds itself twice behind every item: the working copy
    // stays bounded however many items are parsed.
    FixedRdsClock clock(morning);
    RdsText text;
    RdsText::Item item;
    text.set_source(("\\f\"" + grow + "\"").c_str());
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(text.next_item(item, clock));
        EXPECT_LE(text.working.size(), RdsText::working_limit);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}
