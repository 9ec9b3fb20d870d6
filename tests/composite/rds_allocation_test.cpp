// The RDS bit clock runs on the per-sample path, and with it the parsing of
// schedule items and their splitting into frames: none of it allocates,
// whatever the items hold (timings, scrolling, words, time escapes, files).
// The count needs the sanitizers' allocation hooks; other builds skip.
#include <gtest/gtest.h>

#include <string>

#include "composite/rds_clock.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "support/allocation_counter.h"
#include "support/audio_files.h"

namespace {

void write_text(const std::string& path, const std::string& text) {
    test_support::write_file(path, test_support::Bytes(text.begin(), text.end()));
}

}  // namespace

TEST(RdsAllocations, SchedulesParseAndSplitWithoutAllocating) {
    test_support::AllocationCounter allocations;
    if (!allocations.available()) GTEST_SKIP() << "allocation hooks need a sanitizer build";
    test_support::TempDir folder;
    const std::string words = folder.file("words.txt");
    write_text(words, "SPLICED WORDS FROM A FILE WITH A NAME LONGER THAN A SHORT STRING HOLDS/2t:NEXT");
    const std::string long_name = folder.file(std::string(200, 'n'));
    write_text(long_name, "VERBATIM");
    const std::string ps = "2t1.5s:AURIVOX/<1=1.5s,2..-2=2t,-1=1.5s:SCROLLING CAPTION OF SOME LENGTH/"
                           ">:BACKWARDS SCROLL/|:PACKED WORDS IN FRAMES/||0.5s:ONE WORD EACH/"
                           "1s:\\T2h\\:\\T02m\\:\\T02s \\D02d.\\D02m.\\D4y/\\F\"" + words + "\"/\\R\"" + long_name +
                           "\"/\\W\"x\"/" + std::string(300, 'L');
    const std::string rt = "10s:" + std::string(64, 'R') + "/<:" + std::string(500, 'S') + "/||:A B C D E F G";

    FixedRdsClock clock(1796953800);  // second 0: clock-time groups too
    RdsEncoder rds;
    rds.group_source->clock = &clock;
    rds.set_ps_text(ps.c_str());
    rds.set_radiotext(rt.c_str());
    RdsGroupSource& source = *rds.group_source;
    int32_t bit = 0;
    // Past the first items, so that the clock's time zone is loaded.
    for (int i = 0; i < 104 * 20; ++i) source.next_bit(bit);

    allocations.start();
    // Several turns through both texts.
    for (int i = 0; i < 104 * 3000; ++i) source.next_bit(bit);
    EXPECT_EQ(allocations.stop(), 0);
    EXPECT_GT(source.group_count, 2000);  // a used-up frame sends its last group again, uncounted
}
