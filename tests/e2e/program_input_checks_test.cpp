// What the real program makes of input it cannot take as it is: WAVE audio
// in another format is refused before an output exists, another rate is
// processed with a warning, an odd byte at the end comes out unchanged, and
// a stream shorter than its header says is processed as far as it goes and
// named. Through files and through pipes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "program_runner.h"
#include "reference_audio.h"

namespace {

using namespace test_support;
using e2e::ProgramResult;
using e2e::run_aurivox;

// A WAVE image: the given "fmt " body, a "data" chunk of `data_size`, then `audio`.
Bytes wave_of(const Bytes& format, std::uint32_t data_size, const Bytes& audio) {
    return riff(0xFFFFFFFF, {chunk("fmt ", format), data_header(data_size), audio});
}

struct Outcome {
    ProgramResult result;
    Bytes out;
    bool out_file_exists = false;
};

// The program on `input`, from a file to a file or between pipes; `extra`
// after the file names.
Outcome run(const TempDir& dir, const Bytes& input, bool pipes, std::vector<std::string> extra = {"-q", "-s", ""}) {
    Outcome r;
    if (pipes) {
        std::vector<std::string> args = {"-", "-"};
        args.insert(args.end(), extra.begin(), extra.end());
        r.result = run_aurivox({args, input, dir.file(""), {}});
        r.out = r.result.out;
        return r;
    }
    write_file(dir.file("in.wav"), input);
    std::filesystem::remove(dir.file("out.wav"));
    std::vector<std::string> args = {dir.file("in.wav"), dir.file("out.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    r.result = run_aurivox({args, {}, dir.file(""), {}});
    r.out_file_exists = std::filesystem::exists(dir.file("out.wav"));
    if (r.out_file_exists) r.out = read_file(dir.file("out.wav"));
    EXPECT_TRUE(r.result.out.empty());
    return r;
}

}  // namespace

// 32-bit float, 24-bit, 8-bit or mono data would come out as full-scale
// noise, and a WAVE file with 64-bit sizes or big-endian samples would have
// its header processed as audio: each is refused with what was found, exit
// 1, and no output at all.
TEST(ProgramInput, OtherWaveFormatsAreRefused) {
    TempDir dir;
    const Bytes audio = ramp_bytes(20000);
    const auto wave = [&](const Bytes& format) {
        return wave_of(format, static_cast<std::uint32_t>(audio.size()), audio);
    };
    const auto renamed = [](Bytes b, const char* id) {
        std::copy(id, id + 4, b.begin());
        return b;
    };
    struct Case {
        Bytes input;
        std::string found;
    };
    const Case cases[] = {
        {wave(format_body(16, 3, 2, 44100, 32)), "IEEE float, 2 channels, 32 bits"},
        {wave(format_body(40, 3, 2, 44100, 32)), "extensible IEEE float, 2 channels, 32 bits"},
        {wave(format_body(16, 1, 2, 44100, 24)), "PCM, 2 channels, 24 bits"},
        {wave(format_body(16, 1, 2, 44100, 8)), "PCM, 2 channels, 8 bits"},
        {wave(format_body(18, 1, 1, 44100, 16)), "PCM, 1 channel, 16 bits"},
        {renamed(wave(fmt_body(16)), "RIFX"), "RIFX, big-endian"},
        {renamed(wave(fmt_body(16)), "RF64"), "RF64, 64-bit sizes"},
    };
    // Files and pipes by turns.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const bool pipes = k % 2 == 1;
        SCOPED_TRACE(c.found + (pipes ? ", pipes" : ", files"));
        const Outcome r = run(dir, c.input, pipes);
        EXPECT_EQ(r.result.exit_code, 1);
        EXPECT_EQ(r.result.err,
                  "Error: unsupported WAVE format (" + c.found + "); Aurivox processes 16-bit stereo PCM\n");
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(r.out_file_exists);
    }
    // Without -q the header messages come first, the refusal last.
    const Outcome loud = run(dir, cases[0].input, false, {"-s", ""});
    EXPECT_EQ(loud.result.exit_code, 1);
    EXPECT_TRUE(loud.result.err.ends_with("Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
                                          "Error: unsupported WAVE format (IEEE float, 2 channels, 32 bits); "
                                          "Aurivox processes 16-bit stereo PCM\n"))
        << loud.result.err;
}

// 16-bit stereo at another rate is processed as if it were 44100 Hz, with a
// warning that says so; the output is the engine's output as always.
TEST(ProgramInput, AnotherRateIsProcessedWithAWarning) {
    TempDir dir;
    const Bytes audio = ramp_bytes(30000);
    const Bytes input = wave_of(format_body(40, 1, 2, 48000, 16), static_cast<std::uint32_t>(audio.size()), audio);
    const std::size_t header = input.size() - audio.size();
    const Bytes expected = e2e::reference_audio(audio, dir.file(""));
    for (const bool pipes : {false, true}) {
        SCOPED_TRACE(pipes ? "pipes" : "files");
        const Outcome r = run(dir, input, pipes);
        EXPECT_EQ(r.result.exit_code, 0);
        EXPECT_EQ(r.result.err, "Warning: the input's sample rate is 48000 Hz; the processing assumes 44100 Hz\n");
        ASSERT_EQ(r.out.size(), input.size());
        EXPECT_TRUE(std::equal(input.begin(), input.begin() + header, r.out.begin()));
        EXPECT_EQ(e2e::samples_off_reference(expected, r.out, header), 0);
    }
}

// The output has exactly the input's length: a last odd byte, which belongs
// to no sample, is copied unchanged after the processed samples, also when
// the input is a header cut short.
TEST(ProgramInput, SlowOddLengthsComeOutWhole) {
    TempDir dir;
    const Bytes audio = ramp_bytes(2000);
    const Bytes whole_wave = wave_of(fmt_body(16), 4000, audio);
    struct Case {
        const char* name;
        Bytes input;
        std::size_t header;  // bytes copied before the processed samples
        std::string text;    // with -q
        std::vector<bool> pipes;
    };
    const std::string cut = "Warning: the input ended inside its RIFF/WAVE header; there was no audio to process\n";
    const Case cases[] = {
        {"raw, 4001 bytes", concat(audio, {0x5A}), 0, "", {false, true}},
        // A measured file whose samples fill whole blocks: the odd byte is the next one.
        {"raw, 65537 bytes", concat(ramp_bytes(32768), {0x5A}), 0, "", {false}},
        {"WAVE with an odd byte after its data", concat(wave_of(fmt_body(16), 4001, audio), {0x5A}), 44, "", {true}},
        {"WAVE header cut at 43 bytes", Bytes(whole_wave.begin(), whole_wave.begin() + 43), 43, cut, {false, true}},
    };
    for (const Case& c : cases) {
        const std::size_t whole = c.input.size() / 2 * 2;
        const Bytes samples = c.header < whole ? Bytes(c.input.begin() + c.header, c.input.begin() + whole) : Bytes();
        const Bytes expected = samples.empty() ? Bytes() : e2e::reference_audio(samples, dir.file(""));
        for (const bool pipes : c.pipes) {
            SCOPED_TRACE(std::string(c.name) + (pipes ? ", pipes" : ", files"));
            const Outcome r = run(dir, c.input, pipes);
            EXPECT_EQ(r.result.exit_code, 0);
            EXPECT_EQ(r.result.err, c.text);
            ASSERT_EQ(r.out.size(), c.input.size());
            EXPECT_EQ(r.out.back(), c.input.back());
            EXPECT_TRUE(std::equal(c.input.begin(), c.input.begin() + c.header, r.out.begin()));
            EXPECT_EQ(e2e::samples_off_reference(expected, Bytes(r.out.begin(), r.out.end() - 1), c.header), 0);
        }
    }
}

// A stream that ends before the length its "data" chunk gives is processed
// as far as it goes (the output as long as the input) and a warning after it
// says how far; an unknown length (0xFFFFFFFF or 0) says nothing.
TEST(ProgramInput, AStreamShorterThanItsHeaderSaysIsNamed) {
    TempDir dir;
    const Bytes audio = ramp_bytes(10000);
    struct Case {
        std::uint32_t data_size;
        bool pipes;
        std::string text;
    };
    const Case cases[] = {
        {44100 * 4, false, "Warning: the input ended after 20000 of the 176400 audio bytes its header gives\n"},
        {44100 * 4, true, "Warning: the input ended after 20000 of the 176400 audio bytes its header gives\n"},
        {20002, false, "Warning: the input ended after 20000 of the 20002 audio bytes its header gives\n"},
        {20000, true, ""},
        {0xFFFFFFFF, true, ""},
        {0, false, ""},
    };
    for (const Case& c : cases) {
        const Bytes input = wave_of(fmt_body(16), c.data_size, audio);
        SCOPED_TRACE(std::to_string(c.data_size) + (c.pipes ? ", pipes" : ", files"));
        const Outcome quiet = run(dir, input, c.pipes);
        EXPECT_EQ(quiet.result.exit_code, 0);
        EXPECT_EQ(quiet.result.err, c.text);
        EXPECT_EQ(quiet.out.size(), input.size());
    }
    // Without -q it comes after processing, after "Done.".
    const Outcome loud = run(dir, wave_of(fmt_body(16), 20002, audio), true, {"-s", ""});
    EXPECT_TRUE(loud.result.err.ends_with("Done.\n" + cases[2].text)) << loud.result.err;
}

// A chunk stored after the audio (metadata written at the end) comes out
// unchanged after the processed audio, where the "data" chunk's size says the
// audio ends and the RIFF size counts chunks after it; an odd data size's
// last byte and pad byte come with it. A "data" size that the RIFF size gives
// as the end, as a writer into a pipe may guess it, does not cut the audio
// short: what follows is processed. Files and pipes alike; the output keeps
// the input's length.
TEST(ProgramInput, ChunksAfterTheAudioComeOutUnchanged) {
    TempDir dir;
    const Bytes audio = ramp_bytes(30000);
    const auto n = static_cast<std::uint32_t>(audio.size());
    const Bytes list = chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 't', 'i', 't', 'l', 'e', 0});
    const Bytes id3 = chunk("id3 ", Bytes(3001, 0x17));
    const auto l = static_cast<std::uint32_t>(list.size()), i = static_cast<std::uint32_t>(id3.size());
    const auto wave = [](std::uint32_t riff_size, std::uint32_t data_size, const Bytes& samples) {
        return riff(riff_size, {chunk("fmt ", fmt_body(16)), data_header(data_size), samples});
    };
    const Bytes expected = e2e::reference_audio(audio, dir.file(""));
    struct Case {
        const char* name;
        Bytes input;
        std::size_t after;  // bytes after the processed audio
    };
    const Case cases[] = {
        {"LIST after the data", concat(wave(36 + n + l, n, audio), list), list.size()},
        {"id3 after an odd data size", concat(wave(36 + n + 2 + i, n + 1, audio), concat({0x42, 0x00}, id3)), 2 + i},
        {"a guessed data size", wave(36 + n - 8000, n - 8000, audio), 0},
    };
    for (const Case& c : cases) {
        for (const bool pipes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pipes ? ", pipes" : ", files"));
            const Outcome r = run(dir, c.input, pipes);
            EXPECT_EQ(r.result.exit_code, 0);
            EXPECT_EQ(r.result.err, "");
            ASSERT_EQ(r.out.size(), c.input.size());
            EXPECT_TRUE(std::equal(c.input.begin(), c.input.begin() + 44, r.out.begin()));
            EXPECT_TRUE(std::equal(c.input.end() - c.after, c.input.end(), r.out.end() - c.after));
            EXPECT_EQ(e2e::samples_off_reference(expected, Bytes(r.out.begin(), r.out.end() - c.after), 44), 0);
        }
    }
}

// Standard input that cannot be read (here a folder) is an error, as a named
// folder is: exit 1, the message whatever -q says, and no output.
TEST(ProgramInput, StandardInputThatCannotBeReadIsAnError) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    const e2e::ProgramCall call{{}, {}, dir.file(""), {}};
    for (const char* options : {"-q", "-v"}) {
        SCOPED_TRACE(options);
        std::filesystem::remove(dir.file("out.wav"));
        const std::string tail = std::string(" ") + options + " -s '' <folder";
        const ProgramResult to_file = e2e::run_shell("\"$AURIVOX\" - out.wav" + tail, call);
        EXPECT_EQ(to_file.exit_code, 1);
        EXPECT_TRUE(to_file.err.ends_with("\nError reading file -\n") || to_file.err == "Error reading file -\n")
            << to_file.err;
        EXPECT_EQ(to_file.err.find("No RIFF/WAVE header"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
        const ProgramResult to_pipe = e2e::run_shell("\"$AURIVOX\" - -" + tail, call);
        EXPECT_EQ(to_pipe.exit_code, 1);
        EXPECT_TRUE(to_pipe.out.empty());
    }
}

// The first run as a new user makes it: no settings file anywhere (or a
// mistyped -s). The loader says it found none, and the console defaults
// process the audio: pre-amplifier x4, AGC and multiband on, as -v shows;
// the output is the console defaults' output, far from a copy of the input.
TEST(ProgramFirstRun, WithoutASettingsFileTheConsoleDefaultsProcess) {
    TempDir dir;
    const int frames = 44100;
    std::vector<std::int16_t> signal(2 * frames);
    for (int f = 0; f < frames; ++f) {
        const double x = 2000.0 * std::sin(2 * M_PI * 440.0 * f / 44100.0);
        signal[2 * f] = static_cast<std::int16_t>(std::lround(x));
        signal[2 * f + 1] = static_cast<std::int16_t>(std::lround(0.5 * x));
    }
    Bytes audio;
    put_samples(audio, signal);
    const Bytes input = wave_of(fmt_body(16), static_cast<std::uint32_t>(audio.size()), audio);
    write_file(dir.file("in.wav"), input);
    const Bytes expected = e2e::reference_audio(audio, dir.file(""));

    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::string path;  // the file the loader looked for
    };
    const Case cases[] = {
        {"no -s and no per-user file", {}, dir.file("dsp_aurivox.ini")},
        {"a mistyped -s", {"-s", dir.file("setings.vxs")}, dir.file("setings.vxs")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {dir.file("in.wav"), dir.file("out.wav"), "-v"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const ProgramResult r = run_aurivox({args, {}, dir.file(""), {}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.err.find("Error: Could not open VXS file '" + c.path + "'\n\n"), std::string::npos) << r.err;
        for (const char* line : {"PRE AMP:       x4.00\n", "AGC:            ON  ", "MULTIBAND:      ON  "})
            EXPECT_NE(r.err.find(line), std::string::npos) << line;

        const Bytes out = read_file(dir.file("out.wav"));
        ASSERT_EQ(out.size(), input.size());
        EXPECT_EQ(e2e::samples_off_reference(expected, out, 44), 0);
        // Processed: far more than the dither away from the input.
        const auto x = samples_of(audio), y = samples_of(out, 44);
        int moved = 0;
        for (std::size_t k = 0; k < x.size(); ++k) moved += std::abs(y[k] - x[k]) > 1;
        EXPECT_GT(moved, static_cast<int>(x.size()) / 2);
    }
}
