// The multiplex step limiter of the RF check: its step table (bisection and
// jump guard), its rebuild keys and the limiter on a multiplex.
#include "clipper/rf_step_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "clipper/composite_passes.h"

namespace {

// The cost a step u from value v spends: |u| ((|v + u/2| + f) / (1 + f))^o.
double step_cost(double v, double u, double f, double o) {
    return std::fabs(u) * std::pow((std::fabs(v + u / 2.0) + f) / (1.0 + f), o);
}

double value_of(int i) { return (i - 511.5) / 512.0; }

}  // namespace

// The table inputs for the defaults: 44.1 kHz, 17 iterations (13 limiter
// calls): l is about 0.070, M = 0.56 l about 0.039.
TEST(RfStepLimiter, DefaultInputs) {
    auto s = std::make_unique<RfStepLimiter>();
    EXPECT_TRUE(s->prepare(RfStepShape{}, false, 3, 13, 44100.0f));
    EXPECT_FLOAT_EQ(s->keys[0], 0.45f);
    EXPECT_FLOAT_EQ(s->keys[1], 2.0f);
    EXPECT_FLOAT_EQ(s->keys[2], 0.56f);
    const double d = std::pow(0.707, 13);
    EXPECT_NEAR(s->keys[3], 0.325 / (d + 1.0) * 0.9433963 * 44100.0 / 192000.0, 1e-6);
    EXPECT_NEAR(s->keys[3], 0.0697, 0.0005);
    // The same inputs keep the table.
    EXPECT_FALSE(s->prepare(RfStepShape{}, false, 3, 13, 44100.0f));
    // Fewer calls: 0.6 per call and at least three.
    EXPECT_TRUE(s->prepare(RfStepShape{}, false, 3, 2, 44100.0f));
    EXPECT_NEAR(s->keys[3], 0.325 / (std::pow(0.6, 3) + 1.0) * 0.9433963 * 44100.0 / 192000.0, 1e-6);
}

// Single sideband raises the offset: types 1 and 4 by 10 %, 2 by 5 %, 3 by
// 2.5 %; each change rebuilds once.
TEST(RfStepLimiter, SingleSidebandRaisesTheOffset) {
    const struct {
        int type;
        float f;
    } cases[] = {{1, 0.495f}, {4, 0.495f}, {2, 0.4725f}, {3, 0.46125f}, {7, 0.45f}};
    for (const auto& c : cases) {
        auto s = std::make_unique<RfStepLimiter>();
        EXPECT_TRUE(s->prepare(RfStepShape{}, true, c.type, 13, 44100.0f));
        EXPECT_NEAR(s->keys[0], c.f, 1e-6) << c.type;
        EXPECT_FALSE(s->prepare(RfStepShape{}, true, c.type, 13, 44100.0f));
    }
}

// Every step below the jump guard solves cost = M to the resolution of 16
// bisection rounds (2^-17); down steps are negative and up steps positive,
// mirrored about the middle.
TEST(RfStepLimiter, TableStepsSolveTheBudgetByBisection) {
    auto s = std::make_unique<RfStepLimiter>();
    const float f = 0.45f, o = 2.0f, m = 0.56f, l = 0.07f;
    s->update_table(f, o, m, l);
    const double budget = double(m) * l;
    // The cap the jump guard set.
    float cap = 0.0f;
    for (auto& pair : s->range_pairs) cap = std::max(cap, pair[1]);
    int solved = 0;
    for (int i = 0; i < RfStepLimiter::table_size; ++i) {
        const float down = s->range_pairs[i][0];
        const float up = s->range_pairs[i][1];
        EXPECT_LT(down, 0.0f);
        EXPECT_GT(up, 0.0f);
        EXPECT_NEAR(down, -s->range_pairs[RfStepLimiter::table_size - 1 - i][1], 1e-6f) << i;
        if (up >= cap) continue;
        // The step that costs the budget lies within one last bisection step.
        const double u = up;
        const double resolution = std::ldexp(1.0, -16);
        EXPECT_LE(step_cost(value_of(i), u - resolution, f, o), budget * 1.0001) << i;
        EXPECT_GE(step_cost(value_of(i), u + resolution, f, o), budget * 0.9999) << i;
        ++solved;
    }
    EXPECT_GT(solved, 700);
    // Near +-L steps of about M; around zero the guard caps them near 0.23.
    EXPECT_NEAR(s->range_pairs[1023][0], -0.039, 0.004);
    EXPECT_NEAR(s->range_pairs[1023][1], 0.039, 0.004);
    EXPECT_NEAR(cap, 0.23, 0.03);
}

// The bisection alone: from u = 0.5 in steps of 0.25, halving, 16 rounds.
TEST(RfStepLimiter, BisectionRounds) {
    // A budget no step reaches: every round moves up, u = 0.5 + 0.25 (1 - 2^-16).
    EXPECT_FLOAT_EQ(RfStepLimiter::bisect_step(0.0f, 1.0f, 0.45f, 2.0f, 2.1025f, 100.0f), 1.0f - std::ldexp(1.0f, -17));
    // Budget 0: every round moves down, towards zero: u = 2^-17.
    EXPECT_FLOAT_EQ(RfStepLimiter::bisect_step(0.0f, -1.0f, 0.45f, 2.0f, 2.1025f, 0.0f), -std::ldexp(1.0f, -17));
}

// The jump guard: where the largest rise between neighbouring up steps is
// above 0.01 beyond entry 32, every step is capped at the up step 32
// entries below it.
TEST(RfStepLimiter, JumpGuardCapsTheSteps) {
    auto s = std::make_unique<RfStepLimiter>();
    s->update_table(0.45f, 2.0f, 0.56f, 0.07f);
    auto raw = std::make_unique<RfStepLimiter>();
    // An exponent of 0 makes the cost |u| alone: no jump, no cap.
    raw->update_table(0.45f, 0.0f, 0.56f, 0.07f);
    for (auto& pair : raw->range_pairs) EXPECT_NEAR(pair[1], 0.56f * 0.07f, 1e-4f);
    float largest_rise = 0.0f;
    for (int i = 1; i < RfStepLimiter::table_size; ++i)
        largest_rise = std::max(largest_rise, s->range_pairs[i][1] - s->range_pairs[i - 1][1]);
    EXPECT_LE(largest_rise, 0.01f + 1e-6f);
}

TEST(RfStepLimiter, IndexStaysInsideTheTable) {
    const float level = 3000.0f;
    const float r = 1.0f / (1.01f * level);
    EXPECT_EQ(RfStepLimiter::table_index(0.0f, r), 512);
    EXPECT_GE(RfStepLimiter::table_index(-level, r), 5);
    EXPECT_LE(RfStepLimiter::table_index(level, r), 1018);
    EXPECT_EQ(RfStepLimiter::table_index(1e30f, r), 1023);
    EXPECT_EQ(RfStepLimiter::table_index(-1e30f, r), 0);
    EXPECT_EQ(RfStepLimiter::table_index(std::nanf(""), r), 0);
}

// The measuring call of a run: min(f / 2, f / 6 + 2).
TEST(RfStepLimiter, MeasuringCall) {
    const int cases[][2] = {{2, 1}, {8, 3}, {17, 4}, {3, 1}, {20, 5}};
    for (const auto& c : cases) EXPECT_EQ(CompositePasses::rf_measure_call(c[0]), c[1]) << c[0];
}

// Inside the mask (excess 0.1) each moving sample's scale is ten times the
// factor by which its step exceeds the table's (at least 10), and a signal
// whose steps stay within the table passes unchanged; after smoothing the
// first scale is at most 10.25. With excess 1 a square wave moves by at
// most the table's steps.
TEST(RfStepLimiter, LimiterFollowsTheTable) {
    constexpr int n = 256;
    auto s = std::make_unique<RfStepLimiter>();
    s->prepare(RfStepShape{}, false, 3, 13, 44100.0f);
    std::vector<float> lim(n, 1.0f);
    std::vector<float> x(16 * n);
    for (int u = 0; u < 16 * n; ++u) x[u] = 1000.0f * static_cast<float>(std::sin(2 * M_PI * u / 64.37));
    const std::vector<float> smooth = x;
    std::fill(s->excess, s->excess + 16 * n, 0.1f);
    s->limit(BlockPart::whole, x.data(), lim.data(), n, 0);
    EXPECT_LE(s->excess[0], 10.25f);
    // The first sample does not move (the run starts from it): its scale is
    // 1, and the smoothing lets the scales grow 2.5 % a sample from there.
    EXPECT_EQ(s->excess[0], 1.0f);
    for (int u = 0; u < 16 * n; ++u) EXPECT_GE(s->excess[u], 1.0f) << u;
    for (int u = 100; u < 16 * n; ++u) EXPECT_NEAR(s->excess[u], 10.0f, 0.01f) << u;
    // A signal that stands still for a sample pulls the scales near it down
    // to 1 the same way.
    for (int u = 0; u < 16 * n; ++u) EXPECT_EQ(x[u], smooth[u]) << u;

    for (int u = 0; u < 16 * n; ++u) x[u] = (u / 512) % 2 ? 4000.0f : -4000.0f;
    const std::vector<float> x0 = x;
    std::fill(s->excess, s->excess + 16 * n, 1.0f);
    x = x0;
    s->limit(BlockPart::whole, x.data(), lim.data(), n, 1);
    const float level = 4096.0f;
    float largest = 0.0f;
    for (int u = 1; u < 16 * n; ++u) {
        const float step = std::fabs(x[u] - x[u - 1]);
        largest = std::max(largest, step / level);
    }
    float cap = 0.0f;
    for (auto& pair : s->range_pairs) cap = std::max(cap, pair[1]);
    EXPECT_LE(largest, cap + 1e-5f);
    EXPECT_LT(largest, 0.3f);
    // The limited square still swings from one level to the other.
    EXPECT_NEAR(x[1023], 4000.0f, 1.0f);
}

// Part 2 starts from the frame's last sample, not from the sample before
// its segment; part 1 from the first.
TEST(RfStepLimiter, SecondHalfStartsFromTheLastSample) {
    constexpr int n = 64;
    auto s = std::make_unique<RfStepLimiter>();
    s->prepare(RfStepShape{}, false, 3, 13, 44100.0f);
    std::vector<float> lim(n, 1.0f);
    std::vector<float> x(16 * n, 0.0f);
    x[16 * n - 1] = 3000.0f;  // the frame's last sample
    x[8 * n - 1] = -3000.0f;  // the sample before the second half
    std::fill(s->excess, s->excess + 16 * n, 1.0f);
    s->limit(BlockPart::second_half, x.data(), lim.data(), n, 1);
    // From 3000 the first step of part 2 can only fall by the table's small
    // step near +L, not jump to 0.
    EXPECT_GT(x[8 * n], 3000.0f - 0.1f * 4096.0f);
    EXPECT_EQ(x[8 * n - 1], -3000.0f);
}
