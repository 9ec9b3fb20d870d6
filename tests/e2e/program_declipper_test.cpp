// The real program with the declipper switched on in a settings file: a
// clipped programme and a clipped tone come out with their peaks restored.
// The dynamics of the console defaults are switched off (and the
// pre-amplifier set to 0 dB), so that the output can be held against the
// unclipped original; the same settings without the declipper give the
// clipped error that the declipper must reduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program_runner.h"
#include "support/programme_signal.h"

using namespace test_support;

namespace {

constexpr int rate = 44100;
constexpr const char* plain_chain =
    "[Pre Compressor]\r\nEnabled=0\r\n"
    "[Multiband Compressor]\r\nEnabled=0\r\n"
    "[Stereo]\r\nStereo AZIMUTH Enabled=0\r\n"
    "[Common]\r\nPre amplifier=1\r\n";

// The program's output of `in` (interleaved, clipped to 16 bits) with
// `settings`.
std::vector<float> run_program(const std::vector<float>& in, const std::string& settings) {
    std::vector<std::int16_t> samples(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(in[i], -32768.0f, 32767.0f)));
    Bytes input;
    put_samples(input, samples);
    TempDir dir;
    write_file(dir.file("in.raw"), input);
    write_file(dir.file("s.vxs"), Bytes(settings.begin(), settings.end()));
    const e2e::ProgramResult r = e2e::run_aurivox(
        {{"-q", "-s", dir.file("s.vxs"), dir.file("in.raw"), dir.file("out.raw")}, {}, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::int16_t> y = samples_of(read_file(dir.file("out.raw")));
    EXPECT_EQ(y.size(), in.size());
    return std::vector<float>(y.begin(), y.end());
}

struct Measure {
    double error = 0.0;  // RMS against the original
    float peak = 0.0f;
};

// Seconds 1 to the end less one: past the engine's start and end.
Measure measure(const std::vector<float>& out, const std::vector<float>& original) {
    Measure m;
    const size_t from = 2 * rate, to = original.size() - 2 * rate;
    double sum = 0.0;
    for (size_t i = from; i < to && i < out.size(); ++i) {
        sum += (double(out[i]) - original[i]) * (double(out[i]) - original[i]);
        m.peak = std::max(m.peak, std::fabs(out[i]));
    }
    m.error = std::sqrt(sum / static_cast<double>(to - from));
    return m;
}

}  // namespace

TEST(ProgramDeclipper, SlowClippedInputComesOutWithItsPeaksRestored) {
    struct Case {
        const char* name;
        std::vector<float> original;  // interleaved
        float level;                  // clipped here
        double max_reduction_db;      // the error must fall at least this far
    };
    const long frames = 6L * rate;
    std::vector<float> music = music_programme(frames, [](long) { return 6000.0; });
    float p = 0.0f;
    for (float v : music) p = std::max(p, std::fabs(v));
    for (float& v : music) v *= 30000.0f / p;
    std::vector<float> tone(2 * frames);
    for (long i = 0; i < frames; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<float>(20000.0 * std::sin(2 * M_PI * 441.3 * i / rate));
    const Case cases[] = {
        {"programme", music, 15000.0f, -3.0},
        {"tone", tone, 12000.0f, -20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> clipped = c.original;
        for (float& v : clipped) v = std::clamp(v, -c.level, c.level);
        const Measure plain = measure(run_program(clipped, plain_chain), c.original);
        const Measure declipped =
            measure(run_program(clipped, std::string(plain_chain) + "[Declipper]\r\nEnabled=1\r\n"), c.original);
        const double reduction_db = 20.0 * std::log10(declipped.error / plain.error);
        char figures[160];
        std::snprintf(figures, sizeof figures, "error %.1f -> %.1f (%.2f dB), peak %.0f -> %.0f", plain.error,
                      declipped.error, reduction_db, plain.peak, declipped.peak);
        RecordProperty(c.name, figures);
        std::printf("%s: %s\n", c.name, figures);
        EXPECT_LE(plain.peak, c.level + 2.0f) << "without the declipper the output stays clipped";
        EXPECT_GT(declipped.peak, 1.2f * c.level);
        EXPECT_LT(reduction_db, c.max_reduction_db);
    }
}
