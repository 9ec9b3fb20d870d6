#include "dynamics/bass_protection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <functional>
#include <vector>

#include "dynamics/block_runner.h"
#include "stage/scratch_pool.h"

namespace {

using std::numbers::pi;

struct ProtectionFixture {
    explicit ProtectionFixture(int order) : runner(order), protection(runner.bus.bus, runner.bus.shared.data()) {}

    // The chain's way: the result in a fresh "outgoing" buffer, the input
    // released.
    std::vector<float> run(const std::vector<float>& in) {
        return runner.run(in, [this](float* block) {
            float* out = runner.pool.claim("outgoing");
            protection.process(&runner.context, runner.work.floats, block, out);
            runner.pool.release(block);
            return out;
        });
    }

    BlockRunner runner;
    BassProtection protection;
};

// The fundamental that a sine of amplitude a keeps when clipped at c.
double clipped_fundamental(double a, double c) {
    const int steps = 100000;
    double s = 0.0;
    for (int k = 0; k < steps; ++k) {
        const double t = 2.0 * pi * (k + 0.5) / steps;
        s += std::clamp(a * std::sin(t), -c, c) * std::sin(t);
    }
    return 2.0 * s / steps;
}

double tone_out(const std::vector<float>& out, double hz) { return tone_at(out, 0, hz, 4 * 4096, 22050); }

}  // namespace

// A bass tone at twice the clip level a (140 % of full scale, lowered by the
// clipper's drive) is clipped at a; the spectral guard then removes the
// clipping products, which the unprocessed block does not have, and leaves
// the clipped tone's fundamental. With two steps a tone below both splits is
// clipped twice. A tone below a, and one above the bass band at any level,
// pass unchanged.
TEST(BassProtection, BassOverTheClipLevelIsHeldThereAndHigherTonesPass) {
    struct Case {
        float drive;
        uint8_t two_steps;
    };
    for (Case c : {Case{0.0f, 0}, Case{1.0f, 0}, Case{0.0f, 1}}) {
        SCOPED_TRACE(testing::Message() << "drive " << c.drive << ", two steps " << int(c.two_steps));
        const double a = 140.0 * 327.68 / (1.0 + c.drive);
        for (double amplitude : {2.0 * a, 0.5 * a}) {
            ProtectionFixture f(12);
            f.protection.clipper_drive = c.drive;
            f.protection.LdBsPr2S = c.two_steps;
            const std::vector<float> in = stereo_tones(12 * 4096, {{40.0, static_cast<float>(amplitude)}});
            double expected = amplitude;
            if (amplitude > a) expected = clipped_fundamental(amplitude, a);
            if (amplitude > a && c.two_steps) expected = clipped_fundamental(expected, a);
            EXPECT_NEAR(tone_out(f.run(in), 40.0), expected, 0.02 * expected) << amplitude;
        }
        ProtectionFixture f(12);
        f.protection.clipper_drive = c.drive;
        f.protection.LdBsPr2S = c.two_steps;
        const std::vector<float> in = stereo_tones(12 * 4096, {{1000.0, static_cast<float>(2.0 * a)}});
        EXPECT_LT(max_difference(f.run(in), in, 4 * 4096, 10 * 4096), 0.002 * a);
    }
}

// The deep bass boost: a sine saturator whose slope at 0 is
// (pi q / 2) / sin(pi q / 2), q = sqrt(boost / 100), on the band below
// 0 .. 125 Hz (its filter falls linearly over the transform's bins from 1 at
// 0 Hz to 0 at bin 11, 118.4 Hz); so small deep bass comes out pi/2 louder
// at 100 %, less the share the band's ramp leaves out at its frequency.
TEST(BassProtection, DeepBassBoostRaisesSmallDeepBass) {
    for (float boost : {25.0f, 100.0f}) {
        SCOPED_TRACE(testing::Message() << "boost " << boost);
        ProtectionFixture f(12);
        f.protection.LdBsShap = boost;
        const double q = std::sqrt(0.01 * boost);
        const double slope = (pi * q / 2.0) / std::sin(pi * q / 2.0);
        for (double hz : {30.0, 80.0}) {
            const std::vector<float> in = stereo_tones(12 * 4096, {{hz, 500.0f}});
            const double share = 1.0 - hz / (11 * 44100.0 / 4096);
            const double expected = 500.0 * (1.0 + (slope - 1.0) * share);
            EXPECT_NEAR(tone_out(f.run(in), hz), expected, 0.02 * 500.0) << hz;
        }
    }
}

TEST(BassProtection, InputGainEstimatesTheDeepBoost) {
    ProtectionFixture f(12);
    EXPECT_EQ(f.protection.input_gain(), 1.0f);
    f.protection.LdBsShap = 100.0f;
    EXPECT_NEAR(f.protection.input_gain(), 1.0 + (pi / 2.0 - 1.0) * 1.4, 1e-3);
    // Out-of-range settings stay finite.
    f.protection.LdBsShap = -50.0f;
    EXPECT_EQ(f.protection.input_gain(), 1.0f);
    f.protection.LdBsFilt = 0.0f;
    f.protection.LdBsShap = 100.0f;
    EXPECT_TRUE(std::isfinite(f.protection.input_gain()));
}

// At a clip level or a deep boost of 0 the constants stay finite: the deep
// band is removed, nothing becomes a NaN.
TEST(BassProtection, ZeroSettingsStayFinite) {
    ProtectionFixture f(10);
    f.protection.LdBsFilt = 0.0f;
    f.protection.LdBsShap = 50.0f;
    f.protection.LdBsPr2S = 1;
    const std::vector<float> in = stereo_tones(12 * 1024, {{50.0, 9000.0f}, {2000.0, 9000.0f}});
    for (float v : f.run(in)) ASSERT_TRUE(std::isfinite(v));
}
