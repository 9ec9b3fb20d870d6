#include "dynamics/peak_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<PeakDetector> detector(int s, int b, float positive = 1.0f, float negative = 1.0f) {
    auto d = std::make_unique<PeakDetector>();
    d->detector_size = s;
    d->level_block_length = b;
    d->positive_factor = positive;
    d->negative_factor = negative;
    d->set_sizes();
    return d;
}

// A loud, spiky signal: noise with bursts up to about six times full scale.
std::vector<float> hot_signal(int count) {
    std::vector<float> x(count);
    uint32_t state = 99;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<int>(state >> 16) - 32768) * 0.8f;
        const float burst = (i / 700) % 3 == 0 ? 6.0f : (i / 700) % 3 == 1 ? 1.5f : 0.3f;
        x[i] = noise * burst * static_cast<float>(1.0 + 0.5 * std::sin(i * 0.003));
    }
    return x;
}

}  // namespace

TEST(PeakDetector, SizesDeriveTheRampAndLookAhead) {
    auto d = detector(1024, 256);
    EXPECT_EQ(d->ring_length, 512);
    EXPECT_EQ(d->ring_mask, 511);
    EXPECT_EQ(d->ramp_blocks, 2);
    EXPECT_FLOAT_EQ(d->inverse_level_block, 1.0f / 256.0f);
    auto e = detector(512, 32);
    EXPECT_EQ(e->ring_length, 256);
    EXPECT_EQ(e->ramp_blocks, 8);
}

// Whatever the signal, a value comes out of the look-ahead (R calls after it
// went in) times a gain that holds it at 32767.
TEST(PeakDetector, HoldsEveryValueAtFullScaleAfterItsLookAhead) {
    struct Size {
        int s, b;
    };
    for (Size size : {Size{1024, 256}, Size{512, 128}, Size{512, 32}, Size{256, 16}, Size{128, 32}, Size{32, 2}}) {
        SCOPED_TRACE(testing::Message() << "S " << size.s << ", B " << size.b);
        auto d = detector(size.s, size.b);
        const int r = d->ring_length;
        const std::vector<float> x = hot_signal(40000);
        double worst = 0.0, lowest_gain = 1.0;
        for (int t = 0; t < static_cast<int>(x.size()); ++t) {
            const float gain = d->update(x[t]);
            if (t >= r) worst = std::max(worst, std::fabs(static_cast<double>(x[t - r]) * gain));
            lowest_gain = std::min(lowest_gain, static_cast<double>(gain));
        }
        EXPECT_LE(worst, 32767.0 * 1.00001);
        EXPECT_GT(worst, 32000.0);       // it limits to full scale, not below
        EXPECT_LT(lowest_gain, 0.25);    // the bursts needed it
    }
}

TEST(PeakDetector, ValuesWithinFullScaleLeaveTheGainAtOne) {
    auto d = detector(1024, 256);
    for (int t = 0; t < 5000; ++t) {
        const float x = 32767.0f * static_cast<float>(std::sin(t * 0.37));
        EXPECT_EQ(d->update(x), 1.0f);
    }
    EXPECT_EQ(d->excess, 0.0f);
}

// With K = 2: a single group of 32767 + E after silence. The group completes
// on the call after its last value; from that call on the excess rises
// linearly to E over B calls, holds E for B calls and falls back to 0 over B
// calls.
TEST(PeakDetector, OneLoudGroupRaisesHoldsAndReleasesTheExcess) {
    const int b = 64;
    const float e = 10000.0f;
    auto d = detector(4 * b, b);
    std::vector<float> excess;
    for (int t = 0; t < 8 * b; ++t) {
        // Groups are counted from the (B + 1)-th call after the reset: the
        // loud group is the second one, calls B + 1 to 2B.
        const float x = t >= b && t < 2 * b ? 32767.0f + e : 0.0f;
        d->update(x);
        excess.push_back(d->excess);
    }
    const int done = 2 * b;  // the call (0-based) that completes the loud group
    for (int t = 0; t < done; ++t) EXPECT_EQ(excess[t], 0.0f) << t;
    for (int k = 0; k < b; ++k) EXPECT_NEAR(excess[done + k], e * (k + 1) / b, 0.5f) << k;
    for (int k = 0; k < b; ++k) EXPECT_NEAR(excess[done + b + k], e, 0.5f) << k;
    for (int k = 0; k < b; ++k) EXPECT_NEAR(excess[done + 2 * b + k], e * (b - 1 - k) / b, 0.5f) << k;
    EXPECT_NEAR(excess[done + 3 * b + 10], 0.0f, 0.5f);
}

TEST(PeakDetector, PeakFactorsScaleEachSignSeparately) {
    // Largest value 60000, smallest -20000: level max(30000, 20000).
    auto d = detector(1024, 256, 0.5f, 1.0f);
    for (int t = 0; t < 3000; ++t) {
        const float x = t % 2 ? 60000.0f : -20000.0f;
        EXPECT_EQ(d->update(x), 1.0f);
    }
    auto e = detector(1024, 256, 1.0f, 0.5f);
    float gain = 1.0f;
    for (int t = 0; t < 3000; ++t) gain = e->update(t % 2 ? 20000.0f : -60000.0f);
    EXPECT_EQ(gain, 1.0f);
    auto f = detector(1024, 256, 0.5f, 0.5f);
    for (int t = 0; t < 3000; ++t) gain = f->update(t % 2 ? 20000.0f : -80000.0f);
    EXPECT_NEAR(gain, 32767.0f / 40000.0f, 1e-4f);
}

TEST(PeakDetector, RestoreReturnsToTheSavedPointButKeepsTheExcess) {
    auto d = detector(512, 128);
    const std::vector<float> x = hot_signal(3000);
    for (int t = 0; t < 1000; ++t) d->update(x[t]);
    d->save_state();
    std::vector<float> first;
    for (int t = 1000; t < 1500; ++t) first.push_back(d->update(x[t]));
    const float excess = d->excess, step = d->excess_step;
    for (int t = 1500; t < 2700; ++t) d->update(x[t]);
    d->restore_state();
    EXPECT_NE(d->excess, excess);
    // With the excess put back as well, the same input gives the same gains.
    d->excess = excess;
    d->excess_step = step;
    d->save_state();
    std::vector<float> second;
    for (int t = 1500; t < 1600; ++t) second.push_back(d->update(x[t]));
    d->restore_state();
    d->excess = excess;
    d->excess_step = step;
    for (int t = 1500; t < 1600; ++t) EXPECT_EQ(d->update(x[t]), second[t - 1500]);
}

TEST(PeakDetector, ANewLookAheadResetsAndAnUnchangedOneKeepsTheState) {
    auto d = detector(512, 128);
    for (float x : hot_signal(600)) d->update(x);  // inside a burst
    ASSERT_GT(d->excess, 0.0f);
    const float excess = d->excess;
    d->level_block_length = 64;  // same R, new K
    d->set_sizes();
    EXPECT_EQ(d->excess, excess);
    EXPECT_EQ(d->ramp_blocks, 4);
    d->detector_size = 256;      // new R, K = 2
    d->set_sizes();
    EXPECT_EQ(d->excess, 0.0f);
    EXPECT_EQ(d->block_phase, -1);
    EXPECT_EQ(d->ring_pos, 0);
    // The first group after a reset completes on the (B + 1)-th call.
    for (int t = 0; t < 64; ++t) d->update(t == 10 ? 90000.0f : 0.0f);
    EXPECT_EQ(d->excess_step, 0.0f);
    d->update(0.0f);
    EXPECT_GT(d->excess_step, 0.0f);
}

// Sizes outside the contract are brought inside it: no index leaves a ring
// and no division by zero happens.
TEST(PeakDetector, SizesOutsideTheContractStayUsable) {
    struct Size {
        int s, b;
    };
    for (Size size : {Size{0, 0}, Size{-8, 4}, Size{5000, 10}, Size{100, 300}, Size{3, 1}}) {
        auto d = detector(size.s, size.b);
        EXPECT_GE(d->ring_length, 1);
        EXPECT_LE(d->ring_length, PeakDetector::max_ring);
        EXPECT_GE(d->ramp_blocks, 1);
        for (float x : hot_signal(3000)) {
            const float g = d->update(x);
            ASSERT_TRUE(std::isfinite(g));
            ASSERT_GT(g, 0.0f);
        }
    }
}
