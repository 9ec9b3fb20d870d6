#include "platform/threads.h"

#include "platform/stop_requests.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

namespace {
std::atomic<long> live_threads{0};
std::atomic<long> started_threads{0};
thread_local int this_thread_priority = 0;
}  // namespace

// The signal and the sleeper count are sequentially consistent, so of a
// `set` and a `wait` that meet, either the waiter sees the signal or the
// setter sees the sleeper; the waiter counts itself under the mutex, so the
// setter's notification cannot fall between its check and its sleep.
void AutoResetEvent::set() {
    signalled_.store(true);
    if (sleepers_.load() == 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    cv_.notify_one();
}

void AutoResetEvent::wait() {
    if (take() || watch()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    while (!take()) cv_.wait(lock);
    sleepers_.fetch_sub(1);
}

bool AutoResetEvent::watch() {
    const int microseconds = watch_microseconds_.load(std::memory_order_relaxed);
    if (microseconds <= 0) return false;
    // Watch the signal, reading the clock only every few rounds.
    constexpr int rounds_per_clock_read = 64;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    for (;;) {
        for (int i = 0; i < rounds_per_clock_read; ++i) {
            if (signalled_.load(std::memory_order_relaxed) && take()) return true;
            cpu_pause();
        }
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}

void AutoResetEvent::set_watch_microseconds(int microseconds) {
    watch_microseconds_.store(std::clamp(microseconds, 0, max_watch_microseconds), std::memory_order_relaxed);
}

void AutoResetEvent::reset() { signalled_.store(false); }

CountingSemaphore::CountingSemaphore(int initial, int maximum)
    : count_(initial < 0 ? 0 : initial), maximum_(maximum < 1 ? 1 : maximum) {
    if (count_ > maximum_) count_ = maximum_;
}

bool CountingSemaphore::release(int n) {
    bool all = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (n < 0) n = 0;
        if (n > maximum_ - count_) {
            n = maximum_ - count_;
            all = false;
        }
        count_ += n;
    }
    cv_.notify_all();
    return all;
}

void CountingSemaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

int CountingSemaphore::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

Thread::~Thread() { join(); }

bool Thread::start(std::function<void()> body) {
    if (thread_.joinable()) return false;
    // The new thread starts with the stop requests (SIGINT, SIGTERM) blocked,
    // as it inherits the mask in force here: the system hands a request to a
    // thread that does not block it, and only the main thread's waiting read
    // returns on one (a worker that took it left the run waiting for input).
    const sigset_t stops = StopRequests::signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    try {
        thread_ = std::thread(std::move(body));
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return false;  // the caller carries on without this thread
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    live_threads.fetch_add(1);
    started_threads.fetch_add(1);
    return true;
}

void Thread::join() {
    if (!thread_.joinable()) return;
    thread_.join();
    live_threads.fetch_sub(1);
}

int current_thread_priority() { return this_thread_priority; }
void set_current_thread_priority(int priority) { this_thread_priority = priority; }

long live_thread_count() { return live_threads.load(); }
long started_thread_count() { return started_threads.load(); }

}  // namespace platform
