// The noise gate inside the block chain: in a band with a steady tone the
// gate takes threshold / (peak + threshold) of the band for noise, so the
// block keeps peak / (peak + threshold) of the tone, and with Difference on
// the output is the part taken.
#include "dynamics/noise_gate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dynamics/band_stage_fixture.h"

namespace {

constexpr double band4_hz = 2756.25;  // the middle of band 4, a whole bin at every frame size
constexpr float threshold = 100.0f;

}  // namespace

// The gain the gate holds where each block hands over to the next follows
// the formula closely. The output of the block's second half, which the
// gate follows on the windowed signal against windowed thresholds, strays a
// little from it: the kept part by a tenth of a dB, the small removed part
// of a loud tone by up to 1 dB.
TEST(NoiseGate, SteadyToneKeepsPeakOverPeakPlusThreshold) {
    struct Case {
        float ratio;     // tone peak / threshold
        double kept_db;  // the kept tone: 20 log(ratio / (ratio + 1))
        double removed_tolerance_db;
    };
    for (const Case& c : {Case{10.0f, -0.828, 1.0}, Case{1.0f, -6.021, 0.2}, Case{0.1f, -20.828, 0.15}}) {
        for (uint8_t difference : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "tone at " << c.ratio << " x threshold, difference " << int(difference));
            const float amplitude = c.ratio * threshold;
            float gate_gain[2] = {};
            const EngineRun r = run_engine(
                [&](Engine& e) {
                    e.NoisEnab = 1;
                    e.NoisDiff = difference;
                    e.noise_gate->noise_threshold[4] = threshold;
                },
                stereo_tones(44100, {{band4_hz, amplitude}}, {{band4_hz, amplitude}}),
                [&](Engine& e) { std::copy_n(e.noise_gate->saved_band_gain[4], 2, gate_gain); });
            const double removed = 1.0 / (c.ratio + 1.0);
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_NEAR(gate_gain[ch], removed, 1e-3);
                const double measured = db(r.out_amplitude(ch, band4_hz, 16384) / amplitude);
                if (difference) {
                    EXPECT_NEAR(measured, db(removed), c.removed_tolerance_db) << ch;
                } else {
                    EXPECT_NEAR(measured, c.kept_db, 0.15) << ch;
                }
            }
        }
    }
}

// Silence stays silence: no band ever rises above its threshold, so the gate
// takes everything there is (nothing), and never adds anything.
TEST(NoiseGate, SilenceStaysSilent) {
    const EngineRun r = run_engine([](Engine& e) { e.NoisEnab = 1; }, std::vector<float>(2 * 30000, 0.0f));
    float peak = 0.0f;
    for (float v : r.out) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1e-4f);
}
