// How a lane's frame analysis is shared out: every frame of both grids goes
// to exactly one part, the caller's part is the last, and the helpers' parts
// come out about even in cost with the caller's block grid.
#include "clipper/frame_helper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ShareCase {
    int order;
    int shorts;
    int longs;
    int parts;
};

int cost(const FrameShare& s) { return (s.short_last - s.short_first) + 5 * (s.long_last - s.long_first); }

}  // namespace

TEST(FrameHelperShares, EveryFrameGoesToOnePart) {
    const ShareCase cases[] = {{12, 31, 7, 3}, {12, 31, 7, 2}, {12, 21, 7, 3}, {11, 9, 0, 3}, {11, 9, 0, 2},
                               {10, 5, 0, 3},  {10, 2, 0, 3},  {12, 31, 7, 1}, {9, 0, 0, 3}};
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.order << " " << c.shorts << " " << c.longs << " " << c.parts);
        FrameShare shares[FrameHelper::max_helpers + 1];
        FrameHelper::analysis_shares(c.order, c.shorts, c.longs, c.parts, shares);
        std::vector<int> short_owner(c.shorts, 0), long_owner(c.longs, 0);
        for (int p = 0; p < c.parts; ++p) {
            const FrameShare& s = shares[p];
            ASSERT_LE(0, s.short_first);
            ASSERT_LE(s.short_first, s.short_last);
            ASSERT_LE(s.short_last, c.shorts);
            ASSERT_LE(0, s.long_first);
            ASSERT_LE(s.long_first, s.long_last);
            ASSERT_LE(s.long_last, c.longs);
            for (int f = s.short_first; f < s.short_last; ++f) ++short_owner[f];
            for (int f = s.long_first; f < s.long_last; ++f) ++long_owner[f];
        }
        for (int owners : short_owner) EXPECT_EQ(owners, 1);
        for (int owners : long_owner) EXPECT_EQ(owners, 1);
        // The caller's part starts at the first short frame.
        EXPECT_EQ(shares[c.parts - 1].short_first, 0);
    }
}

TEST(FrameHelperShares, TheBusiestOrderSplitsEvenlyAmongThreeParts) {
    // 4096 samples: 31 short frames, 7 long ones and the block grid (about 18
    // short frames' worth) over the caller and two helpers.
    FrameShare shares[3];
    FrameHelper::analysis_shares(12, 31, 7, 3, shares);
    const int caller = cost(shares[2]) + 18;
    for (int p = 0; p < 2; ++p) {
        EXPECT_GE(cost(shares[p]), 20) << p;
        EXPECT_LE(cost(shares[p]), 32) << p;
    }
    EXPECT_GE(caller, 20);
    EXPECT_LE(caller, 36);
}
