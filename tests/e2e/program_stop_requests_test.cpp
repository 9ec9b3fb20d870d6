// SIGINT and SIGTERM through the real program while it waits for more of its
// standard input: writing a file, it stops there with the file whole (a WAVE
// header giving the length written), says so in one line and ends with the
// code of a process the signal ended; writing a pipe, it just ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "reference_audio.h"

namespace {

using namespace test_support;

enum class Into { named_file, standard_output_file, pipe };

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
    std::vector<std::string> args = {"aurivox", "-q", "-s", "", "-", into == Into::named_file ? out_path : "-"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2], pipe_out[2] = {-1, -1};
    if (::pipe(in) != 0 || (into == Into::pipe && ::pipe(pipe_out) != 0)) std::abort();
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out_fd = into == Into::pipe                 ? pipe_out[1]
                       : into == Into::standard_output_file ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                                          : ::open("/dev/null", O_WRONLY);
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        for (int fd : {in[0], in[1], out_fd, err_fd, pipe_out[0]})
            if (fd >= 0) ::close(fd);
        ::setenv("TMPDIR", dir.file("").c_str(), 1);
        ::execv(e2e::program_path(), argv.data());
        ::_exit(127);
    }
    for (int fd : {in[0], out_fd, err_fd}) ::close(fd);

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
    std::thread writer([fd = in[1], &input] {
        for (std::size_t at = 0; at < input.size();) {
            const ssize_t n = ::write(fd, input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    });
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

}  // namespace

TEST(ProgramStopRequests, SlowAFileStaysWholeAPipeJustEnds) {
    TempDir dir;
    // Three seconds of a tone: the program has written some of it by the
    // time it waits for more.
    std::vector<std::int16_t> tone(2 * 3 * 44100);
    for (std::size_t k = 0; k < tone.size(); ++k)
        tone[k] = static_cast<std::int16_t>(std::lround(6000.0 * std::sin(2 * M_PI * 330.0 * double(k / 2) / 44100.0)));
    Bytes audio;
    put_samples(audio, tone);
    const Bytes input = riff(0xFFFFFFFF, {chunk("fmt ", fmt_body(16)), data_header(0xFFFFFFFF), audio});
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
