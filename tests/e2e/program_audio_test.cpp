// The real program's audio: the output holds exactly as many bytes as the
// input (an odd last byte copied as it is), a WAVE header and every chunk before
// "data" reach the output byte for byte, through files and through pipes; and
// the audio is what the engine makes of the input with the settings in force
// (the same backend and loop run in this process), delay compensated, within
// the dither; a stage that delays the programme (the phase equaliser) is
// compensated too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "console_defaults.h"
#include "program_runner.h"
#include "reference_audio.h"

namespace {

using namespace test_support;
using e2e::ProgramResult;
using e2e::reference_audio;
using e2e::run_aurivox;
using e2e::samples_off_reference;

// The audio after a header: a ramp of `samples` samples.
Bytes audio(std::size_t samples) { return ramp_bytes(samples, 11); }

}  // namespace

TEST(ProgramAudio, SlowOutputLengthAndHeaderThroughFilesAndPipes) {
    TempDir dir;
    const Bytes list_body = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 'a', 'b', 'c', 'd', 0};
    struct Case {
        const char* name;
        Bytes header;  // copied unchanged; the rest is audio
        Bytes audio;
    };
    const Case cases[] = {
        {"raw, 0 bytes", {}, {}},
        {"raw, 1 byte", {}, {0x7F}},
        {"raw, 12 bytes", {}, audio(6)},
        {"raw, 100 samples and an odd byte: shorter than the delay", {}, concat(audio(100), {0x11})},
        {"raw, 20001 samples and an odd byte", {}, concat(audio(20001), {0x22})},
        {"raw, across two output blocks", {}, audio(65539)},
        {"raw starting with RIFF but not WAVE: all audio", {}, concat(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'B', 'C', 'D'}, audio(3000))},
        {"fmt 16", riff(4 + 24 + 8 + 60000, {chunk("fmt ", fmt_body(16)), data_header(60000)}), audio(30000)},
        {"fmt 18, shorter than the delay", riff(4 + 26 + 8 + 200, {chunk("fmt ", fmt_body(18)), data_header(200)}),
         audio(100)},
        {"fmt 40", riff(4 + 48 + 8 + 40000, {chunk("fmt ", fmt_body(40)), data_header(40000)}), audio(20000)},
        {"LIST of odd size before data",
         riff(4 + 24 + 26 + 8 + 40000, {chunk("fmt ", fmt_body(16)), chunk("LIST", list_body), data_header(40000)}),
         audio(20000)},
        {"sizes 0xFFFFFFFF as a decoder writes them into a pipe",
         riff(0xFFFFFFFF, {chunk("fmt ", fmt_body(16)), data_header(0xFFFFFFFF)}), audio(30001)},
    };
    for (const Case& c : cases) {
        const Bytes input = concat(c.header, c.audio);
        const std::size_t expected = input.size();
        write_file(dir.file("in.bin"), input);
        const Bytes expected_audio =
            reference_audio(Bytes(c.audio.begin(), c.audio.begin() + c.audio.size() / 2 * 2), dir.file(""));
        for (const bool pipes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pipes ? ", pipes" : ", files"));
            ProgramResult r;
            Bytes out;
            if (pipes) {
                r = run_aurivox({{"-q", "-s", "", "-", "-"}, input, dir.file(""), {}});
                out = r.out;
            } else {
                std::filesystem::remove(dir.file("out.bin"));
                r = run_aurivox({{"-q", "-s", "", dir.file("in.bin"), dir.file("out.bin")}, {}, dir.file(""), {}});
                EXPECT_TRUE(r.out.empty());
                out = read_file(dir.file("out.bin"));
            }
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.err, "");
            ASSERT_EQ(out.size(), expected);
            EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), out.begin())) << "header changed";
            if (expected % 2) {
                EXPECT_EQ(out.back(), input.back()) << "odd byte changed";
            }
            EXPECT_EQ(samples_off_reference(expected_audio, Bytes(out.begin(), out.begin() + expected / 2 * 2),
                                            c.header.size()),
                      0);
        }
    }
}

// Both channels, each with its own signal, come out in place, and the
// settings source decides the pre-amplifier in force: the output is what
// the engine makes of the input, delay compensated, within the dither, with
// the console defaults (also when the per-user file is missing), a named
// file, or the console defaults exported and read back.
TEST(ProgramAudio, SlowOutputIsTheEngineOutputWithThePreAmplifierInForce) {
    TempDir dir;
    const std::string folder = dir.file("");
    ASSERT_EQ(run_aurivox({{"-q", "-s", "", "-x", dir.file("defaults.vxs")}, {}, folder, {}}).exit_code, 0);
    const std::string pre2 = "[Common]\r\nPre amplifier=2\r\n";
    write_file(dir.file("pre2.vxs"), Bytes(pre2.begin(), pre2.end()));
    const int frames = 3 * 44100;
    std::vector<std::int16_t> signal(2 * frames);
    std::uint32_t state = 99;
    for (int f = 0; f < frames; ++f) {
        signal[2 * f] = static_cast<std::int16_t>(std::lround(3000.0 * std::sin(2 * M_PI * 997.0 * f / 44100.0)));
        state = state * 1664525u + 1013904223u;
        signal[2 * f + 1] = static_cast<std::int16_t>(static_cast<int>((state >> 16) % 6001) - 3000);
    }
    Bytes input;
    put_samples(input, signal);
    write_file(dir.file("in.raw"), input);

    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::string loaded;  // the file the program loads, if any
        float gain;
    };
    const Case cases[] = {
        {"no load: the console defaults", {"-s", ""}, "", 4.0f},
        {"the per-user file missing: the console defaults", {}, dir.file("dsp_aurivox.ini"), 4.0f},
        {"a settings file with the pre-amplifier x2", {"-s", dir.file("pre2.vxs")}, dir.file("pre2.vxs"), 2.0f},
        {"the console defaults exported and read back", {"-s", dir.file("defaults.vxs")}, dir.file("defaults.vxs"),
         4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float pre_amplifier = 0.0f;
        const Bytes expected = reference_audio(input, folder, [&](console::EngineBackend& b) {
            if (!c.loaded.empty()) b.load_settings(c.loaded, false);
            pre_amplifier = b.engine()->MainPreA;
        });
        EXPECT_EQ(pre_amplifier, c.gain);
        std::vector<std::string> args = {"-q", dir.file("in.raw"), dir.file("out.raw")};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const ProgramResult r = run_aurivox({args, {}, folder, {}});
        EXPECT_EQ(r.exit_code, 0);
        const Bytes out = read_file(dir.file("out.raw"));
        ASSERT_EQ(out.size(), input.size());
        EXPECT_EQ(samples_off_reference(expected, out, 0), 0);
    }
}

// A real client at both ends: sox writes a WAVE stream into the pipe, the
// program processes it between pipes, and sox reads the result as a WAVE
// stream of the same length and format.
TEST(ProgramAudio, SoxRoundTripThroughPipes) {
    TempDir dir;
    e2e::ProgramCall call{{}, {}, dir.file(""), {}};
    const ProgramResult made =
        e2e::run_shell("sox -n -r 44100 -c 2 -b 16 in.wav synth 1.5 sine 300 sine 500 vol 0.1", call);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const ProgramResult piped = e2e::run_shell(
        "sox in.wav -t wav - | \"$AURIVOX\" -q - - -s '' | sox -t wav - out.wav; "
        "for f in in.wav out.wav; do for o in t r c b e s; do soxi -$o $f; done; done",
        call);
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    const std::string info(piped.out.begin(), piped.out.end());
    const std::string one = "wav\n44100\n2\n16\nSigned Integer PCM\n66150\n";
    EXPECT_EQ(info, one + one);
    const Bytes in = read_file(dir.file("in.wav")), out = read_file(dir.file("out.wav"));
    ASSERT_EQ(out.size(), in.size());
    const std::string text(in.begin(), in.end());
    const std::size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + data + 8, out.begin())) << "header changed";
    EXPECT_EQ(samples_off_reference(reference_audio(Bytes(in.begin() + data + 8, in.end()), dir.file("")), out, data + 8),
              0);
}

// The phase equaliser with its flat curve and the AGC off: its output is the
// programme, and the delay the program compensates counts its taps. An
// impulse train comes out where it went in (the left impulses positive, the
// right ones negative, each in its channel) at the pre-amplifier's gain, up
// to the last frame, which carries the input's last impulse.
TEST(ProgramAudio, PhaseEqualizerOutputIsAlignedToTheLastFrame) {
    TempDir dir;
    const std::string settings = e2e::console_defaults_with(dir, {{"Phase Equalizer", "Enabled", "1"},
                                                                  {"Pre Compressor", "Enabled", "0"},
                                                                  {"Multiband Compressor", "Enabled", "0"}});
    ASSERT_FALSE(settings.empty());
    constexpr int frames = 2 * 44100, period = 4410, first = 100;
    constexpr std::int16_t left = 4000, right = -3000;
    constexpr float pre_amplifier = 4.0f;  // the console defaults'
    std::vector<std::int16_t> signal(2 * frames, 0);
    std::vector<int> impulses;
    for (int f = first; f < frames; f += period) impulses.push_back(f);
    impulses.push_back(frames - 1);
    for (int f : impulses) {
        signal[2 * f] = left;
        signal[2 * f + 1] = right;
    }
    const e2e::ProcessedSamples processed = e2e::process_samples(dir, settings, signal);
    ASSERT_EQ(processed.run.exit_code, 0) << processed.run.err;
    const std::vector<std::int16_t>& out = processed.samples;
    ASSERT_EQ(out.size(), signal.size());
    // Where each channel's largest magnitude lies around each impulse.
    constexpr int reach = 200;
    for (int f : impulses) {
        SCOPED_TRACE(f);
        for (int c = 0; c < 2; ++c) {
            int at = f;
            for (int g = std::max(f - reach, 0); g < std::min(f + reach, frames); ++g)
                if (std::abs(out[2 * g + c]) > std::abs(out[2 * at + c])) at = g;
            const float expected = pre_amplifier * signal[2 * f + c];
            EXPECT_EQ(at - f, 0) << "channel " << c;
            EXPECT_NEAR(out[2 * at + c], expected, 0.01f * std::fabs(expected)) << "channel " << c;
        }
    }
}
