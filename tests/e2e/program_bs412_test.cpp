// The real program with the BS.412 power control at the default latency of
// 4096 samples: after a loud stretch has pulled its fast gain down, a quiet
// tone comes back up at the speed of the fast gain's follower, measured in
// dB per second against the follower written here from its law.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "console_defaults.h"
#include "program_runner.h"

using namespace test_support;

namespace {

constexpr int bs412_rate = 44100;

// The fast gain's follower: per block it may rise by the factor
// (1.0005 - 0.0003 s^2)^G, with G = (N - 1024) / 2048 for blocks of N
// frames; its speed term s grows by G x 0.00125 per block while the gain
// holds or rises, so after a steady stretch it stands at 1. Blocks follow
// each other one hop (N/2 at full quality) apart. The rise in dB per second
// at speed term s:
double follower_rise_db_per_second(int frames, double s) {
    const double g = (frames - 1024) / 2048.0;
    const double blocks_per_second = bs412_rate / (frames / 2.0);
    return blocks_per_second * g * 20.0 * std::log10(1.0005 - 0.0003 * s * s);
}

// The level in dB of `seconds` of the left channel of `y` from `from` seconds.
double level_db(const std::vector<std::int16_t>& y, double from, double seconds) {
    const long first = std::lround(from * bs412_rate), count = std::lround(seconds * bs412_rate);
    double sum = 0.0;
    for (long f = first; f < first + count; ++f) sum += static_cast<double>(y[2 * f]) * y[2 * f];
    return 10.0 * std::log10(sum / static_cast<double>(count));
}

}  // namespace

TEST(ProgramBs412, SlowFastGainRisesAtItsFollowersSpeed) {
    TempDir dir;
    const std::string settings = e2e::console_defaults_with(dir, {{"BS412", "Enabled", "1"},
                                                                  {"Common", "Pre amplifier", "1"},
                                                                  {"Pre Compressor", "Enabled", "0"},
                                                                  {"Multiband Compressor", "Enabled", "0"}});
    ASSERT_FALSE(settings.empty());
    // 40 s of a 1 kHz tone at -3 dBFS (9 dB above the BS.412 reference
    // power), then 15 s of it at -20 dBFS, far below.
    constexpr double loud_seconds = 40.0, quiet_seconds = 15.0;
    const long loud = std::lround(loud_seconds * bs412_rate), frames = loud + std::lround(quiet_seconds * bs412_rate);
    std::vector<std::int16_t> tone(2 * frames);
    for (long f = 0; f < frames; ++f) {
        const double amplitude = 32767.0 * std::pow(10.0, (f < loud ? -3.0 : -20.0) / 20.0);
        tone[2 * f] = tone[2 * f + 1] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * 1000.0 * f / bs412_rate)));
    }
    const e2e::ProcessedSamples out = e2e::process_samples(dir, settings, tone);
    ASSERT_EQ(out.run.exit_code, 0) << out.run.err;
    const std::vector<std::int16_t>& y = out.samples;
    ASSERT_EQ(y.size(), tone.size());

    // The slope of the quiet tone's level, by least squares over quarter
    // seconds, from 2 s after the step (the blocks that still hold the loud
    // tone have passed) for 8 s.
    constexpr double step = 0.25, from = loud_seconds + 2.0, span = 8.0;
    double st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    int n = 0;
    for (double t = from; t + step <= from + span + 1e-9; t += step, ++n) {
        const double l = level_db(y, t, step);
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    const double slope = (n * stl - st * sl) / (n * stt - st * st);
    const double expected = follower_rise_db_per_second(4096, 1.0);
    RecordProperty("rise_db_per_second", std::to_string(slope));
    EXPECT_NEAR(slope, expected, 0.03 * expected);
    // The quiet tone is still below its input level: the gain was rising
    // all along.
    EXPECT_LT(level_db(y, from + span, 1.0), level_db(tone, from + span, 1.0) - 0.05);
}
