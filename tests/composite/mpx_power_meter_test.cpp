#include "composite/mpx_power_meter.h"

#include <gtest/gtest.h>

namespace {

int stored_level(float x) {
    MpxPowerMeter m;
    m.meter_rate = 1.0f;
    m.add_composite_sample(x);
    return m.level_ring[0];
}

int stereo_level(float l, float r) {
    MpxPowerMeter m;
    m.meter_rate = 1.0f;
    m.add_stereo_sample(l, r);
    return m.level_ring[0];
}

}  // namespace

TEST(MpxPowerMeter, LevelsOfCompositeSamplesAndStereoPairs) {
    EXPECT_EQ(stored_level(40000.0f), 32767);
    EXPECT_EQ(stored_level(-40000.0f), -32768);
    EXPECT_EQ(stored_level(0.9f), 0);
    EXPECT_EQ(stored_level(-0.9f), 0);
    EXPECT_EQ(stored_level(-1234.7f), -1234);
    // The multiplex-equivalent level: the sum plus the difference's share.
    EXPECT_EQ(stereo_level(32767.0f, 32767.0f), 32767);
    EXPECT_EQ(stereo_level(32767.0f, -32768.0f), 23170);
    EXPECT_EQ(stereo_level(1000.0f, 1000.0f), 1000);
    EXPECT_EQ(stereo_level(1000.0f, -1000.0f), 707);
    EXPECT_EQ(stereo_level(99999.0f, 99999.0f), 32767);  // clamped before
}

// The 60-second sum is exact: after a full window of level 100, each new
// value replaces the oldest.
TEST(MpxPowerMeter, WindowSumIsExactAndFollowsTheRate) {
    MpxPowerMeter m;
    m.meter_rate = 1.0f;  // a window of 60 values
    for (int i = 0; i < 60; ++i) m.add_composite_sample(100.0f);
    EXPECT_EQ(m.window_length, 60);
    EXPECT_EQ(m.window_energy, 10000 * 60);
    m.add_composite_sample(0.0f);
    EXPECT_EQ(m.window_energy, 10000 * 59);
    EXPECT_EQ(m.block_energy, 10000 * 60);
    // A new rate makes a new, empty window; the block sum continues.
    m.meter_rate = 2.0f;
    m.add_composite_sample(10.0f);
    EXPECT_EQ(m.window_length, 120);
    EXPECT_EQ(m.window_energy, 100);
    EXPECT_EQ(m.block_energy, 10000 * 60 + 100);
    m.reset();
    EXPECT_EQ(m.window_length, -1);
    EXPECT_EQ(m.level_ring, nullptr);
    EXPECT_EQ(m.block_energy, 0);
    // Without a rate there is no window, but nothing fails.
    m.meter_rate = -1.0f;
    m.add_composite_sample(5.0f);
    EXPECT_EQ(m.window_length, 0);
    EXPECT_EQ(m.block_energy, 25);
}
