// A stop request ends a read of input that waits, whenever it comes: while
// the read waits, or just before it (the run checked for one, found none,
// then went on to read: the request must not be lost until more input comes).
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/stop_requests.h"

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
