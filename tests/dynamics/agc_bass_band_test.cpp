#include "dynamics/agc_bass_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "dynamics/block_runner.h"
#include "dynamics/rms_agc.h"

namespace {

constexpr long seconds(double s) { return static_cast<long>(s * 44100.0); }

std::function<float*(float*)> bass_stage(AgcBassBand& stage, BlockRunner& r) {
    return [&stage, &r](float* b) {
        stage.agc_target_copy = 35000.0f;
        stage.separation_copy = 0.3f;
        stage.process(&r.context, r.work.floats, b);
        return b;
    };
}

// A 60 Hz tone at `bass` and a 2 kHz tone at `mid` on both channels.
std::vector<float> bass_and_mid(long frames, float bass, float mid) {
    std::vector<float> x(2 * frames);
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        x[2 * i] = x[2 * i + 1] =
            bass * float(std::sin(2 * M_PI * 60.0 * t)) + mid * float(std::sin(2 * M_PI * 2000.0 * t));
    }
    return x;
}

double tone_gain(const std::vector<float>& in, const std::vector<float>& out, double hz, long from, long span) {
    const double cycles = hz * static_cast<double>(span) / 44100.0;
    return tone_amplitude(out.data() + 2 * from, 0, static_cast<int>(span), cycles) /
           tone_amplitude(in.data() + 2 * from, 0, static_cast<int>(span), cycles);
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
        const std::vector<float> in = bass_and_mid(seconds(3.0), bass, 8000.0f);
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
    const std::vector<float> in = bass_and_mid(seconds(1.0), 0.0f, 20000.0f);
    const std::vector<float> out = r.run(in, bass_stage(stage, r));
    double worst = 0.0;
    for (long i = 2 * seconds(0.1); i < 2 * seconds(0.9); ++i)
        worst = std::max(worst, std::fabs(double(out[i]) - in[i]));
    EXPECT_LT(worst, 0.05);
}
