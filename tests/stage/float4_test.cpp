/*
 * Checks the four-lane float helpers against their scalar counterparts. min, max, abs and copysign
 * are compared bit for bit over every pair of awkward values. The pair shuffles and unaligned load
 * and store are checked with fixed lanes. select, and any on masks built by hand and by
 * comparison, are also covered.
 */
#include "stage/float4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Values where the lane operations could part from the scalar ones: signed
// zeros, infinities, NaN, subnormals, equal operands.
const std::vector<float> awkward = {0.0f,  -0.0f, 1.0f, -1.0f, 0.5f, -2.5f, 1e-40f, -1e-40f, 3.4e38f,
                                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};

// Comparing raw bits separates +0 from −0 and lets a NaN result equal a NaN, which float == cannot
// do.
uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

}  // namespace

// Every pair of awkward values in every lane: each lane's result has the
// bits of the scalar function's.
TEST(Float4, LaneOperationsMatchTheScalarFunctionsBitForBit) {
    for (float a : awkward)
        for (float b : awkward) {
            // Lanes 0 and 1 hold the pair in both argument orders, and lanes 2 and 3 give equal
            // operands. With signed zeros and NaN, std::min and std::max return the first argument
            // unless the second compares less, so the lane result has to follow the same order.
            const f4::Float4 va = f4::Float4{a, b, a, b}, vb = f4::Float4{b, a, a, b};
            const f4::Float4 lo = f4::min(va, vb), hi = f4::max(va, vb);
            const f4::Float4 ab = f4::abs(va), sign = f4::copysign(va, vb);
            for (int k = 0; k < 4; ++k) {
                const float x = va[k], y = vb[k];
                EXPECT_EQ(bits(lo[k]), bits(std::min(x, y))) << x << " " << y;
                EXPECT_EQ(bits(hi[k]), bits(std::max(x, y))) << x << " " << y;
                EXPECT_EQ(bits(ab[k]), bits(std::fabs(x))) << x;
                EXPECT_EQ(bits(sign[k]), bits(std::copysign(x, y))) << x << " " << y;
            }
        }
}

TEST(Float4, PairShufflesAndMemoryRoundTrip) {
    const f4::Float4 a{0, 1, 2, 3}, b{4, 5, 6, 7};
    // The expected arrays show the pairing: middle is a's high pair then b's low pair, low is both
    // low pairs, and high is both high pairs.
    const f4::Float4 middle = f4::middle_pairs(a, b), low = f4::low_pairs(a, b), high = f4::high_pairs(a, b);
    const float want_middle[] = {2, 3, 4, 5}, want_low[] = {0, 1, 4, 5}, want_high[] = {2, 3, 6, 7};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(middle[k], want_middle[k]);
        EXPECT_EQ(low[k], want_low[k]);
        EXPECT_EQ(high[k], want_high[k]);
    }
    float memory[5] = {9, 9, 9, 9, 9};
    // memory + 1 is offset by one float, so the store is unaligned. memory[0] staying 9 shows that
    // only four floats are written.
    f4::store(memory + 1, b);  // any alignment
    EXPECT_EQ(memory[0], 9.0f);
    const f4::Float4 back = f4::load(memory + 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back[k], b[k]);
    // Lanes set to −1 take a and zero lanes take b, so lane 0 is a[0] = 0 and lane 1 is b[1] = 5.
    const f4::Mask4 m{-1, 0, -1, 0};
    const f4::Float4 chosen = f4::select(m, a, b);
    EXPECT_EQ(chosen[0], 0.0f);
    EXPECT_EQ(chosen[1], 5.0f);
}

TEST(Float4, AnyLaneSeesEveryLane) {
    EXPECT_FALSE(f4::any(f4::Mask4{}));
    for (int k = 0; k < 4; ++k) {
        f4::Mask4 m{};
        m[k] = -1;
        EXPECT_TRUE(f4::any(m)) << k;
    }
    const f4::Float4 x{1.0f, -0.0f, 3.0f, 0.0f};
    // Only lane 2 (3.0) exceeds 2. Nothing exceeds 3, which shows the comparison is strict.
    EXPECT_TRUE(f4::any(x > 2.0f));
    EXPECT_FALSE(f4::any(x > 3.0f));
}
