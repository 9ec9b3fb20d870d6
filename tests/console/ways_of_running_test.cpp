// The program over the real engine, in process, run the four ways a station
// runs it (file to file or through pipes, quiet or with level lines) on one,
// two and eight processors: the same bytes out and the same level lines as
// the engine driven one call at a time.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "console/console_run.h"
#include "console/engine_backend.h"
#include "console_fixture.h"
#include "engine/engine.h"
#include "support/programme_signal.h"

namespace {

using namespace console_test;

constexpr uint32_t fixed_seed = 4321;

// The engine with settings of its own, a display refresh and a processor
// count for its thread plan; with `single_calls`, driven one call at a time
// as the front end's plain way has it.
class TestBackend : public console::EngineBackend {
public:
    TestBackend(std::FILE* console, void (*set)(Engine&), int processors, bool single_calls,
                float display_refresh = 1.0f)
        : EngineBackend(console, fixed_seed), set_(set), processors_(processors),
          single_calls_(single_calls), display_refresh_(display_refresh) {}
    void build() override {
        EngineBackend::build();
        Engine& e = *engine();
        e.processors = processors_;
        e.multicore_available = processors_ > 1 ? 1 : 0;
        set_(e);
        e.GlobRefr = display_refresh_;
        e.settings_changed = 1;
    }
    int process_samples(const SampleRun& run) override {
        return single_calls_ ? ConsoleBackend::process_samples(run) : EngineBackend::process_samples(run);
    }

private:
    void (*set_)(Engine&);
    int processors_;
    bool single_calls_;
    float display_refresh_;
};

struct Way {
    const char* what;
    bool pipes;  // standard input and output through pipes, else files
    bool quiet;
};

struct Ran {
    Bytes out;
    std::string lines;  // the level lines, as written
};

// The input goes into its pipe in uneven pieces with pauses, so that the
// program finds it empty now and then and writes out what it has.
void feed_pipe(int fd, const Bytes& input) {
    constexpr std::size_t piece = 30011;
    for (std::size_t at = 0; at < input.size();) {
        const ssize_t n = ::write(fd, input.data() + at, std::min(piece, input.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
}

Ran run_way(const Way& way, TestBackend& backend, const TempDir& dir, const Bytes& input) {
    Ran ran;
    console::ConsoleStreams streams;
    streams.console = std::tmpfile();
    std::vector<std::string> args = {"aurivox", dir.file("in.wav"), dir.file("out.wav"), "-s", ""};
    std::thread writer, reader;
    if (way.pipes) {
        args[1] = args[2] = "-";
        int in_fds[2], out_fds[2];
        if (::pipe(in_fds) != 0 || ::pipe(out_fds) != 0) std::abort();
        writer = std::thread(feed_pipe, in_fds[1], std::cref(input));
        reader = std::thread(read_pipe, out_fds[0], std::ref(ran.out));
        streams.input = ::fdopen(in_fds[0], "rb");
        streams.output = ::fdopen(out_fds[1], "wb");
    }
    if (way.quiet) args.push_back("-q");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    EXPECT_EQ(console::run_console(static_cast<int>(argv.size()), argv.data(), backend, streams), 0);
    if (way.pipes) {
        std::fclose(streams.input);
        std::fclose(streams.output);
        writer.join();
        reader.join();
    } else {
        ran.out = read_file(dir.file("out.wav"));
    }
    const std::string text = read_back(streams.console);
    std::fclose(streams.console);
    // From the first line to the last one's carriage return.
    const std::size_t header = text.find("output\n");
    const std::size_t last = text.rfind('\r');
    if (header != std::string::npos && last != std::string::npos && last > header)
        ran.lines = text.substr(header + 7, last - header - 6);
    return ran;
}

// A second of music in a WAVE file.
Bytes programme_wave() {
    const std::vector<float> x = music_programme(44100, [](long) { return 6000.0; });
    std::vector<std::int16_t> samples(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, x[i]))));
    Bytes data;
    put_samples(data, samples);
    return riff(static_cast<std::uint32_t>(36 + data.size()),
                {chunk("fmt ", fmt_body(16)), data_header(static_cast<std::uint32_t>(data.size())), data});
}

// The console defaults (the classic multiband, whose band gains the level
// lines show) with the other stages that have lanes (the declipper and the
// clipper; the FFT multiband would take the classic one's place), and FM
// with the BS.412 limiter, so the composite stage runs call by call.
void every_laned_stage(Engine& e) { e.DcEnable = e.LdEnab = e.B412On = e.FmEnab = e.FmEncSte = 1; }

const Way ways[] = {
    {"file to file, quiet", false, true},
    {"file to file, level lines", false, false},
    {"pipes, quiet", true, true},
    {"pipes, level lines", true, false},
};

}  // namespace

TEST(WaysOfRunning, SlowEveryWayGivesTheBytesAndLinesOfSingleCalls) {
    TempDir dir;
    const Bytes input = programme_wave();
    write_file(dir.file("in.wav"), input);
    std::FILE* silent = std::tmpfile();
    TestBackend reference_backend(silent, every_laned_stage, 1, true);
    const Ran reference = run_way(ways[1], reference_backend, dir, input);
    ASSERT_EQ(reference.out.size(), input.size());
    // A line at every 4096th sample from the second on, and one after the tail.
    ASSERT_EQ(std::count(reference.lines.begin(), reference.lines.end(), '\r'), 22);
    for (const int processors : {1, 2, 8}) {
        SCOPED_TRACE(processors);
        for (const Way& way : ways) {
            SCOPED_TRACE(way.what);
            TestBackend backend(silent, every_laned_stage, processors, false);
            const Ran ran = run_way(way, backend, dir, input);
            EXPECT_TRUE(ran.out == reference.out);
            EXPECT_EQ(ran.lines, way.quiet ? "" : reference.lines);
            if (processors > 1) {
                EXPECT_GT(backend.engine()->pipeline_launches(), 0);
            }
        }
    }
    std::fclose(silent);
}

// A display refresh below 1 leaves ticks without a line: the lines must fall
// on the ticks that the accumulator gives (from 0, a line where it has
// reached 1, which takes 1 off, then the step added, in single precision),
// counted from the input's start however the calls go to the engine: in runs
// that the chain's second thread may leave short of a block, through files
// and pipes, with the same lines as one call at a time; quiet runs give the
// same bytes. Ticks are numbered from 0 at the first sample, one every 4096
// samples; a second of audio has 22 of them, and a closing line follows.
TEST(WaysOfRunning, SlowLevelLinesFallOnTheTicksOfTheDisplayRefresh) {
    struct Case {
        float step;
        std::vector<std::int64_t> ticks;
    };
    const Case cases[] = {
        {0.3f, {4, 7, 10, 14, 17, 20}},
        // 0.7 in single precision is just below it, so ten steps fall just
        // short of 7: the line that exact sums would give at tick 10 comes
        // at tick 11.
        {0.7f, {2, 3, 5, 6, 8, 9, 11, 12, 13, 15, 16, 18, 19, 21}},
    };
    TempDir dir;
    const Bytes input = programme_wave();
    write_file(dir.file("in.wav"), input);
    const std::int64_t audio_samples = static_cast<std::int64_t>(input.size() - 44) / 2;
    std::FILE* silent = std::tmpfile();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "display refresh " << c.step);
        std::vector<std::int64_t> counts;
        for (const std::int64_t tick : c.ticks) counts.push_back(tick * 4096 * 2 / 1024);
        counts.push_back(audio_samples * 2 / 1024);
        TestBackend reference_backend(silent, every_laned_stage, 1, true, c.step);
        const Ran reference = run_way(ways[1], reference_backend, dir, input);
        ASSERT_EQ(reference.out.size(), input.size());
        EXPECT_EQ(level_line_counts("output\n" + reference.lines), counts);
        for (const int processors : {1, 2}) {
            SCOPED_TRACE(testing::Message() << processors << " processors");
            for (const Way& way : ways) {
                SCOPED_TRACE(way.what);
                TestBackend backend(silent, every_laned_stage, processors, false, c.step);
                const Ran ran = run_way(way, backend, dir, input);
                EXPECT_TRUE(ran.out == reference.out);
                EXPECT_EQ(level_line_counts("output\n" + ran.lines), way.quiet ? std::vector<std::int64_t>{} : counts);
                EXPECT_TRUE(ran.lines == (way.quiet ? "" : reference.lines)) << "the lines show other readings";
                if (processors > 1) {
                    EXPECT_GT(backend.engine()->pipeline_launches(), 0);
                }
            }
        }
    }
    std::fclose(silent);
}
