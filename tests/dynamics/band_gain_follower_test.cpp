#include "dynamics/band_gain_follower.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

// The four-lane gain law follows the scalar one bit for bit: the same
// detector values, limits and speeds in each lane give the same gains and
// ramps, through attacks and releases, over many samples.
TEST(BandGainFollower, FourLanesFollowTheScalarLawBitForBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.0f, 30000.0f);
    const float limit[4] = {6270.0f, 7290.0f, 1190.0f, 3560.0f};
    const float up[4] = {0.00005f, 0.0001f, 0.002f, 0.00001f};
    const float down[4] = {0.0004f, 0.01f, 0.3f, 0.0004f};
    const float share = 0.7f;
    float g[4] = {1.0f, 1.0f, 0.5f, 1.0f}, r[4] = {1.0f, 0.0f, 1.0f, 0.5f};
    f4::Float4 vg = f4::load(g), vr = f4::load(r);
    f4::Float4 vup4;
    f4::Float4 vkeep;
    for (int k = 0; k < 4; ++k) {
        vup4[k] = 4.0f * up[k];
        vkeep[k] = 1.0f - down[k];
    }
    for (int i = 0; i < 20000; ++i) {
        // Bursts and silences, so both branches of the law run often.
        const float scale = (i / 500) % 2 ? 1.0f : 0.001f;
        float d[4];
        for (float& x : d) x = level(random) * scale;
        const float wb = 0.25f + 0.75f * static_cast<float>(i % 64) / 64.0f;
        f4::Float4 vlimit = f4::load(limit) * wb;
        for (int k = 0; k < 4; ++k) follow_band_gain(d[k], limit[k] * wb, share, up[k], down[k], g[k], r[k]);
        follow_band_gain4(f4::load(d), vlimit, share, f4::load(up), vup4, f4::load(down), vkeep, vg, vr);
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(std::bit_cast<uint32_t>(vg[k]), std::bit_cast<uint32_t>(g[k])) << "sample " << i << " lane " << k;
            ASSERT_EQ(std::bit_cast<uint32_t>(vr[k]), std::bit_cast<uint32_t>(r[k])) << "sample " << i << " lane " << k;
        }
    }
    EXPECT_LT(g[0], 1.0f);  // the loud stretches pressed the gains down
}
