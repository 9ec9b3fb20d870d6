// Natural dynamics inside the block chain, measured on its output: it only
// ever adds, most around each band's expected maximum, and at strength 0 it
// gives the input back.
#include "dynamics/natural_dynamics.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dynamics/band_stage_fixture.h"

namespace {

// Whole periods over the measured 16384 frames: 86 Hz (band 2), 689 Hz
// (band 8), 2756 Hz (band 12), 11025 Hz (band 16).
constexpr double tone_hz[4] = {44100.0 * 32 / 16384, 44100.0 * 256 / 16384, 44100.0 * 1024 / 16384,
                               44100.0 * 4096 / 16384};
// Their bands' expected maxima at the default expected input level (3x).
constexpr float expected_peak[4] = {3 * 7494.12f, 3 * 6969.84f, 3 * 3659.68f, 3 * 1223.32f};

}  // namespace

// A chord of four tones in four bands, from far below the bands' expected
// maxima to beyond them: every tone comes out at least as loud as it went
// in, and near the expected maximum clearly louder.
TEST(NaturalDynamics, SlowNeverAttenuates) {
    for (float level : {0.03f, 0.3f, 1.0f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << "tones at " << level << " x the expected maximum");
        std::vector<Tone> chord;
        for (int j = 0; j < 4; ++j) chord.push_back({tone_hz[j], std::min(level * expected_peak[j], 30000.0f)});
        const EngineRun r = run_engine([](Engine& e) { e.NdEnable = 1; }, stereo_tones(30000, chord, chord));
        for (int j = 0; j < 4; ++j)
            for (int c = 0; c < 2; ++c) {
                const double gain = db(r.out_amplitude(c, tone_hz[j], 16384) / r.in_amplitude(c, tone_hz[j], 16384));
                EXPECT_GT(gain, -0.001) << tone_hz[j] << " Hz";
                if (level == 1.0f) {
                    EXPECT_GT(gain, 2.0) << tone_hz[j] << " Hz";
                }
            }
    }
}

// At strength 0 every factor is 1: the bands add up to the input again (the
// fourth-root split and the power-0.75 joining make raised-cosine
// crossovers).
TEST(NaturalDynamics, TransparentAtStrengthZero) {
    const EngineRun r = run_engine(
        [](Engine& e) {
            e.NdEnable = 1;
            e.natural_dynamics->effect_strength = 0.0f;
        },
        stereo_test_signal(20000, 8000.0f));
    EXPECT_LT(max_difference(r.out, r.in), 0.05);
}
