// The real program band-limits its output with the output filter switched on
// in a settings file: a 16 kHz tone is removed while 14 kHz passes, and the
// output keeps the input's length. The filter is off by default, so without
// it both tones pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "filters/filter_fixture.h"
#include "program_runner.h"

using namespace test_support;

namespace {

constexpr int rate = 44100;

struct Case {
    const char* settings;      // settings file text; empty: the defaults
    double max_16k_db;         // 16 kHz output relative to its input, at most
    double min_16k_db;         // and at least
};

TEST(ProgramOutputFilter, SixteenKilohertzRemovedFourteenPasses) {
    const Case cases[] = {
        {"[Output Filter]\r\nEnabled=1\r\n", -60.0, -400.0},
        {"", 0.5, -0.5},
    };
    // Left 14 kHz, right 16 kHz, 3 s at -12 dBFS: well below the levels any
    // stage that is on by default acts on.
    const float amplitude = 8000.0f;
    const int frames = 3 * rate;
    const std::vector<float> x = stereo_sine(frames, 14000.0 * 3, amplitude, 16000.0 * 3, amplitude);
    std::vector<std::int16_t> samples(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) samples[i] = static_cast<std::int16_t>(std::lround(x[i]));
    Bytes input;
    put_samples(input, samples);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        TempDir dir;
        write_file(dir.file("in.raw"), input);
        write_file(dir.file("s.vxs"), Bytes(c.settings, c.settings + std::string(c.settings).size()));
        const e2e::ProgramResult r = e2e::run_aurivox(
            {{"-q", "-s", dir.file("s.vxs"), dir.file("in.raw"), dir.file("out.raw")}, {}, dir.file(""), {}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::int16_t> y = samples_of(read_file(dir.file("out.raw")));
        ASSERT_EQ(y.size(), samples.size());
        // One second from the middle: whole periods of both tones.
        const std::vector<float> out(y.begin() + 2 * rate, y.begin() + 4 * rate);
        const double left = db(tone_amplitude(out.data(), 0, rate, 14000.0) / amplitude);
        const double right = db(tone_amplitude(out.data(), 1, rate, 16000.0) / amplitude);
        RecordProperty(c.settings[0] ? "filtered_16k_db" : "plain_16k_db", std::to_string(right));
        EXPECT_NEAR(left, 0.0, 0.5) << "14 kHz passes";
        EXPECT_LE(right, c.max_16k_db);
        EXPECT_GE(right, c.min_16k_db);
    }
}

}  // namespace
