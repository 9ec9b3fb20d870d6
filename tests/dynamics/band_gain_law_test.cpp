#include "dynamics/band_gain_law.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// An infinite level over an infinite threshold puts the table position at
// NaN; the law must read inside its table and give a usable gain, while
// ordinary levels keep their curve.
TEST(BandGainLaw, NonFiniteLevelsStayInsideTheTables) {
    const float inf = std::numeric_limits<float>::infinity();
    BandGainLaw law;
    law.update(6.0f, 4.0f, inf);
    for (float x : {inf, -inf, std::nanf(""), 0.0f, 1.0f, 1e30f}) {
        const float g = law.gain(x);
        EXPECT_TRUE(std::isfinite(g)) << x;
        EXPECT_GE(g, 0.0f) << x;
        EXPECT_LE(g, 1.0f) << x;
    }

    BandGainLaw ordinary;
    ordinary.update(6.0f, 4.0f, 1000.0f);
    EXPECT_EQ(ordinary.gain(10.0f), 1.0f);
    // 20 dB over the threshold at 4:1 leaves 15 dB of reduction.
    EXPECT_NEAR(20.0f * std::log10(ordinary.gain(10000.0f)), -15.0f, 0.2f);
}
