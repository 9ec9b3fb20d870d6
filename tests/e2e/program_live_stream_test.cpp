// The program in a pipe fed like a live stream: the input held open and sent
// in pieces. Before it waits for more, everything it has read has come out
// but the engine's delay, whatever threads it runs.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using namespace test_support;

// The program with its standard input and output on pipes that the test
// drives piece by piece; standard error goes to a file.
class LiveProgram {
public:
    LiveProgram(const e2e::ProgramCall& call, const std::string& err_path) {
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_ = e2e::start_aurivox(call, {in[0], out[1], err}, {in[1], out[0]});
        to_ = in[1];
        from_ = out[0];
        // A write never waits for all its bytes to go in: waiting so while
        // the program waits for room for its output would hold both up.
        ::fcntl(to_, F_SETFL, ::fcntl(to_, F_GETFL) | O_NONBLOCK);
    }
    ~LiveProgram() {
        close_input();
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

    // Writes the bytes, taking in the output meanwhile: a piece larger than
    // the pipes hold must not stop the program on a full output pipe while
    // the test waits for room in the input pipe.
    void send(const unsigned char* data, std::size_t n) {
        for (std::size_t at = 0; at < n;) {
            pollfd p[2] = {{to_, POLLOUT, 0}, {from_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents & POLLIN) take_output();
            if (p[0].revents & (POLLERR | POLLHUP)) return;
            if (!(p[0].revents & POLLOUT)) continue;
            const ssize_t w = ::write(to_, data + at, n - at);
            if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (w <= 0) return;
            at += static_cast<std::size_t>(w);
        }
    }
    void close_input() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
    }
    // Reads the output until it holds `bytes` or `seconds` pass; false on
    // the time limit.
    bool receive_at_least(std::size_t bytes, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (received.size() < bytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p = {from_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            if (!take_output()) return false;
        }
        return true;
    }
    // The rest of the output, then the exit code.
    int finish() {
        close_input();
        unsigned char chunk[65536];
        ssize_t r;
        while ((r = ::read(from_, chunk, sizeof chunk)) > 0) received.insert(received.end(), chunk, chunk + r);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    Bytes received;

private:
    // One read of the output; false at its end.
    bool take_output() {
        unsigned char chunk[65536];
        const ssize_t r = ::read(from_, chunk, sizeof chunk);
        if (r <= 0) return false;
        received.insert(received.end(), chunk, chunk + r);
        return true;
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

// The program reads its input in blocks of this many bytes.
constexpr std::size_t read_bytes = 65536;

// The engine's delay in bytes, from the program's "DELAY:" line.
std::size_t delay_bytes(const std::string& err_path) {
    std::ifstream f(err_path);
    std::stringstream text;
    text << f.rdbuf();
    const std::string s = text.str();
    const std::size_t at = s.find("DELAY: ");
    if (at == std::string::npos || s.find(" samples", at) == std::string::npos) return 0;
    return 2 * static_cast<std::size_t>(std::strtoul(s.c_str() + at + 7, nullptr, 10));
}

}  // namespace

// Raw audio in pieces of uneven sizes, each sent only once the output holds
// everything sent before it but the last read's worth and the delay; the
// chain's second thread runs (two processors) and the level lines are on.
TEST(ProgramLiveStream, ItsOutputLagsByNoMoreThanAReadAndTheDelay) {
    TempDir dir;
    const Bytes input = ramp_bytes(6 * read_bytes / 2 + 12345);
    const std::string err_path = dir.file("err.txt");
    LiveProgram program({{"-", "-", "-s", ""}, {}, dir.file(""), {{"NUMBER_OF_PROCESSORS", "2"}}}, err_path);
    const std::size_t pieces[] = {20000, 30000, 40000, 65536, 1000, 90000, 5000, 45000, 70000};
    std::size_t sent = 0, delay = 0;
    for (const std::size_t piece : pieces) {
        const std::size_t n = std::min(piece, input.size() - sent);
        program.send(input.data() + sent, n);
        sent += n;
        if (sent < read_bytes) continue;
        // The delay is known once the first block has been read and the
        // engine primed.
        for (int tries = 0; delay == 0 && tries < 600; ++tries) {
            delay = delay_bytes(err_path);
            if (delay == 0) ::usleep(100000);
        }
        ASSERT_GT(delay, 0u) << "no DELAY line";
        const std::size_t due = sent > read_bytes + delay ? sent - read_bytes - delay : 0;
        ASSERT_TRUE(program.receive_at_least(due, 60))
            << "after " << sent << " bytes in, " << program.received.size() << " out; due " << due;
    }
    program.send(input.data() + sent, input.size() - sent);
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(program.received.size(), input.size());
}

// Pieces that each end exactly where one of the program's reads ends, with
// a pause after each: the pipe is then empty at a read boundary, and before
// the program waits there it must write out all it has, so during the pause
// the output holds everything sent but the engine's delay, to the byte (a
// program that waited first would leave a read's worth and more behind).
// On one thread and with the chain's second thread, with level lines (which
// write out part of the output on their own) and quiet, raw and WAVE.
TEST(ProgramLiveStream, SlowAtAPauseOnAReadBoundaryItsOutputLagsByTheDelayAlone) {
    struct Case {
        const char* what;
        const char* processors;
        bool quiet;
        bool wave;
    };
    // A quiet run prints no delay: it is the one the runs before it printed
    // (the same settings, whatever the threads).
    const Case cases[] = {
        {"one processor, level lines, raw", "1", false, false},
        {"two processors, level lines, WAVE", "2", false, true},
        {"two processors, quiet, raw", "2", true, false},
        {"one processor, quiet, WAVE", "1", true, true},
    };
    // Piece sizes in reads; one of them goes in uneven writes with short
    // gaps, so the program also waits inside a read.
    const std::size_t pieces[] = {1, 2, 1, 3, 1};
    const std::size_t uneven_piece = 3;
    constexpr std::size_t bytes_per_second = 44100 * 4;
    // The longest the output may take to catch up after a piece: a hang
    // guard for a loaded machine, not a measure of speed.
    constexpr int catch_up_seconds = 60;
    std::size_t delay = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Bytes input = ramp_bytes(9 * read_bytes / 2);
        if (c.wave) {
            // A stream's header, written before its length is known.
            const Bytes header = riff(0xFFFFFFFF, {chunk("fmt ", fmt_body(16)), data_header(0xFFFFFFFF)});
            std::copy(header.begin(), header.end(), input.begin());
        }
        const std::string err_path = dir.file("err.txt");
        std::vector<std::string> args = {"-", "-", "-s", ""};
        if (c.quiet) args.push_back("-q");
        LiveProgram program({args, {}, dir.file(""), {{"NUMBER_OF_PROCESSORS", c.processors}}}, err_path);
        std::size_t sent = 0;
        for (std::size_t p = 0; p < std::size(pieces); ++p) {
            const std::size_t end = sent + pieces[p] * read_bytes;
            if (p == uneven_piece) {
                for (const std::size_t part : {20000, 50000, 31072}) {
                    program.send(input.data() + sent, part);
                    sent += part;
                    ::usleep(50000);
                }
            }
            program.send(input.data() + sent, end - sent);
            sent = end;
            // The delay is known once the first read has been made and the
            // engine primed.
            for (int tries = 0; !c.quiet && delay == 0 && tries < 10 * catch_up_seconds; ++tries) {
                delay = delay_bytes(err_path);
                if (delay == 0) ::usleep(100000);
            }
            ASSERT_GT(delay, 0u) << "no DELAY line";
            ASSERT_LT(delay, sent);
            const std::size_t due = sent - delay;
            program.receive_at_least(due, catch_up_seconds);
            const std::size_t lag = sent - program.received.size();
            ASSERT_EQ(lag, delay) << "after " << sent << " bytes in (" << sent / read_bytes << " reads), "
                                  << program.received.size() << " out: " << lag << " bytes ("
                                  << static_cast<double>(lag) / bytes_per_second << " s) behind, where the delay is "
                                  << delay << " bytes (" << static_cast<double>(delay) / bytes_per_second << " s)";
        }
        program.send(input.data() + sent, input.size() - sent);
        EXPECT_EQ(program.finish(), 0);
        EXPECT_EQ(program.received.size(), input.size());
    }
}
