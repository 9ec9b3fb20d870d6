// A stop request ends a read of input that waits, whenever it comes: while
// the read waits, or just before it (the run checked for one, found none,
// then went on to read: the request must not be lost until more input comes).
// A second request ends the process, after writing the size fields it was
// given from what the file holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/stop_requests.h"
#include "support/audio_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// A pipe whose reading end is a stream. write_later puts bytes in after a
// while and then closes the writing end, so that a read ends in any case.
class WaitingPipe {
public:
    WaitingPipe() {
        if (::pipe(fds_) != 0) std::abort();
        stream_ = ::fdopen(fds_[0], "rb");
    }
    ~WaitingPipe() {
        ended_.set_value();
        if (fallback_.joinable()) fallback_.join();
        std::fclose(stream_);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    std::FILE* stream() const { return stream_; }
    void write_later(std::size_t bytes, std::chrono::milliseconds after) {
        fallback_ = std::thread([this, bytes, after, ended = ended_.get_future()] {
            if (ended.wait_for(after) == std::future_status::ready) return;
            const std::vector<unsigned char> data(bytes, 1);
            if (::write(fds_[1], data.data(), data.size()) < 0) std::abort();
            ::close(fds_[1]);
            fds_[1] = -1;
        });
    }
    void write_now(std::size_t bytes) {
        const std::vector<unsigned char> data(bytes, 1);
        ASSERT_EQ(::write(fds_[1], data.data(), data.size()), static_cast<ssize_t>(bytes));
    }

private:
    int fds_[2];
    std::FILE* stream_ = nullptr;
    std::promise<void> ended_;
    std::thread fallback_;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

TEST(StopRequests, EndAWaitingReadWhetherTheyComeBeforeOrDuringTheWait) {
    enum class When { before_the_read, during_the_wait, after_part_of_the_block };
    for (When when : {When::before_the_read, When::during_the_wait, When::after_part_of_the_block}) {
        SCOPED_TRACE(static_cast<int>(when));
        WaitingPipe pipe;
        pipe.write_later(64, std::chrono::seconds(5));
        platform::StopRequests stops;
        const pthread_t reader = pthread_self();
        std::thread requester;
        if (when == When::before_the_read) {
            ASSERT_EQ(std::raise(SIGINT), 0);  // handled here and now
        } else {
            if (when == When::after_part_of_the_block) pipe.write_now(10);
            // Aimed at this thread: the process's other threads here (unlike
            // the program's) do not block the requests.
            requester = std::thread([reader] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                pthread_kill(reader, SIGTERM);
            });
        }
        std::vector<unsigned char> block(4096);
        const Clock::time_point start = Clock::now();
        const platform::InputRead read = platform::read_input(pipe.stream(), block.data(), block.size());
        const double waited = seconds_since(start);
        if (requester.joinable()) requester.join();
        EXPECT_LT(waited, 4.0) << "the read waited for input after the request";
        EXPECT_TRUE(read.failed);
        EXPECT_EQ(read.bytes, when == When::after_part_of_the_block ? 10u : 0u);
        EXPECT_TRUE(platform::StopRequests::pending());
    }
}

// Without a request a read waits for its whole block, in pieces as they come,
// and a request an earlier run recorded stops no later read.
TEST(StopRequests, AReadWithoutARequestWaitsForItsWholeBlock) {
    {
        platform::StopRequests stops;
        ASSERT_EQ(std::raise(SIGINT), 0);
    }
    EXPECT_FALSE(platform::StopRequests::pending());
    WaitingPipe pipe;
    pipe.write_now(100);
    pipe.write_later(28, std::chrono::milliseconds(300));
    unsigned char block[128];
    const platform::InputRead read = platform::read_input(pipe.stream(), block, sizeof block);
    EXPECT_FALSE(read.failed);
    EXPECT_EQ(read.bytes, sizeof block);
}

namespace {

using test_support::Bytes;
using Field = platform::StopRequests::SizeField;

constexpr std::size_t header_bytes = 44;
// The sizes a header is written with before the requests: the full length
// the file would have had.
constexpr std::uint32_t copied_size = 0x00ABCDEF;

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A 44-byte header giving `copied_size` in both fields, then `audio` bytes.
Bytes header_and_audio(std::size_t audio) {
    Bytes b = test_support::riff(copied_size, {test_support::chunk("fmt ", test_support::fmt_body(16)),
                                               test_support::data_header(copied_size)});
    b.resize(header_bytes + audio, 0x5A);
    return b;
}

// Runs `body` in a child process and returns its wait status: a request
// that ends a process ends the child, not the test.
template <class Body>
int status_of_child(Body body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// In a child: `path` opened for writing with its RIFF and "data" size fields
// kept by `stops`; a child that cannot ends with 100.
std::FILE* open_keeping_size_fields(platform::StopRequests& stops, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const Field fields[] = {{4, 8}, {header_bytes - 4, header_bytes}};
    if (!out || !stops.keep_size_fields(out, fields)) ::_exit(100);
    return out;
}

}  // namespace

// Two requests: the second ends the process by its own signal, once the kept
// fields give the size of what the file holds then (not what its stream
// still buffers). The file's descriptor is its own: the stream may be closed
// and its number taken by another file, which the fields never reach.
TEST(StopRequests, ASecondRequestWritesTheSizeFieldsThenEndsTheProcess) {
    enum class Then { nothing, close_and_reuse, drop };
    struct Case {
        const char* name;
        int first, second;
        std::size_t audio;        // bytes after the header in the file
        std::uint32_t at_most;    // the "data" field's limit
        Then then;
        std::size_t file_bytes;    // in the file at the end
        std::uint32_t riff, data;  // the fields afterwards
    };
    const std::uint32_t none = 0xFFFFFFFF;
    const Case cases[] = {
        {"SIGINT twice", SIGINT, SIGINT, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"SIGTERM after SIGINT", SIGINT, SIGTERM, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"SIGINT after SIGTERM", SIGTERM, SIGINT, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"the data field limited", SIGINT, SIGINT, 1000, 600, Then::nothing, 1044, 1036, 600},
        // Closing the stream writes what it buffered.
        {"the stream closed, its number reused", SIGINT, SIGINT, 1000, none, Then::close_and_reuse, 1144, 1136, 1100},
        {"the fields dropped", SIGINT, SIGINT, 1000, none, Then::drop, 1044, copied_size, copied_size},
        {"no audio yet", SIGINT, SIGINT, 0, none, Then::nothing, 44, 36, 0},
        // A hang-up, a quit, a CPU-time limit or a user's signal ends the
        // process at once, never a stop.
        {"SIGHUP alone", 0, SIGHUP, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"SIGQUIT alone", 0, SIGQUIT, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"SIGXCPU alone", 0, SIGXCPU, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"SIGUSR1 alone", 0, SIGUSR1, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"SIGUSR2 alone", 0, SIGUSR2, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"SIGALRM alone", 0, SIGALRM, 1000, none, Then::nothing, 1044, 1036, 1000},
        {"SIGHUP after SIGINT", SIGINT, SIGHUP, 1000, none, Then::nothing, 1044, 1036, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        const std::string path = dir.file("out.wav"), other = dir.file("other");
        const Bytes written = header_and_audio(c.audio);
        const int status = status_of_child([&] {
            const rlimit no_core = {0, 0};  // a quit leaves no core file behind
            ::setrlimit(RLIMIT_CORE, &no_core);
            platform::StopRequests stops;
            std::FILE* out = std::fopen(path.c_str(), "wb");
            const Field fields[] = {{4, 8}, {header_bytes - 4, header_bytes, c.at_most}};
            if (!out || !stops.keep_size_fields(out, fields)) ::_exit(100);
            std::fwrite(written.data(), 1, written.size(), out);
            std::fflush(out);
            // Still in the stream's buffer when the process ends: not in the file.
            const Bytes buffered(100, 0xA5);
            std::fwrite(buffered.data(), 1, buffered.size(), out);
            if (c.then == Then::close_and_reuse) {
                const int number = ::fileno(out);
                std::fclose(out);
                const int reused = ::open(other.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
                if (reused != number || ::write(reused, written.data(), 64) != 64) ::_exit(101);
            }
            if (c.then == Then::drop) stops.drop_size_fields();
            if (c.first != 0) std::raise(c.first);
            if (platform::StopRequests::received() != c.first) ::_exit(102);
            std::raise(c.second);
            ::_exit(103);  // the second request did not end the process
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.second);
        const Bytes file = test_support::read_file(path);
        ASSERT_EQ(file.size(), c.file_bytes);
        EXPECT_EQ(u32_at(file, 4), c.riff);
        EXPECT_EQ(u32_at(file, 40), c.data);
        // Nothing else moved.
        Bytes rest(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(written.size()));
        Bytes expected = written;
        for (Bytes* b : {&rest, &expected})
            for (std::ptrdiff_t at : {4, 40}) std::fill_n(b->begin() + at, 4, 0);
        EXPECT_EQ(rest, expected);
        if (c.then == Then::close_and_reuse) {
            EXPECT_EQ(test_support::read_file(other), Bytes(written.begin(), written.begin() + 64));
        }
    }
}

// A file that does not yet hold the fields' header gets nothing written (no
// field beyond its end, no gap before one); fields are kept only for a file
// whose bytes can be written in place, and no more than there is room for.
TEST(StopRequests, SizeFieldsAreKeptOnlyWhereTheyCanBeWritten) {
    test_support::TempDir dir;
    const std::string path = dir.file("short.wav");
    const Bytes header = header_and_audio(0);
    const Bytes part(header.begin(), header.begin() + 20);
    const int status = status_of_child([&] {
        platform::StopRequests stops;
        std::FILE* out = open_keeping_size_fields(stops, path);
        std::fwrite(part.data(), 1, part.size(), out);
        std::fflush(out);
        std::raise(SIGINT);
        std::raise(SIGINT);
        ::_exit(103);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    const Bytes file = test_support::read_file(path);
    ASSERT_EQ(file.size(), part.size());
    EXPECT_EQ(u32_at(file, 4), 12u) << "the RIFF field, whose 8 bytes the file holds";
    EXPECT_EQ(Bytes(file.begin() + 8, file.end()), Bytes(part.begin() + 8, part.end()));

    platform::StopRequests stops;
    const Field one[] = {{4, 8}};
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::FILE* pipe_stream = ::fdopen(pipe_ends[1], "wb");
    EXPECT_FALSE(stops.keep_size_fields(pipe_stream, one)) << "a pipe";
    std::fclose(pipe_stream);
    ::close(pipe_ends[0]);
    std::FILE* appended = std::fopen(dir.file("appended").c_str(), "ab");
    EXPECT_FALSE(stops.keep_size_fields(appended, one)) << "a file opened to append";
    std::fclose(appended);
    std::FILE* file_stream = std::fopen(dir.file("plain").c_str(), "wb");
    const Field three[] = {{4, 8}, {40, 44}, {0, 0}};
    EXPECT_FALSE(stops.keep_size_fields(file_stream, three)) << "more fields than are kept";
    EXPECT_TRUE(stops.keep_size_fields(file_stream, one));
    std::fclose(file_stream);
}

// Asked for, the kept fields are written at once from what the file holds
// (the stream closed meanwhile) and dropped, their descriptor closed and
// given up: files opened since, one of which takes its number, are neither
// written nor closed by a second call or by the end of the stops. Fields
// given with a stream are written through it, into a file that can take
// them in place only.
TEST(StopRequests, SizeFieldsAreWrittenOnAskingFromWhatTheFileHolds) {
    test_support::TempDir dir;
    const std::string path = dir.file("out.wav");
    const Bytes written = header_and_audio(1000);
    Bytes file;
    const Bytes other_bytes(100, 0xAB);
    std::vector<int> others;
    {
        platform::StopRequests stops;
        std::FILE* out = open_keeping_size_fields(stops, path);
        std::fwrite(written.data(), 1, written.size(), out);
        std::fclose(out);
        EXPECT_TRUE(stops.write_kept_size_fields());
        file = test_support::read_file(path);
        ASSERT_EQ(file.size(), written.size());
        EXPECT_EQ(u32_at(file, 4), 1036u);
        EXPECT_EQ(u32_at(file, 40), 1000u);
        // The stream's number and the kept one are free again: these take them.
        for (int k = 0; k < 3; ++k) {
            const std::string name = dir.file("other" + std::to_string(k));
            test_support::write_file(name, other_bytes);
            others.push_back(::open(name.c_str(), O_RDWR));
            ASSERT_GE(others.back(), 0);
        }
        EXPECT_FALSE(stops.write_kept_size_fields()) << "written twice";
    }
    for (std::size_t k = 0; k < others.size(); ++k) {
        EXPECT_NE(::fcntl(others[k], F_GETFD), -1) << "a file opened since was closed: " << k;
        ::close(others[k]);
        EXPECT_EQ(test_support::read_file(dir.file("other" + std::to_string(k))), other_bytes)
            << "a file opened since was written: " << k;
    }
    platform::StopRequests stops;

    const Field fields[] = {{4, 8}, {header_bytes - 4, header_bytes, 600}};
    for (const char* mode : {"rb+", "ab"}) {
        SCOPED_TRACE(mode);
        test_support::write_file(path, written);
        std::FILE* stream = std::fopen(path.c_str(), mode);
        ASSERT_NE(stream, nullptr);
        const bool in_place = mode[0] == 'r';
        EXPECT_EQ(platform::StopRequests::write_size_fields(stream, fields), in_place);
        std::fclose(stream);
        file = test_support::read_file(path);
        ASSERT_EQ(file.size(), written.size()) << "a field put at the end";
        EXPECT_EQ(u32_at(file, 4), in_place ? 1036u : copied_size);
        EXPECT_EQ(u32_at(file, 40), in_place ? 600u : copied_size);
    }
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::FILE* pipe_stream = ::fdopen(pipe_ends[1], "wb");
    EXPECT_FALSE(platform::StopRequests::write_size_fields(pipe_stream, fields));
    std::fclose(pipe_stream);
    ::close(pipe_ends[0]);
}

// While the handler of one signal writes the size fields, every other
// handled signal waits: none can end the process with the writes cut short.
TEST(StopRequests, EachHandlerBlocksEveryHandledSignal) {
    const int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM};
    platform::StopRequests stops;
    for (int signal : handled) {
        SCOPED_TRACE(signal);
        struct sigaction installed = {};
        ASSERT_EQ(::sigaction(signal, nullptr, &installed), 0);
        ASSERT_NE(installed.sa_handler, SIG_DFL);
        ASSERT_NE(installed.sa_handler, SIG_IGN);
        for (int other : handled) EXPECT_EQ(sigismember(&installed.sa_mask, other), 1) << "signal " << other;
    }
}

// A signal the process was started to ignore (nohup ignores SIGHUP, a
// shell's background job SIGINT and SIGQUIT) stays ignored while the
// requests are handled: it neither stops the run nor ends the process, and
// the size fields stay as they are.
TEST(StopRequests, SignalsTheProcessWasStartedToIgnoreStayIgnored) {
    for (int ignored : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(ignored);
        test_support::TempDir dir;
        const std::string path = dir.file("out.wav");
        const Bytes written = header_and_audio(1000);
        const int status = status_of_child([&] {
            const rlimit no_core = {0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            std::signal(ignored, SIG_IGN);
            platform::StopRequests stops;
            std::FILE* out = open_keeping_size_fields(stops, path);
            std::fwrite(written.data(), 1, written.size(), out);
            std::fflush(out);
            for (int k = 0; k < 2; ++k) std::raise(ignored);
            ::_exit(platform::StopRequests::received() == 0 ? 0 : 104);
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "recorded as a request";
        EXPECT_EQ(test_support::read_file(path), written);
    }
}

// A stream in memory has no descriptor of its own: it is read through the
// stream, whole and at once, where a wait on its descriptor would never end.
TEST(StopRequests, AStreamInMemoryIsReadAtOnce) {
    const int status = status_of_child([] {
        ::alarm(5);  // a read that waits ends the child by its alarm
        char text[] = "0123456789";
        std::FILE* memory = ::fmemopen(text, 10, "rb");
        if (!memory) ::_exit(100);
        unsigned char block[16];
        const platform::InputRead first = platform::read_input(memory, block, sizeof block);
        const platform::InputRead at_end = platform::read_input(memory, block, sizeof block);
        std::fclose(memory);
        ::_exit(first.bytes == 10 && !first.failed && at_end.bytes == 0 && !at_end.failed ? 0 : 101);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the read took the wrong bytes";
}
