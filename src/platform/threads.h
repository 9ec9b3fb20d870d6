// Threads, auto-reset events and the counting semaphore the processor's worker
// threads hand work over with. Thread priority is kept as a number only: the
// processor copies its own priority to its workers, and nothing on this
// platform acts on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Tells the processor that this thread is waiting in a loop: the loop yields
// resources to the other hardware thread of the core and leaves it more
// gently when the awaited write arrives.
inline void cpu_pause() { __builtin_ia32_pause(); }

// An unnamed event that releases exactly one waiter per `set` and then resets
// itself; a `set` with nobody waiting is kept until the next `wait`.
//
// A waiter watches the signal for a few microseconds before it sleeps, which
// catches a signal that follows soon (the next phase of a block) without a
// wake-up through the kernel; `set` makes a system call only when someone
// sleeps. Where the threads that may run outnumber the processors, a watcher
// would only hold up the thread it waits for: the engine's thread plan never
// starts more threads than there are processors, and a user of the event
// that may do so sets the watch to 0.
class AutoResetEvent {
public:
    // The longest watch: a wait that lasts longer sleeps.
    static constexpr int max_watch_microseconds = 20;

    void set();
    void wait();
    // Drops a signal nobody has waited for.
    void reset();
    // How long `wait` watches before it sleeps: 0 sleeps at once; at most
    // max_watch_microseconds.
    void set_watch_microseconds(int microseconds);

private:
    bool take() { return signalled_.exchange(false); }
    // Spins until the signal comes (true, taken) or the watch ends (false).
    bool watch();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> signalled_{false};
    std::atomic<int> sleepers_{0};
    std::atomic<int> watch_microseconds_{max_watch_microseconds};
};

// A counting semaphore with a maximum: a release beyond the maximum is lost.
class CountingSemaphore {
public:
    CountingSemaphore(int initial, int maximum);
    // Adds up to `n` to the count (never beyond the maximum); returns false
    // when some of it was lost.
    bool release(int n = 1);
    void wait();
    int count();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_;
    int maximum_;
};

// A joinable thread. Every thread started through this class is counted, so
// tests can see that an owner joins every thread it starts.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();  // joins a thread that is still running

    // Starts the thread at once with `body`; false (and nothing started) when
    // this object already runs a thread or the system refuses a new one.
    bool start(std::function<void()> body);
    // Waits for the thread to end; does nothing when none runs.
    void join();
    bool started() const { return thread_.joinable(); }

    void set_priority(int priority) { priority_.store(priority, std::memory_order_relaxed); }
    int priority() const { return priority_.load(std::memory_order_relaxed); }

private:
    std::thread thread_;
    std::atomic<int> priority_{0};
};

// The calling thread's priority (0, normal, unless set).
int current_thread_priority();
void set_current_thread_priority(int priority);

// Threads started through `Thread` and not yet joined, and all ever started.
long live_thread_count();
long started_thread_count();

}  // namespace platform
