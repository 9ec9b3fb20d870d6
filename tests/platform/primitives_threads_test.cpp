#include "platform/threads.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(AutoResetEvent, KeepsOneSignalUntilSomebodyWaits) {
    platform::AutoResetEvent event;
    event.set();
    event.set();  // signals do not add up
    event.wait();
    std::atomic<bool> woke{false};
    platform::Thread waiter;
    ASSERT_TRUE(waiter.start([&] {
        event.wait();
        woke = true;
    }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke.load());  // the second set was absorbed by the first
    event.set();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

TEST(AutoResetEvent, ResetDropsAPendingSignal) {
    platform::AutoResetEvent event;
    event.set();
    event.reset();
    std::atomic<bool> woke{false};
    platform::Thread waiter;
    waiter.start([&] {
        event.wait();
        woke = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke.load());
    event.set();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

// Two threads hand a token back and forth through a pair of events, as a
// master and a worker lane do. A lost wake-up hangs the test. The watch
// times cover the sleeping path (0), a watch that usually expires just
// before the signal (1 us), and one that usually catches it (asked for 200
// us, held to the longest watch there is).
TEST(AutoResetEvent, PingPongLosesNoSignalWhetherWatchingOrSleeping) {
    for (int watch : {0, 1, 200}) {
        platform::AutoResetEvent ping, pong;
        ping.set_watch_microseconds(watch);
        pong.set_watch_microseconds(watch);
        constexpr int rounds = 5000;
        int worker_rounds = 0;  // written by the worker, read after the join
        platform::Thread worker;
        ASSERT_TRUE(worker.start([&] {
            for (int i = 0; i < rounds; ++i) {
                ping.wait();
                ++worker_rounds;
                pong.set();
            }
        }));
        for (int i = 0; i < rounds; ++i) {
            ping.set();
            pong.wait();
            if (i % 250 == 0) std::this_thread::sleep_for(50us);  // let the watch expire now and then
        }
        worker.join();
        EXPECT_EQ(worker_rounds, rounds) << "watch " << watch;
    }
}

// A waiter watches for at most the longest watch, then sleeps: waiting
// 50 ms for a signal costs its thread a small part of that in processor
// time, whatever watch it was asked for.
TEST(AutoResetEvent, AWaiterSleepsAfterItsWatch) {
    for (int watch : {0, 20, 100000}) {
        platform::AutoResetEvent event;
        event.set_watch_microseconds(watch);
        double waiter_cpu_ms = -1.0;
        platform::Thread waiter;
        ASSERT_TRUE(waiter.start([&] {
            timespec a{}, b{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            event.wait();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            waiter_cpu_ms = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) * 1e-6;
        }));
        std::this_thread::sleep_for(50ms);
        event.set();
        waiter.join();
        EXPECT_LT(waiter_cpu_ms, 10.0) << "watch " << watch;
    }
}

TEST(CountingSemaphore, CountsUpToItsMaximumAndLosesTheRest) {
    platform::CountingSemaphore semaphore(0, 100);
    EXPECT_TRUE(semaphore.release(60));
    EXPECT_FALSE(semaphore.release(60));
    EXPECT_EQ(semaphore.count(), 100);
    for (int i = 0; i < 100; ++i) semaphore.wait();
    EXPECT_EQ(semaphore.count(), 0);
    platform::Thread waiter;
    std::atomic<int> passed{0};
    waiter.start([&] {
        semaphore.wait();
        semaphore.wait();
        passed = 2;
    });
    semaphore.release();
    semaphore.release();
    waiter.join();
    EXPECT_EQ(passed.load(), 2);
}

TEST(Thread, IsCountedUntilJoinedAndStartsOnce) {
    const long live = platform::live_thread_count();
    const long started = platform::started_thread_count();
    {
        platform::Thread t;
        platform::AutoResetEvent go;
        EXPECT_TRUE(t.start([&] { go.wait(); }));
        EXPECT_FALSE(t.start([] {}));
        EXPECT_TRUE(t.started());
        EXPECT_EQ(platform::live_thread_count(), live + 1);
        go.set();
        t.join();
        t.join();
        EXPECT_EQ(platform::live_thread_count(), live);
        platform::Thread unjoined;
        unjoined.start([] {});
    }  // joined by its destructor
    EXPECT_EQ(platform::live_thread_count(), live);
    EXPECT_EQ(platform::started_thread_count(), started + 2);
}

// A stop request (SIGINT, SIGTERM) goes to a thread that does not block it:
// the threads the program starts block both, so the request reaches the main
// thread, whose waiting read returns on it; the starting thread's own mask
// stays as it was.
TEST(Thread, StopRequestsReachOnlyTheThreadThatStartsTheOthers) {
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    ASSERT_FALSE(sigismember(&before, SIGINT));
    bool int_blocked = false, term_blocked = false;
    platform::Thread t;
    ASSERT_TRUE(t.start([&] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        int_blocked = sigismember(&mask, SIGINT) == 1;
        term_blocked = sigismember(&mask, SIGTERM) == 1;
    }));
    t.join();
    EXPECT_TRUE(int_blocked);
    EXPECT_TRUE(term_blocked);
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    EXPECT_FALSE(sigismember(&after, SIGINT));
    EXPECT_FALSE(sigismember(&after, SIGTERM));
}

TEST(Thread, PriorityIsANumberEachThreadKeeps) {
    EXPECT_EQ(platform::current_thread_priority(), 0);
    platform::set_current_thread_priority(3);
    int seen = -1;
    platform::Thread t;
    t.start([&] { seen = platform::current_thread_priority(); });
    t.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(platform::current_thread_priority(), 3);
    platform::set_current_thread_priority(0);
    t.set_priority(2);
    EXPECT_EQ(t.priority(), 2);
}
