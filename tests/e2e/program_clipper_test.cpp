// The real program with the clipper switched on over the console defaults,
// on sixty seconds of music-like programme, next to the same run without
// it: loudness (EBU R128), sample peak and samples at full scale. The
// loudness meter is checked against the standard first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "r128_meter.h"
#include "support/audio_files.h"
#include "support/programme_signal.h"

using namespace test_support;

namespace {

struct Figures {
    double lufs = 0.0;
    int peak = 0;
    long full_scale = 0;
};

Figures measure(const std::vector<int16_t>& y) {
    Figures f;
    f.lufs = r128::integrated_loudness(y);
    for (int16_t v : y) {
        f.peak = std::max(f.peak, std::abs(static_cast<int>(v)));
        if (v >= 32767 || v <= -32767) ++f.full_scale;
    }
    return f;
}

std::string with_setting(const std::string& text, const std::string& line, const std::string& replacement) {
    const size_t at = text.find(line);
    if (at == std::string::npos) return text;
    return text.substr(0, at) + replacement + text.substr(at + line.size());
}

}  // namespace

// The K-weighting at 48 kHz is the standard's table; a 997 Hz sine at
// -20 dBFS on both channels reads -20 LUFS (1 kHz is weighted by +0.69 dB,
// the -0.691 offset takes it back), and 10 dB less reads 10 LU less.
TEST(R128Meter, MatchesTheStandard) {
    const r128::Biquad shelf = r128::shelf_stage(48000.0), hp = r128::highpass_stage(48000.0);
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-9);
    EXPECT_NEAR(hp.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR(hp.a2, 0.99007225036621, 1e-9);
    for (double dbfs : {-20.0, -30.0}) {
        std::vector<int16_t> s(2 * 44100 * 5);
        const double a = 32768.0 * std::pow(10.0, dbfs / 20.0);
        for (size_t i = 0; i < s.size() / 2; ++i)
            s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(std::lround(a * std::sin(2 * M_PI * 997.0 * i / 44100.0)));
        EXPECT_NEAR(r128::integrated_loudness(s), dbfs, 0.05) << dbfs;
    }
}

TEST(ProgramClipper, SlowSixtySecondsWithAndWithoutTheClipper) {
    TempDir dir;
    constexpr long frames = 44100L * 60;
    const std::vector<float> x = music_programme(frames, [](long s) {
        static const double rms[6] = {3000, 6000, 9000, 1500, 12000, 5000};
        return rms[(s / 10) % 6];
    });
    std::vector<int16_t> samples(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        samples[i] = static_cast<int16_t>(std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, x[i]))));
    Bytes input;
    put_samples(input, samples);
    write_file(dir.file("in.raw"), input);
    const e2e::ProgramResult exported =
        e2e::run_aurivox({{"-q", "-s", "", "-x", dir.file("defaults.vxs")}, {}, dir.file(""), {}});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    const std::string defaults = text_of(read_file(dir.file("defaults.vxs")));
    const std::string clipper = with_setting(defaults, "Extra loudness - Enabled=0", "Extra loudness - Enabled=1");
    ASSERT_NE(clipper, defaults);
    std::ofstream(dir.file("clipper.vxs")) << clipper;

    Figures figures[2];
    std::vector<int16_t> outputs[2];
    for (int on = 0; on < 2; ++on) {
        const std::string out = dir.file(on ? "clipped.raw" : "plain.raw");
        const e2e::ProgramResult r =
            e2e::run_aurivox({{"-q", dir.file("in.raw"), out, "-s", dir.file(on ? "clipper.vxs" : "defaults.vxs")},
                              {},
                              dir.file(""),
                              {}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        outputs[on] = samples_of(read_file(out));
        ASSERT_EQ(outputs[on].size(), samples.size());
        figures[on] = measure(outputs[on]);
    }
    std::ostringstream table;
    table << "console defaults: " << figures[0].lufs << " LUFS, peak " << figures[0].peak << ", "
          << figures[0].full_scale << " samples at full scale\nwith the clipper: " << figures[1].lufs << " LUFS, peak "
          << figures[1].peak << ", " << figures[1].full_scale << " samples at full scale\n";
    RecordProperty("figures", table.str());
    std::printf("%s", table.str().c_str());
    // The clipper takes the overs away and leaves the loudness about where
    // the chain put it.
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_LT(figures[1].full_scale, figures[0].full_scale / 4 + 1);
    EXPECT_NEAR(figures[1].lufs, figures[0].lufs, 1.5);
    EXPECT_GT(figures[1].lufs, -30.0);
}
