#include "console/output_conditioning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(OutputConditioning, DitherClampAndRoundHalfToEven) {
    struct Case {
        float x;
        int u;
        int loop, tail;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        // loop: x + (u/65536 - 0.5) * 0.95; tail: (x - 0.5) + u/65536
        {100.0f, 0, 100, 100},       // 99.525 -> 100; 99.5 -> 100 (even)
        {101.0f, 0, 101, 100},       // 100.525 -> 101; 100.5 -> 100 (even)
        {102.0f, 0, 102, 102},       // 101.525 -> 102; 101.5 -> 102 (even)
        {101.5f, 16384, 101, 101},   // 101.2625 -> 101; 101.25 -> 101
        {-3.3f, 32767, -3, -3},
        {0.2f, 0, 0, 0},             // -0.275 -> 0; -0.3 -> 0
        {40000.0f, 16384, 32767, 32767},
        {32767.4f, 32767, 32767, 32767},
        {-40000.0f, 0, -32768, -32768},
        {-32768.2f, 32767, -32768, -32768},
        {inf, 0, 32767, 32767},
        {-inf, 0, -32768, -32768},
        {nan, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console::condition_sample(c.x, c.u), c.loop) << c.x << " " << c.u;
        EXPECT_EQ(console::condition_tail_sample(c.x, c.u), c.tail) << c.x << " " << c.u;
    }
}

// The dither only ever lowers a value, by less than half a step: an integer
// input comes out as itself or one below, never above.
TEST(OutputConditioning, DitherStaysWithinOneStepBelow) {
    for (int u = 0; u <= 32767; u += 97) {
        for (float x : {-1000.0f, -0.7f, 0.0f, 0.5f, 1234.25f, 32000.9f}) {
            const int loop = console::condition_sample(x, u);
            const int tail = console::condition_tail_sample(x, u);
            EXPECT_LE(loop, std::ceil(x));
            EXPECT_GE(loop, std::floor(x) - 1);
            EXPECT_LE(tail, std::ceil(x));
            EXPECT_GE(tail, std::floor(x) - 1);
        }
    }
}

// The conversion rounds by a shift instead of calling nearbyint: held
// against nearbyint on every half-way value of the range, their neighbours,
// the clamp edges and a sweep of fractions.
TEST(OutputConditioning, ShiftRoundingMatchesNearbyint) {
    auto reference = [](double y) -> int {
        float f = static_cast<float>(y);
        if (std::isnan(f)) return 0;
        if (f < -32768.0f) f = -32768.0f;
        if (f > 32767.0f) f = 32767.0f;
        return static_cast<int>(std::nearbyint(f));
    };
    int mismatches = 0;
    auto check = [&](float f) {
        if (console::conditioning_detail::to_16_bit(f) != reference(f) && ++mismatches < 10) ADD_FAILURE() << f;
    };
    for (int k = -32770; k <= 32770; ++k) {
        const float base = static_cast<float>(k);
        for (float f : {base, base + 0.5f, base - 0.5f, base + 0.25f, base - 0.75f}) {
            check(f);
            check(std::nextafter(f, 1e9f));
            check(std::nextafter(f, -1e9f));
        }
    }
    for (float f = -33000.0f; f < 33000.0f; f += 0.0371f) check(f);
    for (float f : {0.0f, -0.0f, 1e-30f, -1e-30f, 0.49999997f, -0.49999997f, 1e9f, -1e9f}) check(f);
    EXPECT_EQ(mismatches, 0);
}

// The block form holds to the per-sample form bit for bit: every draw
// against values at and around halves, the clamp edges, NaN and infinities.
TEST(OutputConditioning, BlockFormMatchesThePerSampleForm) {
    std::vector<float> values;
    std::vector<int> draws;
    const float specials[] = {0.0f, -0.0f, 0.5f, -0.5f, 0.475f, 1.025f, 32767.0f, 32767.475f, 32767.6f,
                              -32768.0f, -32768.2f, -32767.6f, 1e9f, -1e9f, NAN, INFINITY, -INFINITY};
    for (int u = 0; u <= 32767; u += 13)
        for (float x : specials) {
            values.push_back(x);
            draws.push_back(u);
        }
    for (int k = -40000; k <= 40000; k += 7) {
        values.push_back(static_cast<float>(k) * 0.999f);
        draws.push_back((k * 7919) & 32767);
    }
    std::vector<std::int16_t> out(values.size());
    std::vector<float> scratch = values;
    console::condition_samples(scratch.data(), draws.data(), out.data(), static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(out[i], console::condition_sample(values[i], draws[i])) << values[i] << " " << draws[i];
}

}  // namespace
