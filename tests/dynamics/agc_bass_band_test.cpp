#include "dynamics/agc_bass_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "dynamics/block_runner.h"
#include "dynamics/rms_agc.h"

namespace {

std::function<float*(float*)> bass_stage(AgcBassBand& stage, BlockRunner& r) {
    return [&stage, &r](float* b) {
        stage.agc_target_copy = 35000.0f;
        stage.separation_copy = 0.3f;
        stage.process(&r.context, r.work.floats, b);
        return b;
    };
}


}  // namespace

// The bass is levelled against its own target, the AGC target times
// "AbRelMax" (42000 by default), on the soft target curve: a bass at level L
// settles at the gain y (2 - y) with y = target / 2L (never above 1), while
// the rest of the spectrum passes untouched.
TEST(AgcBassBand, BassFollowsItsOwnTarget) {
    for (float bass : {4000.0f, 12000.0f, 30000.0f}) {
        SCOPED_TRACE(bass);
        BlockRunner r(12);
        AgcBassBand stage(r.bus.bus, r.bus.shared.data());
        stage.bass_up_speed = 1e-3f;  // settle within the test
        const std::vector<float> in = stereo_tones(seconds(3.0), {{60.0, bass}, {2000.0, 8000.0f}});
        const std::vector<float> out = r.run(in, bass_stage(stage, r));
        const RmsAgc& e = *stage.bass_engine;
        EXPECT_EQ(e.target_level[0], 42000);
        const float y = std::min(42000.0f / (2.0f * e.level_now[0]), 1.0f);
        const double expected = y * (2.0f - y);
        const long span = seconds(0.5), at = seconds(2.3);
        EXPECT_NEAR(tone_gain(in, out, 60.0, at, span), expected, 0.01);
        EXPECT_NEAR(tone_gain(in, out, 2000.0, at, span), 1.0, 1e-3);
    }
}

// Without bass the crossover's two parts add up to the block again.
TEST(AgcBassBand, BlockWithoutBassPassesUnchanged) {
    BlockRunner r(11);
    AgcBassBand stage(r.bus.bus, r.bus.shared.data());
    const std::vector<float> in = stereo_tones(seconds(1.0), {{60.0, 0.0f}, {2000.0, 20000.0f}});
    const std::vector<float> out = r.run(in, bass_stage(stage, r));
    EXPECT_LT(max_difference(out, in, seconds(0.1), seconds(0.9)), 0.05);
}
