// The real program with the output limiter switched on in a settings file
// (the console defaults exported, with that one switch changed): every
// output sample of a loud programme stays within full scale less the
// limiter's margin (32767 / 1.0007, plus the dither). With the console
// defaults alone the same programme reaches full scale and is clipped there.
// The FM multiplex with the composite limiter at its largest overdrive stays
// within full scale too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_defaults.h"
#include "program_runner.h"
#include "support/programme_signal.h"

using namespace test_support;

namespace {

constexpr int sample_rate = 44100;
constexpr int seconds = 12;

Bytes programme_input() {
    const std::vector<float> x = music_programme(static_cast<long>(sample_rate) * seconds, [](long s) {
        static const double rms[4] = {3000.0, 12000.0, 16000.0, 6000.0};
        return rms[s % 4];
    });
    std::vector<std::int16_t> samples(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(x[i], -32768.0f, 32767.0f)));
    Bytes input;
    put_samples(input, samples);
    return input;
}

struct Result {
    int largest = 0;     // the largest magnitude of any output sample
    long at_full_scale = 0;  // samples at 32767 or -32768
};

// The console defaults as a settings file, with the output limiter on or off.
std::string console_defaults(const TempDir& dir, bool limiter) {
    EXPECT_EQ(e2e::run_aurivox({{"-q", "-s", "", "-x", dir.file("defaults.vxs")}, {}, dir.file(""), {}}).exit_code, 0);
    std::string text = text_of(read_file(dir.file("defaults.vxs")));
    const std::string key = "\r\nHard limit output=0\r\n";
    const size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos);
    if (limiter && at != std::string::npos) text.replace(at, key.size(), "\r\nHard limit output=1\r\n");
    return text;
}

Result run_with(bool limiter, const Bytes& input) {
    TempDir dir;
    write_file(dir.file("in.raw"), input);
    const std::string settings = console_defaults(dir, limiter);
    write_file(dir.file("s.vxs"), Bytes(settings.begin(), settings.end()));
    const e2e::ProgramResult r = e2e::run_aurivox(
        {{"-q", "-s", dir.file("s.vxs"), dir.file("in.raw"), dir.file("out.raw")}, {}, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::int16_t> y = samples_of(read_file(dir.file("out.raw")));
    EXPECT_EQ(y.size(), input.size() / 2);
    Result result;
    for (std::int16_t v : y) {
        result.largest = std::max(result.largest, std::abs(static_cast<int>(v)));
        if (v == 32767 || v == -32768) ++result.at_full_scale;
    }
    return result;
}

}  // namespace

TEST(ProgramLimiter, SlowOutputLimiterKeepsEverySampleWithinItsCeiling) {
    const Bytes input = programme_input();
    const Result limited = run_with(true, input);
    // 32767 / 1.000701904296875 = 32744.0, and the dither adds at most 0.475.
    EXPECT_LE(limited.largest, 32744);
    EXPECT_GT(limited.largest, 32000);
    EXPECT_EQ(limited.at_full_scale, 0);
    RecordProperty("limited_largest", limited.largest);

    const Result plain = run_with(false, input);
    EXPECT_GT(plain.at_full_scale, 100);
    RecordProperty("plain_at_full_scale", std::to_string(plain.at_full_scale));
}

// The composite limiter at the largest overdrive its setting allows, 1.2,
// with the FM stereo encoder (the multiplex carries the pilot) and with RDS
// alone (each channel is its own multiplex): a 1 kHz tone at 0.98 of full
// scale on both channels (the chain before it at unity gain) drives the
// multiplex well over full scale, and no output sample reaches full scale.
TEST(ProgramLimiter, CompositeLimiterKeepsTheMultiplexWithinFullScale) {
    constexpr int tone_rate = 44100, frames = tone_rate;  // one second
    std::vector<std::int16_t> tone(2 * frames);
    for (int f = 0; f < frames; ++f)
        tone[2 * f] = tone[2 * f + 1] =
            static_cast<std::int16_t>(std::lround(0.98 * 32767.0 * std::sin(2.0 * M_PI * 1000.0 * f / tone_rate)));
    struct Encoder {
        const char* key;       // its switch in the settings
        const char* property;  // the recorded peak's name
    };
    for (const Encoder encoder : {Encoder{"Stereo encoder enabled", "composite_largest_stereo"},
                                  Encoder{"RDS encoder enabled", "composite_largest_rds"}}) {
        SCOPED_TRACE(encoder.key);
        TempDir dir;
        const std::string settings = e2e::console_defaults_with(dir, {{"FM Transmitter", "Enabled", "1"},
                                                                      {"FM Transmitter", encoder.key, "1"},
                                                                      {"FM Transmitter", "FM overdrive volume", "1.2"},
                                                                      {"Common", "Pre amplifier", "1"},
                                                                      {"Pre Compressor", "Enabled", "0"},
                                                                      {"Multiband Compressor", "Enabled", "0"}});
        ASSERT_FALSE(settings.empty());
        const e2e::ProcessedSamples out = e2e::process_samples(dir, settings, tone);
        ASSERT_EQ(out.run.exit_code, 0) << out.run.err;
        ASSERT_EQ(out.samples.size(), tone.size());
        int largest = 0;
        for (std::int16_t v : out.samples) largest = std::max(largest, std::abs(static_cast<int>(v)));
        RecordProperty(encoder.property, largest);
        // The limiter leaves the multiplex at 0.999 of full scale (32734.2),
        // and the dither adds at most 0.475.
        EXPECT_LE(largest, 32735);
        EXPECT_GT(largest, 30000);
    }
}
