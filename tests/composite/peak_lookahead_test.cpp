#include "composite/peak_lookahead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<PeakLookahead> limiter(int length, int pairs) {
    auto p = std::make_unique<PeakLookahead>();
    p->block_length = length;
    p->block_pairs = pairs;
    p->configure();
    return p;
}

struct Pair {
    float left, right, gain;
};

Pair feed(PeakLookahead& p, float x) {
    float g0 = 0.0f, g1 = 0.0f;
    const float l = p.process(x, 0, &g0);
    const float r = p.process(x, 1, &g1);
    return {l, r, g1};
}

}  // namespace

TEST(PeakLookahead, ConfigurationsInUse) {
    const struct {
        int length, pairs, delay;
    } cases[] = {{512, 128, 256}, {256, 64, 128}, {2048, 512, 1024}};
    for (const auto& c : cases) {
        auto p = limiter(c.length, c.pairs);
        EXPECT_EQ(p->lookahead, c.length);
        EXPECT_EQ(p->delay_pairs, c.delay);
        EXPECT_EQ(p->attack_blocks, 2);
        EXPECT_EQ(p->release_blocks, 2);
    }
}

// Silence and levels within full scale pass delayed by the look-ahead,
// untouched.
TEST(PeakLookahead, QuietSignalPassesDelayed) {
    auto p = limiter(256, 64);
    for (int i = 0; i < 2000; ++i) {
        const float x = 30000.0f * std::sin(0.05f * i);
        const Pair out = feed(*p, x);
        const float expected = i >= 128 ? 30000.0f * std::sin(0.05f * (i - 128)) : 0.0f;
        ASSERT_NEAR(out.left, expected, 0.02f) << i;
        ASSERT_EQ(out.gain, 1.0f) << i;
    }
    // The removed part is zero while the gain is 1.
    p->remove_mode = 1;
    EXPECT_EQ(feed(*p, 1000.0f).left, 0.0f);
}

// One block of twice full scale: the gain falls during the block before it
// leaves the delay, is 0.5 while it leaves, and recovers afterwards; nothing
// leaves above full scale.
TEST(PeakLookahead, LimitsAPeakBeforeItLeavesTheDelay) {
    auto p = limiter(256, 64);
    std::vector<Pair> out;
    for (int i = 0; i < 2000; ++i) out.push_back(feed(*p, i >= 641 && i < 705 ? 65534.0f : 100.0f));
    float loudest = 0.0f;
    for (const Pair& o : out) loudest = std::max(loudest, std::fabs(o.left));
    EXPECT_LE(loudest, 32767.5f);
    const int leaves = 641 + 128;  // the first peak pair leaves the delay
    for (int i = leaves - 2; i < 705 + 128; ++i) EXPECT_NEAR(out[i].gain, 0.5f, 1e-4f) << i;
    EXPECT_EQ(out[leaves - 66].gain, 1.0f);
    EXPECT_LT(out[leaves - 32].gain, 1.0f);
    EXPECT_GT(out[leaves + 160].gain, 0.55f);
    EXPECT_LT(out[leaves + 160].gain, 0.95f);
    EXPECT_EQ(out[leaves + 200].gain, 1.0f);
}

// Reconfiguring with the same sizes keeps the running state; a new length
// resets it; a new block size alone only changes the timing.
TEST(PeakLookahead, ConfigureResetsOnlyOnANewDelay) {
    auto p = limiter(256, 64);
    for (int i = 0; i < 300; ++i) feed(*p, 65534.0f);
    const float overshoot = p->overshoot[0];
    ASSERT_GT(overshoot, 0.0f);
    p->configure();
    EXPECT_EQ(p->overshoot[0], overshoot);
    p->block_pairs = 32;
    p->configure();
    EXPECT_EQ(p->overshoot[0], overshoot);
    EXPECT_EQ(p->attack_blocks, 4);
    p->block_length = 512;
    p->configure();
    EXPECT_EQ(p->overshoot[0], 0.0f);
    EXPECT_EQ(p->pair_count, -1);
    EXPECT_EQ(p->delay_pairs, 256);
}

// After a reset the first block is evaluated after D + 1 pairs, later ones
// every D pairs.
TEST(PeakLookahead, FirstBlockAfterDPlusOnePairs) {
    auto p = limiter(256, 64);
    std::vector<int> updates;
    int last_index = p->block_index;
    for (int i = 1; i <= 64 * 3 + 1; ++i) {
        feed(*p, 0.0f);
        if (p->block_index != last_index) updates.push_back(i);
        last_index = p->block_index;
    }
    EXPECT_EQ(updates, (std::vector<int>{65, 129, 193}));
}
