#include "console/console_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#include "console/settings_summary.h"
#include "console/usage_text.h"
#include "console_fixture.h"
#include "support/console_text.h"

namespace {

using namespace console_test;

struct RunResult {
    int exit_code = -1;
    std::string text;   // everything written to the console stream
    Bytes stdout_bytes; // audio written to standard output
};

// Runs the front end in-process. `stdin_bytes` feeds standard input through a
// real pipe when `pipes`, else through a file; standard output likewise.
RunResult run_front_end(std::vector<std::string> args, DelayEngine& engine, const Bytes& stdin_bytes = {}, bool pipes = false) {
    args.insert(args.begin(), "aurivox");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());

    RunResult result;
    console::ConsoleStreams streams;
    streams.console = std::tmpfile();
    std::thread writer, reader;
    if (pipes) {
        int in_fds[2], out_fds[2];
        if (::pipe(in_fds) != 0 || ::pipe(out_fds) != 0) std::abort();
        writer = std::thread([fd = in_fds[1], &stdin_bytes] {
            std::size_t at = 0;
            while (at < stdin_bytes.size()) {
                const ssize_t n = ::write(fd, stdin_bytes.data() + at, std::min<std::size_t>(stdin_bytes.size() - at, 4093));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
        reader = std::thread(read_pipe, out_fds[0], std::ref(result.stdout_bytes));
        streams.input = ::fdopen(in_fds[0], "rb");
        streams.output = ::fdopen(out_fds[1], "wb");
    } else {
        streams.input = std::tmpfile();
        if (!stdin_bytes.empty()) std::fwrite(stdin_bytes.data(), 1, stdin_bytes.size(), streams.input);
        std::rewind(streams.input);
        streams.output = std::tmpfile();
    }

    result.exit_code = console::run_console(static_cast<int>(argv.size()), argv.data(), engine, streams);
    result.text = read_back(streams.console);
    std::fclose(streams.console);
    std::fclose(streams.input);
    if (pipes) {
        std::fclose(streams.output);
        writer.join();
        reader.join();
    } else {
        const std::string out = read_back(streams.output);
        result.stdout_bytes.assign(out.begin(), out.end());
        std::fclose(streams.output);
    }
    return result;
}

TEST(ConsoleRun, EndsEarlyWithTheRightCodeAndText) {
    TempDir dir;
    write_file(dir.file("in.raw"), Bytes(100, 1));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string text_end;  // how the console text ends
        bool built;            // the engine was built
    };
    const std::string in = dir.file("in.raw");
    const Case cases[] = {
        {{}, 1, console::short_usage("aurivox"), false},
        {{"-q", in}, 1, console::short_usage("aurivox"), false},
        {{"-h"}, 0, console::full_usage("aurivox"), false},
        {{"-p", "am"}, 1, "  AM RADIO STATIONS/Soft AM Transmitter - North America\n", false},
        {{"-q", dir.file("missing.raw"), dir.file("out.raw")}, 1, "Error reading file " + dir.file("missing.raw") + "\n", true},
        {{"-q", in, dir.file("none/out.raw")}, 2, "Error writing file " + dir.file("none/out.raw") + "\n", true},
        {{"-q", in, "/dev/full"}, 2, "Error writing file /dev/full\n", true},
        {{"-q", "-x", dir.file("export.vxs")}, 0, "", true},
    };
    for (const Case& c : cases) {
        DelayEngine engine;
        const RunResult r = run_front_end(c.args, engine);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(r.text.ends_with(c.text_end)) << r.text;
        EXPECT_EQ(engine.builds, c.built ? 1 : 0);
        // Errors print the banner whatever -q says; quiet runs print nothing else.
        const bool usage = !c.built;
        EXPECT_EQ(r.text.rfind(console::banner_line(), 0) == 0, usage) << r.text;
    }
    // A failing input leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.raw")));
}

TEST(ConsoleRun, BrokenPipeOnStandardOutputIsAWriteError) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    TempDir dir;
    const Bytes input = ramp_bytes(50000);
    write_file(dir.file("in.raw"), input);
    DelayEngine engine;
    const std::string in = dir.file("in.raw");
    const char* argv[] = {"aurivox", "-q", in.c_str(), "-"};
    console::ConsoleStreams streams;
    streams.console = std::tmpfile();
    streams.output = ::fdopen(fds[1], "wb");
    EXPECT_EQ(console::run_console(4, argv, engine, streams), 2);
    EXPECT_EQ(read_back(streams.console), "Error writing file -\n");
    std::fclose(streams.console);
    std::fclose(streams.output);
}

TEST(ConsoleRun, SettingsSourceAndExport) {
    TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
    write_file(in, {});
    {
        DelayEngine engine;  // a preset wins over -s
        const RunResult r = run_front_end({in, out, "-p", "generic/movie", "-s", "x.vxs"}, engine);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(engine.applied, (std::vector<std::pair<int, int>>{{0, 48}}));
        EXPECT_TRUE(engine.loaded.empty());
        EXPECT_NE(r.text.find("\nusing preset GENERIC PRESETS/Watching a movie (12 ms)\n\n"), std::string::npos);
    }
    {
        DelayEngine engine;
        const RunResult r = run_front_end({in, out, "-s", "x.vxs"}, engine);
        EXPECT_EQ(engine.loaded, std::vector<std::string>{"x.vxs"});
        EXPECT_FALSE(engine.echoed);
        EXPECT_NE(r.text.find("\nusing settings from x.vxs\n\n"), std::string::npos);
    }
    {
        DelayEngine engine;
        const RunResult r = run_front_end({in, out, "-s", ""}, engine);
        EXPECT_TRUE(engine.loaded.empty());
        EXPECT_TRUE(engine.applied.empty());
        EXPECT_NE(r.text.find("\nno preset or VXS file specified, using default settings\n\n"), std::string::npos);
    }
    {
        DelayEngine engine;  // export only: no audio is touched
        const RunResult r = run_front_end({"-s", "", "-X", "e.vxs"}, engine);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(engine.exported, std::vector<std::string>{"e.vxs"});
        EXPECT_EQ(engine.calls, 0);
        EXPECT_NE(r.text.find("\nSkipping processing;\n\nno preset"), std::string::npos);
        EXPECT_TRUE(r.text.ends_with("Saving current settings+configuration to e.vxs\n")) << r.text;
    }
    {
        DelayEngine engine;  // with audio names the run goes on after the export
        const RunResult r = run_front_end({in, out, "-s", "", "-x", "e.vxs"}, engine);
        EXPECT_NE(r.text.find("Saving current settings to e.vxs\n"), std::string::npos);
        EXPECT_TRUE(r.text.ends_with("Done.\n"));
    }
    {
        DelayEngine engine;  // a failed export ends the run before any audio
        engine.export_succeeds = false;
        const RunResult r = run_front_end({in, out, "-q", "-s", "", "-x", "e.vxs"}, engine);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.text, "Error writing file e.vxs\n");
        EXPECT_EQ(engine.calls, 0);
    }
    {
        DelayEngine engine;  // -V: the rules enclose what the loader echoes; the summary follows
        const RunResult r = run_front_end({in, out, "-V", "-s", "x.vxs"}, engine);
        EXPECT_TRUE(engine.echoed);
        const std::string rule(76, '=');
        EXPECT_NE(r.text.find("\n\nVERBOSE INFO:\n" + rule + "\n" + rule + "\n\n" +
                              console::format_settings_summary({}) + "No RIFF"),
                  std::string::npos)
            << r.text;
    }
    {
        DelayEngine engine;  // -q silences everything but the summary
        const RunResult r = run_front_end({in, out, "-q", "-v", "-s", "x.vxs"}, engine);
        EXPECT_EQ(r.text, console::format_settings_summary({}));
    }
}

// A preset value that matches nothing is named in one warning line that says
// what stands instead; -q keeps it. The run goes on.
TEST(ConsoleRun, PresetValuesThatMatchNothingAreNamed) {
    TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.raw");
    write_file(in, {});
    struct Case {
        std::vector<std::string> args;
        bool load_succeeds;
        std::string warnings;  // every line of the run that begins "Warning: "
    };
    const Case cases[] = {
        {{"-p", "zz/zz", "-s", ""}, true, "Warning: no preset matches zz/zz; the console defaults stay in force\n"},
        {{"-p", "zz/zz", "-s", "x.vxs"}, false,
         "Warning: no preset matches zz/zz; the console defaults stay in force\n"},
        {{"-p", "zz/zz", "-s", "x.vxs"}, true, "Warning: no preset matches zz/zz; the settings from x.vxs are used\n"},
        {{"--preset", "generic/qqq", "-s", ""}, true,
         "Warning: no preset matches generic/qqq; the console defaults stay in force\n"},
        {{"-p", "zz", "-s", ""}, true, "Warning: no preset matches zz; the console defaults stay in force\n"},
        {{"-p", "generic/movie", "-p", "zz/zz"}, true, "Warning: no preset matches zz/zz; it is ignored\n"},
        {{"-p", "generic/movie", "-s", ""}, true, ""},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += " " + a;
        SCOPED_TRACE(what);
        for (bool quiet : {false, true}) {
            DelayEngine engine;
            engine.load_succeeds = c.load_succeeds;
            std::vector<std::string> args = {in, out};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (quiet) args.push_back("-q");
            const RunResult r = run_front_end(args, engine);
            EXPECT_EQ(r.exit_code, 0);
            std::string warnings;
            for (std::size_t at = 0; at < r.text.size(); at = r.text.find('\n', at) + 1) {
                if (r.text.compare(at, 9, "Warning: ") == 0) warnings += r.text.substr(at, r.text.find('\n', at) + 1 - at);
                if (r.text.find('\n', at) == std::string::npos) break;
            }
            EXPECT_EQ(warnings, c.warnings);
        }
    }
}

TEST(ConsoleRun, TransientTextsAreErasedInPlace) {
    TempDir dir;
    write_file(dir.file("in.raw"), {});
    DelayEngine engine;
    const RunResult r = run_front_end({"-", "-", "-s", "my.vxs"}, engine);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.text, console::banner_line() + "Creating processing objects..." + erase(30, 31) + "\n" +
                          "Converting <stdin> to <stdout>\nusing settings from my.vxs\n\n" +
                          "No RIFF/WAVE header found, assuming raw PCM data.\n" + "Determining delay..." +
                          erase(20, 20) + "DELAY: 1000 samples (500 stereo samples)\n" +
                          "         0K bnd1 bnd2 bnd3 bnd4 bnd5 bnd6 bnd7 bnd8 bnd9 bnd0 input   output\n" +
                          "         0K" + [] {
                              std::string cells;
                              for (int b = 0; b < 10; ++b) cells += " \u2588\u2500\u2500\u2500";  // zero gains light cell 0
                              for (int m = 0; m < 2; ++m) {
                                  cells += " ";
                                  for (int k = 0; k < 7; ++k) cells += "\u2500";
                              }
                              return cells;
                          }() + "\r" + std::string(77, ' ') + std::string(77, '\b') + "Done.\n");
}

TEST(ConsoleRun, LevelLinesEveryTickAndOnceAtTheEnd) {
    TempDir dir;
    const Bytes input = ramp_bytes(88200);
    write_file(dir.file("in.raw"), input);
    for (bool quiet : {false, true}) {
        DelayEngine engine;
        std::vector<std::string> args = {dir.file("in.raw"), dir.file("out.raw"), "-s", ""};
        if (quiet) args.push_back("-q");
        const RunResult r = run_front_end(args, engine);
        int lines = 0;
        for (char c : r.text) lines += c == '\r';
        EXPECT_EQ(lines, quiet ? 0 : 22);
        if (quiet) {
            EXPECT_EQ(r.text, "");
        } else {
            EXPECT_NE(r.text.find("       172K"), std::string::npos);  // 176400 bytes at the end
        }
    }
}

// The display refresh paces the level lines: below 1 they skip ticks, so
// each one must fall on the tick the accumulator gives it, counted from the
// input's start across the program's reads; at 0 only the closing line is
// left; above 1 every tick from the second on has one. Files and pipes, raw
// and WAVE (whose header moves the reads against the ticks).
TEST(ConsoleRun, LevelLinesFallOnTheTicksOfTheDisplayRefresh) {
    constexpr std::int64_t samples = 3 * 44100 + 1234;
    const Bytes raw = ramp_bytes(samples);
    const Bytes wave_input = riff(static_cast<std::uint32_t>(36 + raw.size()),
                                  {chunk("fmt ", fmt_body(16)), data_header(static_cast<std::uint32_t>(raw.size())), raw});
    for (const float step : {0.3f, 0.7f, 0.25f, 0.0f, 1.5f, 2.5f}) {
        const std::vector<std::int64_t> expected = expected_level_line_counts(step, samples);
        for (const bool pipes : {false, true}) {
            for (const Bytes* input : {&raw, &wave_input}) {
                SCOPED_TRACE(testing::Message() << "step " << step << (pipes ? ", pipes" : ", files")
                                                << (input == &raw ? ", raw" : ", WAVE"));
                DelayEngine engine;
                engine.refresh_step = step;
                const RunResult r = run_front_end({"-", "-", "-s", ""}, engine, *input, pipes);
                EXPECT_EQ(r.exit_code, 0);
                EXPECT_EQ(r.stdout_bytes.size(), input->size());
                EXPECT_EQ(level_line_counts(r.text), expected);
            }
        }
    }
}

Bytes wave(int fmt_size, bool list, std::uint32_t riff_size, std::uint32_t data_size, const Bytes& audio) {
    std::vector<Bytes> parts = {chunk("fmt ", fmt_body(fmt_size))};
    if (list) parts.push_back(chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 3, 0, 0, 0, 'o', 'k', 0}));
    parts.push_back(data_header(data_size));
    parts.push_back(audio);
    return riff(riff_size, parts);
}

// The output holds exactly as many samples as the input: the header as it
// came, then every input sample delayed back into place, amplified by the
// stand-in engine's 4.0 and dithered by less than one step.
TEST(ConsoleRun, OutputLengthAndContentThroughFilesAndPipes) {
    struct Case {
        const char* name;
        std::size_t header_bytes;  // 0: raw
        Bytes input;
        std::size_t after_bytes = 0;  // after the audio, copied as they are
    };
    std::vector<Case> cases;
    for (std::size_t bytes : {0u, 1u, 2u, 3u, 201u, 2000u, 2001u, 24001u, 200003u}) {
        Bytes b = ramp_bytes(bytes / 2);
        if (bytes % 2) b.push_back(0x7F);
        cases.push_back({"raw", 0, b});
    }
    const Bytes audio = ramp_bytes(44101);
    const auto n = static_cast<std::uint32_t>(audio.size());
    cases.push_back({"fmt 16", 44, wave(16, false, 36 + n, n, audio)});
    cases.push_back({"fmt 18", 46, wave(18, false, 38 + n, n, audio)});
    cases.push_back({"fmt 40 with LIST", 92, wave(40, true, 0, n, audio)});
    cases.push_back({"pipe sizes", 44, wave(16, false, 0xFFFFFFFF, 0xFFFFFFFF, audio)});
    const Bytes short_audio = ramp_bytes(101);
    cases.push_back({"short wave", 44, wave(16, false, 0xFFFFFFFF, 0xFFFFFFFF, short_audio)});
    // Chunks after the audio that its "data" size gives, where the RIFF size
    // counts them: in the block where the audio ends and across the blocks
    // after it; after an odd data size, its last byte and the pad byte go
    // with them. A "data" size that the RIFF size gives as the end (a guess
    // of a writer into a pipe) leaves all the audio to be processed.
    const Bytes list = chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 3, 0, 0, 0, 'o', 'k', 0});
    const Bytes junk = chunk("junk", Bytes(100001, 0x5A));
    const auto l = static_cast<std::uint32_t>(list.size()), j = static_cast<std::uint32_t>(junk.size());
    cases.push_back({"LIST after the data", 44, concat(wave(16, false, 36 + n + l, n, audio), list), list.size()});
    cases.push_back({"chunk across blocks after the data", 44, concat(wave(16, false, 36 + n + j, n, audio), junk),
                     junk.size()});
    cases.push_back({"chunk after an odd data size", 44,
                     concat(wave(16, false, 36 + n + 2 + l, n + 1, audio), concat({0x77, 0x00}, list)),
                     2 + list.size()});
    cases.push_back({"a guessed data size", 44, wave(16, false, 36 + n - 4000, n - 4000, audio)});

    TempDir dir;
    for (const Case& c : cases) {
        for (bool pipes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.input.size()) + (pipes ? " bytes via pipes" : " bytes via files"));
            DelayEngine engine(1000, 4.0f);
            RunResult r;
            Bytes out;
            if (pipes) {
                r = run_front_end({"-q", "-", "-"}, engine, c.input, true);
                out = r.stdout_bytes;
            } else {
                write_file(dir.file("in.wav"), c.input);
                r = run_front_end({"-q", dir.file("in.wav"), dir.file("out.wav")}, engine);
                out = read_file(dir.file("out.wav"));
            }
            ASSERT_EQ(r.exit_code, 0) << r.text;
            ASSERT_EQ(out.size(), c.input.size());
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.header_bytes, c.input.begin()));
            // An odd last byte belongs to no sample: it comes out as it went in.
            if (c.input.size() % 2) {
                EXPECT_EQ(out.back(), c.input.back());
            }
            EXPECT_TRUE(std::equal(out.end() - c.after_bytes, out.end(), c.input.end() - c.after_bytes));
            const auto in_samples = samples_of(Bytes(c.input.begin(), c.input.end() - c.after_bytes), c.header_bytes);
            const auto out_samples = samples_of(Bytes(out.begin(), out.end() - c.after_bytes), c.header_bytes);
            ASSERT_EQ(out_samples.size(), in_samples.size());
            int worst = 0;
            for (std::size_t k = 0; k < in_samples.size(); ++k) {
                worst = std::max(worst, std::abs(out_samples[k] - 4 * in_samples[k]));
            }
            EXPECT_LE(worst, 1);
            EXPECT_EQ(engine.alternation_breaks, 0);
            // Refresh on the first priming call and every 2048 samples of the input.
            EXPECT_EQ(engine.refreshes, 1 + static_cast<int>((in_samples.size() + 2047) / 2048));
        }
    }
}

// A stand-in engine that sends the process a stop request at one of its calls.
class RequestingEngine : public DelayEngine {
public:
    RequestingEngine(std::int64_t at_call, int signal) : at_call_(at_call), signal_(signal) {}
    void process_sample(float& sample, bool refresh, int channel) override {
        DelayEngine::process_sample(sample, refresh, channel);
        if (calls == at_call_) std::raise(signal_);
    }

private:
    std::int64_t at_call_;
    int signal_;
};

// SIGINT or SIGTERM while a file is written: the run stops at the next
// block, on a whole stereo frame, without the tail; a WAVE header's sizes
// then give what was written; one line says so; the exit code is the one
// of a process the signal ended.
TEST(ConsoleRun, StopRequestsLeaveAWholeFile) {
    TempDir dir;
    const Bytes audio = ramp_bytes(200001);
    const auto n = static_cast<std::uint32_t>(audio.size());
    const std::string out = dir.file("out.wav");
    constexpr std::int64_t priming = 16384;
    struct Case {
        const char* name;
        Bytes input;
        std::size_t header_bytes;  // 0: raw
        std::vector<std::string> options;
        std::int64_t at_call;
        int signal;
    };
    const Case cases[] = {
        {"WAVE, SIGINT in the audio", wave(16, false, 36 + n, n, audio), 44, {"-q"}, priming + 50001, SIGINT},
        {"WAVE with level lines, SIGTERM", wave(40, true, 0, n, audio), 92, {}, priming + 70001, SIGTERM},
        {"WAVE, SIGINT in the priming", wave(16, false, 36 + n, n, audio), 44, {"-q"}, 100, SIGINT},
        {"raw, SIGTERM", audio, 0, {"-q"}, priming + 3, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("in.wav"), c.input);
        RequestingEngine engine(c.at_call, c.signal);
        std::vector<std::string> args = {dir.file("in.wav"), out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run_front_end(args, engine);
        EXPECT_EQ(r.exit_code, 128 + c.signal);
        const Bytes written = read_file(out);
        ASSERT_GE(written.size(), c.header_bytes);
        const std::size_t audio_bytes = written.size() - c.header_bytes;
        EXPECT_LT(audio_bytes, audio.size());
        EXPECT_EQ(audio_bytes % 4, 0u);
        const std::string line = std::string("Stopped by ") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + ": " +
                                 out + " holds the first " + std::to_string(audio_bytes) + " bytes of audio" +
                                 (c.header_bytes ? ", and its header says so\n" : "\n");
        EXPECT_TRUE(r.text.ends_with(line)) << r.text;
        if (c.options.empty()) {
            // The level line is wiped first.
            EXPECT_TRUE(r.text.ends_with(std::string(77, ' ') + std::string(77, '\b') + line)) << r.text;
        }
        if (c.header_bytes) {
            const auto u32_at = [&](std::size_t at) {
                return written[at] | written[at + 1] << 8 | written[at + 2] << 16 | static_cast<std::uint32_t>(written[at + 3]) << 24;
            };
            EXPECT_EQ(u32_at(4), written.size() - 8);
            EXPECT_EQ(u32_at(c.header_bytes - 4), audio_bytes);
            // The rest of the header as it came.
            EXPECT_TRUE(std::equal(written.begin() + 8, written.begin() + c.header_bytes - 4, c.input.begin() + 8));
        }
        // What was written is the processed audio from its start.
        const auto in_samples = samples_of(c.input, c.header_bytes), out_samples = samples_of(written, c.header_bytes);
        for (std::size_t k = 0; k < out_samples.size(); ++k) ASSERT_LE(std::abs(out_samples[k] - 4 * in_samples[k]), 1) << k;
        // A request while the run is still priming leaves no audio.
        if (c.at_call < priming) {
            EXPECT_EQ(audio_bytes, 0u);
        }
    }
}

// An input stream that delivers its bytes, then fails to read (a device
// error) instead of ending.
class FailingInputStream {
public:
    explicit FailingInputStream(Bytes bytes) : bytes_(std::move(bytes)) {
        const cookie_io_functions_t io = {&FailingInputStream::read, nullptr, nullptr, nullptr};
        stream_ = ::fopencookie(this, "rb", io);
    }
    ~FailingInputStream() { std::fclose(stream_); }
    FailingInputStream(const FailingInputStream&) = delete;
    FailingInputStream& operator=(const FailingInputStream&) = delete;
    std::FILE* stream() const { return stream_; }

private:
    static ssize_t read(void* cookie, char* buffer, std::size_t size) {
        auto& self = *static_cast<FailingInputStream*>(cookie);
        if (self.at_ == self.bytes_.size()) {
            errno = EIO;
            return -1;
        }
        // A few thousand bytes at a time, as a device delivers them.
        const std::size_t n = std::min({size, self.bytes_.size() - self.at_, std::size_t{5000}});
        std::copy_n(self.bytes_.begin() + static_cast<std::ptrdiff_t>(self.at_), n, buffer);
        self.at_ += n;
        return static_cast<ssize_t>(n);
    }

    Bytes bytes_;
    std::size_t at_ = 0;
    std::FILE* stream_ = nullptr;
};

std::uint32_t size_field_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The front end with standard input and output on the streams given; the
// exit code and the console text.
std::pair<int, std::string> run_on_streams(std::vector<std::string> args, DelayEngine& engine, std::FILE* input,
                                           std::FILE* output) {
    args.insert(args.begin(), "aurivox");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    console::ConsoleStreams streams;
    streams.console = std::tmpfile();
    streams.input = input;
    streams.output = output;
    const int code = console::run_console(static_cast<int>(argv.size()), argv.data(), engine, streams);
    const std::string text = read_back(streams.console);
    std::fclose(streams.console);
    return {code, text};
}

// A read error of the input ends the run as its end would, with "Error
// reading file" and exit 1: the output holds what was read, and a WAVE
// file's sizes give that; a raw file keeps its first bytes as audio. Inside a
// header too long for one block, the file holds the header read so far, with
// a RIFF size that counts it, unless its offsets are not the header's
// (standard output into a file after bytes of its own).
TEST(ConsoleRun, AReadErrorOfTheInputLeavesSizesThatCountTheFile) {
    TempDir dir;
    const Bytes audio = ramp_bytes(100001);
    const auto n = static_cast<std::uint32_t>(audio.size());
    const Bytes stated = wave(16, false, 36 + 3 * n, 3 * n, audio);
    const Bytes long_header = riff(0xFFFFFFFF, {chunk("fmt ", fmt_body(16)), chunk("LIST", Bytes(150000, 'l'))});
    const Bytes cut_header(long_header.begin(), long_header.begin() + 100000);
    const Bytes before = {'p', 'r', 'i', 'o', 'r'};
    enum class Output { wave, raw, header_alone };
    struct Case {
        const char* name;
        Bytes input;
        Output output;
        bool after_bytes_of_its_own;  // standard output into a file after `before`
        std::size_t riff_size;        // 0: not written
    };
    const Case cases[] = {
        {"WAVE", stated, Output::wave, false, 44 + audio.size() - 8},
        {"raw", audio, Output::raw, false, 0},
        {"inside a long header", cut_header, Output::header_alone, false, cut_header.size() - 8},
        {"inside a long header, after bytes of its own", cut_header, Output::header_alone, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out.wav");
        FailingInputStream input(c.input);
        DelayEngine engine;
        std::pair<int, std::string> r;
        Bytes written;
        if (c.after_bytes_of_its_own) {
            write_file(out, before);
            std::FILE* shared = std::fopen(out.c_str(), "rb+");
            ASSERT_NE(shared, nullptr);
            std::fseek(shared, static_cast<long>(before.size()), SEEK_SET);
            r = run_on_streams({"-q", "-", "-"}, engine, input.stream(), shared);
            std::fclose(shared);
            written = read_file(out);
            ASSERT_EQ(Bytes(written.begin(), written.begin() + 5), before);
            written.erase(written.begin(), written.begin() + 5);
        } else {
            r = run_on_streams({"-q", "-", out}, engine, input.stream(), nullptr);
            written = read_file(out);
        }
        EXPECT_EQ(r.first, 1);
        EXPECT_EQ(r.second, "Error reading file -\n");
        ASSERT_EQ(written.size(), c.input.size());
        if (c.output != Output::raw) {
            EXPECT_EQ(size_field_at(written, 4), c.riff_size ? c.riff_size : size_field_at(c.input, 4));
        }
        if (c.output == Output::header_alone) {
            EXPECT_TRUE(std::equal(written.begin() + 8, written.end(), c.input.begin() + 8));
            continue;
        }
        const std::size_t header_bytes = c.output == Output::wave ? 44 : 0;
        if (header_bytes) {
            EXPECT_EQ(size_field_at(written, header_bytes - 4), audio.size());
        }
        const auto in_samples = samples_of(c.input, header_bytes), out_samples = samples_of(written, header_bytes);
        for (std::size_t k = 0; k < out_samples.size(); ++k) ASSERT_LE(std::abs(out_samples[k] - 4 * in_samples[k]), 1) << k;
    }
}

// Runs the front end in a child process whose files may not grow beyond
// `limit` bytes; the child's exit code.
int exit_code_under_file_size_limit(rlim_t limit, const std::vector<std::string>& args, DelayEngine& engine) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
        const rlimit file_size = {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &file_size) != 0) ::_exit(100);
        ::_exit(run_front_end(args, engine).exit_code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A write that fails while the header is copied leaves a file whose RIFF size
// counts what it holds; one that fails while a stop finishes the file leaves
// both sizes to count it. Either way: "Error writing file", exit 2.
TEST(ConsoleRun, AWriteErrorInTheHeaderOrAtAStopLeavesSizesThatCountTheFile) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    const Bytes audio = ramp_bytes(200001);
    const auto n = static_cast<std::uint32_t>(audio.size());
    {
        SCOPED_TRACE("in the header");
        const Bytes input = riff(0xFFFFFFFF, {chunk("fmt ", fmt_body(16)), chunk("LIST", Bytes(150000, 'l')),
                                              data_header(n), audio});
        write_file(in, input);
        constexpr rlim_t limit = 100000;
        DelayEngine engine;
        EXPECT_EQ(exit_code_under_file_size_limit(limit, {"-q", in, out}, engine), 2);
        const Bytes written = read_file(out);
        ASSERT_EQ(written.size(), limit);
        EXPECT_EQ(size_field_at(written, 4), limit - 8);
        EXPECT_TRUE(std::equal(written.begin() + 8, written.end(), input.begin() + 8));
    }
    {
        SCOPED_TRACE("at a stop");
        write_file(in, wave(16, false, 36 + n, n, audio));
        constexpr std::int64_t stop_at_call = 16384 + 50001;
        RequestingEngine unlimited(stop_at_call, SIGINT);
        ASSERT_EQ(run_front_end({"-q", in, out}, unlimited).exit_code, 128 + SIGINT);
        // The stop writes the partial last block; the limit falls in it.
        const std::size_t stopped_size = read_file(out).size();
        constexpr std::size_t block = 65536;
        ASSERT_GT(stopped_size % block, 2u);
        const rlim_t limit = stopped_size / block * block + 2;
        RequestingEngine engine(stop_at_call, SIGINT);
        EXPECT_EQ(exit_code_under_file_size_limit(limit, {"-q", in, out}, engine), 2);
        const Bytes written = read_file(out);
        ASSERT_EQ(written.size(), limit);
        EXPECT_EQ(size_field_at(written, 4), limit - 8);
        EXPECT_EQ(size_field_at(written, 40), limit - 44);
    }
}

// A RIFF stream that ends before "data" ends the run with what it held: the
// header bytes read (an odd last one too), no samples, exit 0, and a warning.
TEST(ConsoleRun, TruncatedHeaderThroughAPipeEnds) {
    const Bytes b = riff(0xFFFFFFFF, {chunk("fmt ", fmt_body(16)), chunk("LIST", Bytes(5000, 3), 0xFFFFFFFF)});
    for (const Bytes& input : {b, concat(b, {0x42}), Bytes(b.begin(), b.begin() + 43)}) {
        DelayEngine engine;
        const RunResult r = run_front_end({"-q", "-", "-"}, engine, input, true);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.stdout_bytes, input);
        EXPECT_EQ(r.text, "Warning: the input ended inside its RIFF/WAVE header; there was no audio to process\n");
    }
}

// Audio in another format is refused before the output exists; another rate
// is processed with a warning; a stream shorter than its "data" size is
// processed as far as it goes, with a warning after it. -q keeps all three.
TEST(ConsoleRun, FormatRateAndLengthOfWaveInput) {
    TempDir dir;
    const Bytes audio = ramp_bytes(3001);
    const auto n = static_cast<std::uint32_t>(audio.size());
    struct Case {
        const char* name;
        Bytes input;
        int exit_code;
        std::string text;  // with -q
    };
    const Case cases[] = {
        {"float", riff(0, {chunk("fmt ", format_body(16, 3, 2, 44100, 32)), data_header(n), audio}), 1,
         "Error: unsupported WAVE format (IEEE float, 2 channels, 32 bits); Aurivox processes 16-bit stereo PCM\n"},
        {"48 kHz", riff(0, {chunk("fmt ", format_body(16, 1, 2, 48000, 16)), data_header(n), audio}), 0,
         "Warning: the input's sample rate is 48000 Hz; the processing assumes 44100 Hz\n"},
        {"cut short", riff(0, {chunk("fmt ", fmt_body(16)), data_header(n + 1000), audio}), 0,
         "Warning: the input ended after 6002 of the 7002 audio bytes its header gives\n"},
        {"cut short by an odd byte", riff(0, {chunk("fmt ", fmt_body(16)), data_header(n + 2), audio, {0x33}}), 0,
         "Warning: the input ended after 6003 of the 6004 audio bytes its header gives\n"},
        {"whole", riff(0, {chunk("fmt ", fmt_body(16)), data_header(n), audio}), 0, ""},
        {"longer than its data size", riff(0, {chunk("fmt ", fmt_body(16)), data_header(n - 2), audio}), 0, ""},
        {"unknown length", riff(0, {chunk("fmt ", fmt_body(16)), data_header(0xFFFFFFFF), audio}), 0, ""},
        {"length 0", riff(0, {chunk("fmt ", fmt_body(16)), data_header(0), audio}), 0, ""},
    };
    for (const Case& c : cases) {
        for (bool pipes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pipes ? ", pipes" : ", files"));
            DelayEngine engine;
            RunResult r;
            Bytes out;
            std::filesystem::remove(dir.file("out.wav"));
            if (pipes) {
                r = run_front_end({"-q", "-", "-"}, engine, c.input, true);
                out = r.stdout_bytes;
            } else {
                write_file(dir.file("in.wav"), c.input);
                r = run_front_end({"-q", dir.file("in.wav"), dir.file("out.wav")}, engine);
                EXPECT_EQ(std::filesystem::exists(dir.file("out.wav")), c.exit_code == 0);
                out = read_file(dir.file("out.wav"));
            }
            EXPECT_EQ(r.exit_code, c.exit_code);
            EXPECT_EQ(r.text, c.text);
            EXPECT_EQ(out.size(), c.exit_code == 0 ? c.input.size() : 0u);
            if (c.exit_code != 0) {
                EXPECT_EQ(engine.calls, 0);
            }
        }
    }
}

}  // namespace
