// SIGINT and SIGTERM through the real program while it waits for more of its
// standard input: writing a file, it stops there with the file whole (a WAVE
// header giving the length written), says so in one line and ends with the
// code of a process the signal ended; writing a pipe, it just ends. A second
// SIGINT ends it at once, wherever the first one's stop is held up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "reference_audio.h"

namespace {

using namespace test_support;

enum class Into { named_file, standard_output_file, pipe };

// Writes all of `bytes` to `fd` (which stays open), or as much as it takes.
void write_all(int fd, const Bytes& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
}

struct Stopped {
    int exit_code = -1;
    std::string err;
    Bytes out;  // the output file, or what came through the pipe
};

// Starts the program on `input` fed through standard input, which stays open
// so the program waits for more; once `enough` output bytes are out, sends
// `signal` and waits for the program to end.
Stopped stop_while_waiting(const TempDir& dir, const Bytes& input, Into into, int signal, std::size_t enough) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string out_path = dir.file("out.wav"), err_path = dir.file("err.txt");
    std::filesystem::remove(out_path);
    const e2e::ProgramCall call{{"-q", "-s", "", "-", into == Into::named_file ? out_path : "-"}, {}, dir.file(""), {}};

    int in[2], pipe_out[2] = {-1, -1};
    if (::pipe(in) != 0 || (into == Into::pipe && ::pipe(pipe_out) != 0)) std::abort();
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out_fd = into == Into::pipe                 ? pipe_out[1]
                       : into == Into::standard_output_file ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                                          : ::open("/dev/null", O_WRONLY);
    const pid_t pid = e2e::start_aurivox(call, {in[0], out_fd, err_fd}, {in[1], pipe_out[0]});

    Stopped s;
    std::atomic<std::size_t> piped{0};
    std::thread reader;
    if (into == Into::pipe) {
        reader = std::thread([&, fd = pipe_out[0]] {
            unsigned char chunk[65536];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
                s.out.insert(s.out.end(), chunk, chunk + n);
                piped += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }
    std::thread writer(write_all, in[1], std::cref(input));
    const auto out_so_far = [&] {
        if (into == Into::pipe) return piped.load();
        std::error_code ignored;
        const auto size = std::filesystem::file_size(out_path, ignored);
        return ignored ? std::size_t{0} : static_cast<std::size_t>(size);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (out_so_far() < enough && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writer.join();
    ::kill(pid, signal);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(in[1]);
    if (reader.joinable()) reader.join();
    s.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    s.err = text_of(read_file(err_path));
    if (into != Into::pipe) s.out = read_file(out_path);
    return s;
}

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// `seconds` of a stereo tone, as 16-bit samples.
Bytes tone_audio(int seconds) {
    std::vector<std::int16_t> tone(2 * static_cast<std::size_t>(seconds) * 44100);
    for (std::size_t k = 0; k < tone.size(); ++k)
        tone[k] = static_cast<std::int16_t>(std::lround(6000.0 * std::sin(2 * M_PI * 330.0 * double(k / 2) / 44100.0)));
    Bytes audio;
    put_samples(audio, tone);
    return audio;
}

// A WAVE stream whose header leaves its length open, as a live one does.
Bytes open_ended_wave(const Bytes& audio) {
    return riff(0xFFFFFFFF, {chunk("fmt ", fmt_body(16)), data_header(0xFFFFFFFF), audio});
}

// A pipe whose buffer is already full: whoever writes to it waits.
std::array<int, 2> full_pipe() {
    std::array<int, 2> p{};
    if (::pipe(p.data()) != 0) std::abort();
    const int flags = ::fcntl(p[1], F_GETFL);
    ::fcntl(p[1], F_SETFL, flags | O_NONBLOCK);
    const std::vector<char> chunk(4096, 'x');
    for (const std::size_t size : {chunk.size(), std::size_t{1}})
        while (::write(p[1], chunk.data(), size) > 0) {
        }
    ::fcntl(p[1], F_SETFL, flags);  // the writer inherits the descriptor, and must wait
    return p;
}

// Waits up to `limit` for `pid` to end; its wait status, or none.
std::optional<int> wait_for_end(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return status;
        if (ended < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Writing a file, the first SIGINT asks for a stop that finishes the file and
// then reports it; while that report is held up (standard error full and
// nobody reading), a second SIGINT ends the process by that signal at once.
TEST(ProgramStopRequests, SecondSigintEndsTheProcess) {
    TempDir dir;
    const std::string out_path = dir.file("out.wav");
    const e2e::ProgramCall call{{"-q", "-s", "", "-", out_path}, {}, dir.file(""), {}};
    int in[2];
    if (::pipe(in) != 0) std::abort();
    const std::array<int, 2> err = full_pipe();
    const pid_t pid = e2e::start_aurivox(call, {in[0], ::open("/dev/null", O_WRONLY), err[1]}, {in[1], err[0]});
    // The input stays open after its first second: the program waits for more.
    const Bytes input = open_ended_wave(tone_audio(1));
    std::thread writer(write_all, in[1], std::cref(input));

    const auto out_header_size = [&]() -> std::optional<std::uint32_t> {
        const Bytes out = read_file(out_path);
        if (out.size() <= 44) return std::nullopt;
        return u32_at(out, 4);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    const auto wait_until = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    // Audio out: the run is under way, with its stop requests taken.
    const bool running = wait_until([&] { return out_header_size().has_value(); });
    writer.join();
    std::optional<int> status;
    if (running) {
        ::kill(pid, SIGINT);
        // The stop has finished the file (its header gives the length) and
        // the program waits to say so.
        const bool stopping = wait_until([&] { return out_header_size().value_or(0xFFFFFFFF) != 0xFFFFFFFF; });
        EXPECT_TRUE(stopping) << "the first SIGINT did not finish the file";
        status = wait_for_end(pid, std::chrono::seconds(0));
        EXPECT_FALSE(status.has_value()) << "the stop was not held up";
        if (!status) {
            ::kill(pid, SIGINT);
            status = wait_for_end(pid, std::chrono::seconds(10));
        }
    }
    if (!status) {
        ::kill(pid, SIGKILL);
        status = wait_for_end(pid, std::chrono::seconds(10));
    }
    for (int fd : {in[1], err[0]}) ::close(fd);
    ASSERT_TRUE(running) << "no audio came out";
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status)) << "exit code " << WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) {
        EXPECT_EQ(WTERMSIG(*status), SIGINT) << "SIGKILL: the second SIGINT did not end it";
    }
    // The file was whole before the process ended.
    const Bytes out = read_file(out_path);
    ASSERT_GT(out.size(), 44u);
    EXPECT_EQ(u32_at(out, 4), out.size() - 8);
    EXPECT_EQ(u32_at(out, 40), out.size() - 44);
}

TEST(ProgramStopRequests, SlowAFileStaysWholeAPipeJustEnds) {
    TempDir dir;
    // Three seconds of a tone: the program has written some of it by the
    // time it waits for more.
    const Bytes audio = tone_audio(3);
    const Bytes input = open_ended_wave(audio);
    const std::size_t header = 44;
    const Bytes expected = e2e::reference_audio(audio, dir.file(""));

    struct Case {
        const char* name;
        Into into;
        int signal;
    };
    const Case cases[] = {
        {"SIGINT, named file", Into::named_file, SIGINT},
        {"SIGTERM, standard output into a file", Into::standard_output_file, SIGTERM},
        {"SIGINT, pipe", Into::pipe, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stopped s = stop_while_waiting(dir, input, c.into, c.signal, header + 4 * 65536);
        EXPECT_EQ(s.exit_code, 128 + c.signal);
        if (c.into == Into::pipe) {
            EXPECT_EQ(s.err, "");
            continue;
        }
        ASSERT_GT(s.out.size(), header + 4 * 65536);
        const std::size_t audio_bytes = s.out.size() - header;
        EXPECT_EQ(audio_bytes % 4, 0u);
        EXPECT_LE(audio_bytes, audio.size());
        EXPECT_EQ(u32_at(s.out, 4), s.out.size() - 8);
        EXPECT_EQ(u32_at(s.out, 40), audio_bytes);
        EXPECT_EQ(s.err, std::string("Stopped by ") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + ": " +
                             (c.into == Into::named_file ? dir.file("out.wav") : "<stdout>") + " holds the first " +
                             std::to_string(audio_bytes) + " bytes of audio, and its header says so\n");
        // What was written is the processed audio from its start.
        const Bytes prefix(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(audio_bytes));
        EXPECT_EQ(e2e::samples_off_reference(prefix, s.out, header), 0);
    }
}
