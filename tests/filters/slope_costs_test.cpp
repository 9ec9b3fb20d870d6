// The azimuth search's cost sums: the eight-slope form against the
// one-slope form, to the bit, on phases that wrap many times, on phases
// beyond the vector form's exact range, and on a phase that is not a number.
#include "filters/slope_costs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "filters/slope_costs_avx.h"
#include "support/float_bits.h"

namespace {

struct Bins {
    std::vector<float> magnitude, phase;
};

Bins random_bins(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> level(0.0f, 3000.0f), angle(-1.5707963f, 1.5707963f);
    Bins b;
    for (int k = 0; k < n; ++k) {
        b.magnitude.push_back(k % 7 == 3 ? 0.0f : level(rng));
        b.phase.push_back(angle(rng));
    }
    return b;
}

}  // namespace

// Whole turns, half turns and their neighbours on the fixed-point circle.
TEST(SlopeCosts, PhaseUnitsWrapOnTheCircle) {
    const float unit = 1.0f / 20860.755859375f;  // one unit in radians (scaled back: exact enough to truncate)
    struct Case {
        float units;
        int expected;
    } cases[] = {{0.5f, 0}, {-0.5f, 0}, {100.5f, 100}, {-100.5f, 100}, {32767.5f, 32767}, {32768.5f, 32768},
                 {32769.5f, 32767}, {65536.5f, 0}, {-65535.5f, 1}};
    for (const Case& c : cases) EXPECT_EQ(wrapped_phase_units(c.units * unit), c.expected) << c.units;
    EXPECT_EQ(wrapped_phase_units(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(wrapped_phase_units(1e30f), 0);
}

TEST(SlopeCosts, EightSlopesMatchOneAtATimeToTheBit) {
    const int top = 743;  // the bins below 16 kHz in a 2048-point frame at 44.1 kHz
    Bins b = random_bins(top, 7);
    struct Case {
        const char* what;
        float first, step;
        int count;
    } cases[] = {
        {"the search's own range", -0.05f, 0.0015f, 67},
        {"one slope", 0.0123f, 0.0f, 1},
        {"a short last group", -0.01f, 0.0007f, 13},
        {"phases beyond the exact range", -0.6f, 0.09f, 16},
    };
    for (const Case& c : cases) {
        std::vector<float> slopes;
        for (int i = 0; i < c.count; ++i) slopes.push_back(c.first + c.step * static_cast<float>(i));
        std::vector<float> sums(c.count);
        slope_cost_sums(slopes.data(), c.count, b.magnitude.data(), b.phase.data(), top, sums.data());
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(float_bits(sums[i]), float_bits(slope_cost_sum(slopes[i], b.magnitude.data(), b.phase.data(), top)))
                << c.what << ", slope " << i;
    }
    // A phase that is not a number counts as aligned in every lane.
    b.phase[100] = std::numeric_limits<float>::quiet_NaN();
    const float slopes[3] = {-0.01f, 0.0f, 0.02f};
    float sums[3];
    slope_cost_sums(slopes, 3, b.magnitude.data(), b.phase.data(), top, sums);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(float_bits(sums[i]), float_bits(slope_cost_sum(slopes[i], b.magnitude.data(), b.phase.data(), top)));
}

// The vector form itself: it must hand the search's own slopes back
// (not fall back), and refuse phases it cannot wrap exactly.
TEST(SlopeCosts, VectorFormKeepsItsRangeAndRefusesBeyondIt) {
    if (!slope_costs_avx_runs()) GTEST_SKIP() << "no AVX here";
    const int top = 743;
    const Bins b = random_bins(top, 11);
    float slopes[8], sums[8];
    for (int i = 0; i < 8; ++i) slopes[i] = -0.02f + 0.005f * static_cast<float>(i);
    ASSERT_TRUE(slope_cost_sums_8(slopes, b.magnitude.data(), b.phase.data(), top, sums));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(float_bits(sums[i]), float_bits(slope_cost_sum(slopes[i], b.magnitude.data(), b.phase.data(), top)));
    slopes[5] = 0.5f;  // 742 x 0.5 rad is about 7.7 million units
    EXPECT_FALSE(slope_cost_sums_8(slopes, b.magnitude.data(), b.phase.data(), top, sums));
}
