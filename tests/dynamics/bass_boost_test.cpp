#include "dynamics/bass_boost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dynamics/block_runner.h"

namespace {

constexpr double half_pi = 1.5707963267948966;

struct BoostFixture {
    explicit BoostFixture(int order) : runner(order), boost(runner.bus.bus, runner.bus.shared.data()) {
        // The ceiling the chain gives without the multiband's level: 1.5 x 32768.
        boost.bass_clip_level = boost.BbClp * 32768.0f;
    }

    std::vector<float> run(const std::vector<float>& in) {
        return runner.run(in, [this](float* block) {
            boost.process(&runner.context, runner.work.floats, &runner.pool, block);
            return block;
        });
    }

    BlockRunner runner;
    BassBoost boost;
};

// The small-signal gain: the boost band's low part is replaced by its
// saturated form, pi/2 times the small values. The band's filter falls
// linearly over the bins of the block's transform from 1 at 0 Hz to 0 at
// the bin of "BbFrq2" (120 Hz: bin 11 of 4096 points, 118.4 Hz; bin 5 of
// 2048, 107.7 Hz). To preserve louder peaks the low part passes the filter
// twice (the second pass removes what its clipping added).
double expected_gain(double hz, double strength, bool preserve, int order) {
    const double bin_hz = 44100.0 / (1 << order);
    const double top = std::floor(120.0 / bin_hz) * bin_hz;
    const double share = std::max(1.0 - hz / top, 0.0);
    return 1.0 + strength * (half_pi - 1.0) * (preserve ? share * share : share);
}

double gain_at(BoostFixture& f, double hz, float amplitude) {
    const long frames = 12 * 4096;
    const std::vector<float> in = stereo_tones(frames, {{hz, amplitude}});
    const std::vector<float> out = f.run(in);
    // Half a second: whole periods of every tone used here.
    return tone_gain(in, out, hz, 4 * 4096, 22050);
}

}  // namespace

TEST(BassBoost, SmallSignalGainFollowsTheBoostCurve) {
    for (int order : {12, 11}) {
        for (uint8_t preserve : {1, 0}) {
            for (double strength : {0.5, 1.0, 2.0}) {
                for (double hz : {20.0, 40.0, 60.0}) {
                    SCOPED_TRACE(testing::Message() << "order " << order << ", preserve " << int(preserve)
                                                    << ", strength " << strength << ", " << hz << " Hz");
                    BoostFixture f(order);
                    f.boost.BbStren = static_cast<float>(strength);
                    f.boost.BbPreLou = preserve;
                    EXPECT_NEAR(db(gain_at(f, hz, 300.0f)), db(expected_gain(hz, strength, preserve, order)), 0.2);
                }
            }
        }
    }
}

TEST(BassBoost, NothingChangesAboveTheHarmonicsBand) {
    for (double hz : {160.0, 300.0, 1000.0, 6000.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        BoostFixture f(12);
        f.boost.BbStren = 2.0f;
        EXPECT_NEAR(db(gain_at(f, hz, 8000.0f)), 0.0, 0.01);
    }
}

// Loud bass is flattened at the ceiling c: without "preserve louder peaks"
// its peaks are held there; with it, the part above c passes as it came.
TEST(BassBoost, LoudBassIsHeldAtTheCeilingUnlessLouderPeaksArePreserved) {
    const long frames = 12 * 4096;
    const std::vector<float> in = stereo_tones(frames, {{40.0, 30000.0f}});
    for (uint8_t preserve : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "preserve " << int(preserve));
        BoostFixture f(12);
        f.boost.BbPreLou = preserve;
        f.boost.bass_clip_level = 10000.0f;
        const std::vector<float> out = f.run(in);
        const double peak = stereo_peak(out, 4 * 4096, 10 * 4096);
        if (preserve) {
            EXPECT_GT(peak, 30000.0);
        } else {
            // The boost band at 40 Hz keeps a third of the tone unprocessed.
            const double kept = 30000.0 * (1.0 - (1.0 - 40.0 / 120.0));
            EXPECT_LT(peak, kept + 10000.0 * 1.1);
        }
    }
}

TEST(BassBoost, StrengthZeroChangesNothingAndDifferenceGivesOnlyTheBoostedBass) {
    const std::vector<float> in = stereo_tones(12 * 4096, {{50.0, 500.0f}, {1000.0, 5000.0f}});
    BoostFixture plain(12);
    plain.boost.BbStren = 0.0f;
    EXPECT_LT(max_difference(plain.run(in), in, 4 * 4096, 10 * 4096), 0.01);

    BoostFixture difference(12);
    difference.boost.BbDiff = 1;
    const std::vector<float> out = difference.run(in);
    EXPECT_LT(tone_at(out, 0, 1000.0, 4 * 4096, 22050), 1.0);
    const double share = 1.0 - 50.0 / (11 * 44100.0 / 4096);
    const double boosted = 500.0 * half_pi * share * share;
    EXPECT_NEAR(tone_at(out, 0, 50.0, 4 * 4096, 22050), boosted, 0.03 * boosted);
}

// Blocks of order 9 are too short for the bass band: they are unwindowed
// and mirrored to twice their length. Low bass is still boosted, the rest
// passes.
TEST(BassBoost, ShortBlocksAreDoubledForTheBassBand) {
    BoostFixture f(9);
    f.boost.BbStren = 1.0f;
    f.boost.BbPreLou = 0;
    const double low = db(gain_at(f, 20.0, 300.0f));
    EXPECT_GT(low, 1.5);
    EXPECT_LT(low, db(half_pi) + 0.2);
    BoostFixture g(9);
    EXPECT_NEAR(db(gain_at(g, 1000.0, 8000.0f)), 0.0, 0.05);
}
