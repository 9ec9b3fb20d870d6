// SIGINT and SIGTERM through the real program while it waits for more of its
// standard input: writing a file, it stops there with the file whole (a WAVE
// header giving the length written), says so in one line and ends with the
// code of a process the signal ended; writing a pipe, it just ends. A second
// SIGINT ends it at once, wherever the first one's stop is held up, and
// leaves a file whose header gives the length it holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "reference_audio.h"

namespace {

using namespace test_support;

// Where the output goes: standard output may also be a file opened to
// append, which already holds `appended_after` bytes.
enum class Into { named_file, standard_output_file, appended_file, pipe };
const Bytes appended_after = {'p', 'r', 'i', 'o', 'r'};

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
    if (into == Into::appended_file) write_file(out_path, appended_after);
    const int out_fd = into == Into::pipe                 ? pipe_out[1]
                       : into == Into::standard_output_file ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                       : into == Into::appended_file      ? ::open(out_path.c_str(), O_WRONLY | O_APPEND)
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
Bytes tone_audio(int seconds) { return tone_bytes(seconds, 6000.0, 330.0); }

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

// Starts the program on the first `cpus` processors this process may run on:
// the calling thread is narrowed to them for the fork, whose child keeps
// them, and widened again after.
pid_t start_on_processors(int cpus, const e2e::ProgramCall& call, std::array<int, 3> streams) {
    cpu_set_t mine, chosen;
    CPU_ZERO(&mine);
    CPU_ZERO(&chosen);
    if (::sched_getaffinity(0, sizeof mine, &mine) != 0) std::abort();
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) std::abort();
    const pid_t pid = e2e::start_aurivox(call, streams, {});
    ::sched_setaffinity(0, sizeof mine, &mine);
    return pid;
}

// Whether `signal`, sent to the process `pid`, still waits for one of its
// threads to take it.
bool still_pending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The bytes of a WAVE file's header up to its audio (the "data" chunk's
// header included); 0 when it has none.
std::size_t wave_header_bytes(const Bytes& b) {
    const auto id_at = [&](std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); };
    if (b.size() < 12 || id_at(0) != "RIFF" || id_at(8) != "WAVE") return 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        if (id_at(at) == "data") return at + 8;
        const std::size_t size = u32_at(b, at + 4);
        at += 8 + size + size % 2;
    }
    return 0;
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
        // Its bytes cannot be rewritten in place: it just ends, as a pipe does,
        // rather than put the sizes after the audio.
        {"SIGINT, standard output appended to a file", Into::appended_file, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stopped s = stop_while_waiting(dir, input, c.into, c.signal, header + 4 * 65536);
        EXPECT_EQ(s.exit_code, 128 + c.signal);
        if (c.into == Into::pipe) {
            EXPECT_EQ(s.err, "");
            continue;
        }
        if (c.into == Into::appended_file) {
            EXPECT_EQ(s.err, "");
            ASSERT_GT(s.out.size(), appended_after.size() + header);
            EXPECT_EQ(Bytes(s.out.begin(), s.out.begin() + 5), appended_after);
            // The header as it came, and the audio after it, whole frames.
            EXPECT_EQ(Bytes(s.out.begin() + 5, s.out.begin() + 5 + header),
                      Bytes(input.begin(), input.begin() + header));
            const auto frames = static_cast<std::ptrdiff_t>((s.out.size() - 5 - header) / 4 * 4);
            EXPECT_EQ(e2e::samples_off_reference(Bytes(expected.begin(), expected.begin() + frames),
                                                 Bytes(s.out.begin() + 5, s.out.begin() + 5 + header + frames), header),
                      0);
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

// A second SIGINT soon after the first (as a hurried Ctrl-C sends) ends the
// process wherever the first one's stop has got to: file to file on two
// processors, the output's RIFF and "data" sizes must then give what the file
// holds, not the input's sizes that its header was copied with. Each gap
// between the two is tried a few times: the second may come as soon as the
// first has been taken, while its stop completes the last frame, or while
// the header is being made right.
TEST(ProgramStopRequests, SlowASecondSigintLeavesAHeaderThatGivesWhatTheFileHolds) {
    TempDir dir;
    // A header other than the plainest (an 18-byte format, a chunk before the
    // audio) whose sizes are the input's, with a minute of audio: far more
    // than a run gets through before it is stopped.
    const Bytes audio = tone_audio(60);
    const Bytes header_chunks = concat(chunk("fmt ", fmt_body(18)), chunk("LIST", Bytes(7, 'x')));
    const Bytes input = riff(static_cast<std::uint32_t>(4 + header_chunks.size() + 8 + audio.size()),
                             {header_chunks, data_header(static_cast<std::uint32_t>(audio.size())), audio});
    const std::size_t input_header = input.size() - audio.size();
    const std::string in_path = dir.file("in.wav"), out_path = dir.file("out.wav");
    write_file(in_path, input);
    // Well into the run: the engine has been primed and blocks are written.
    const std::size_t enough = input_header + (1 << 18);

    struct Row {
        int gap_ms;
        int tried = 0, whole = 0, killed = 0;
    };
    Row rows[] = {{0}, {5}, {30}, {100}};
    constexpr int tries = 4;
    for (Row& row : rows) {
        for (int t = 0; t < tries; ++t) {
            SCOPED_TRACE("gap " + std::to_string(row.gap_ms) + " ms, try " + std::to_string(t + 1));
            std::filesystem::remove(out_path);
            const e2e::ProgramCall call{
                {"-q", "-s", "", in_path, out_path}, {}, dir.file(""), {{"NUMBER_OF_PROCESSORS", "2"}}};
            const pid_t pid = start_on_processors(
                2, call, {::open("/dev/null", O_RDONLY), ::open("/dev/null", O_WRONLY), ::open("/dev/null", O_WRONLY)});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            std::error_code ignored;
            while (std::filesystem::file_size(out_path, ignored) < enough || ignored) {
                if (std::chrono::steady_clock::now() > deadline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // The gap runs from when the first has been taken: two sent at
            // the same instant are one request.
            ::kill(pid, SIGINT);
            while (still_pending(pid, SIGINT) && std::chrono::steady_clock::now() < deadline) {
            }
            if (row.gap_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(row.gap_ms));
            ::kill(pid, SIGINT);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ++row.tried;
            // Ended by the second request, or by the first's orderly stop.
            const bool ended_by_request = (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
                                          (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT);
            EXPECT_TRUE(ended_by_request) << "wait status " << status;
            row.killed += WIFSIGNALED(status);
            const Bytes out = read_file(out_path);
            ASSERT_GT(out.size(), enough) << "the run had not got under way";
            ASSERT_LT(out.size(), input.size()) << "the run was not stopped";
            const std::size_t header = wave_header_bytes(out);
            ASSERT_EQ(header, input_header);
            // Only the two sizes differ from the input's header.
            for (std::size_t k = 0; k < header; ++k) {
                if ((k < 4 || k >= 8) && k + 4 < header) {
                    ASSERT_EQ(out[k], input[k]) << "header byte " << k;
                }
            }
            const bool whole = u32_at(out, 4) == out.size() - 8 && u32_at(out, header - 4) == out.size() - header;
            EXPECT_TRUE(whole) << "RIFF size " << u32_at(out, 4) << ", data size " << u32_at(out, header - 4)
                               << ", file " << out.size() << " bytes";
            row.whole += whole;
        }
    }
    for (const Row& row : rows)
        std::printf("second SIGINT %3d ms after the first: header matches the file in %d of %d runs (%d ended by it)\n",
                    row.gap_ms, row.whole, row.tried, row.killed);
}

// A signal that ends the process at once (SIGHUP, SIGUSR1) writes a WAVE
// file's sizes from what the file holds, and nothing into a raw file, whose
// first bytes are audio. While a chunk stored after the audio is being
// copied (here it waits for the rest of the chunk), the "data" size stays the
// audio's; a stop request there is a stop, with the same sizes, not a read
// error.
TEST(ProgramStopRequests, SlowSignalsThatEndARunWriteTheSizesOfAWaveFileOnly) {
    TempDir dir;
    const Bytes audio = tone_audio(3);
    const Bytes expected = e2e::reference_audio(audio, dir.file(""));
    const auto n = static_cast<std::uint32_t>(audio.size());
    const std::size_t header = 44;
    // The RIFF size counts a chunk of 200,000 bytes after the audio, of which
    // the input delivers half before it waits.
    Bytes chunk_start;
    put_id(chunk_start, "LIST");
    put_u32(chunk_start, 200000);
    chunk_start.resize(8 + 100000, 'c');
    const Bytes with_chunk =
        riff(4 + 24 + 8 + n + 8 + 200000, {chunk("fmt ", fmt_body(16)), data_header(n), audio, chunk_start});

    struct Case {
        const char* name;
        Bytes input;
        int signal;
        std::size_t enough;     // output bytes before the signal
        std::size_t audio_cap;  // the "data" size at most; 0: raw
    };
    const Case cases[] = {
        {"raw, SIGHUP", audio, SIGHUP, 4 * 65536, 0},
        {"WAVE, SIGUSR1", open_ended_wave(audio), SIGUSR1, header + 4 * 65536, 0xFFFFFFFF},
        {"WAVE, SIGHUP in the chunk after the audio", with_chunk, SIGHUP, header + n + 50000, n},
        {"WAVE, SIGINT in the chunk after the audio", with_chunk, SIGINT, header + n + 50000, n},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stopped s = stop_while_waiting(dir, c.input, Into::named_file, c.signal, c.enough);
        EXPECT_EQ(s.exit_code, 128 + c.signal);
        ASSERT_GE(s.out.size(), c.enough);
        if (c.audio_cap == 0) {
            EXPECT_EQ(e2e::samples_off_reference(Bytes(expected.begin(), expected.begin() + s.out.size() / 2 * 2), s.out, 0),
                      0);
            continue;
        }
        const std::size_t audio_bytes = std::min(s.out.size() - header, c.audio_cap);
        EXPECT_EQ(u32_at(s.out, 4), s.out.size() - 8);
        EXPECT_EQ(u32_at(s.out, 40), audio_bytes);
        const Bytes prefix(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(audio_bytes / 2 * 2));
        EXPECT_EQ(e2e::samples_off_reference(
                      prefix, Bytes(s.out.begin(), s.out.begin() + static_cast<std::ptrdiff_t>(header + audio_bytes)),
                      header),
                  0);
        if (c.signal == SIGINT) {
            // Everything the input delivered after the audio, copied as it came.
            ASSERT_EQ(s.out.size(), c.input.size());
            EXPECT_TRUE(std::equal(s.out.begin() + static_cast<std::ptrdiff_t>(header + n), s.out.end(),
                                   c.input.begin() + static_cast<std::ptrdiff_t>(header + n)));
            EXPECT_EQ(s.err, "Stopped by SIGINT: " + dir.file("out.wav") + " holds the first " + std::to_string(n) +
                                 " bytes of audio, and its header says so\n");
        }
    }
}
