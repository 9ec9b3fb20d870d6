// The coordinator's helper thread and its job hand-over: the second half of
// a job on the helper while the master runs the first, or both on the
// master without multicore; codes without a body do nothing.
#include "clipper/clip_coordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/threads.h"

namespace {

// What a test job saw: the thread of each half and the order they ran in.
struct JobRecord {
    std::thread::id thread[3];
    int order[3] = {};
    std::atomic<int> runs{0};
    int priority_of_helper = -1;
};

void record_half(ClipCoordinator& c, JobHalf half) {
    auto* r = static_cast<JobRecord*>(c.job_args[0].pointer);
    const int h = static_cast<int>(half);
    r->thread[h] = std::this_thread::get_id();
    r->order[h] = ++r->runs;
    if (half == JobHalf::second) r->priority_of_helper = platform::current_thread_priority();
}

constexpr ClipJob test_job = ClipJob::clip_iteration;

}  // namespace

TEST(ClipCoordinatorThreads, SecondHalfRunsOnTheHelperWithMulticore) {
    auto c = std::make_unique<ClipCoordinator>();
    EXPECT_EQ(c->worker_thread_count(), 1);
    c->job_table[static_cast<int>(test_job)] = record_half;
    for (int multicore : {1, 0}) {
        JobRecord r;
        c->multicore = static_cast<uint8_t>(multicore);
        c->job_args[0].pointer = &r;
        platform::set_current_thread_priority(2);
        c->run_job(test_job);
        platform::set_current_thread_priority(0);
        EXPECT_EQ(r.thread[1], std::this_thread::get_id());
        if (multicore) {
            EXPECT_NE(r.thread[2], std::this_thread::get_id());
            EXPECT_EQ(c->lanes.thread(ClipCoordinator::helper_lane).priority(), 2);
        } else {
            EXPECT_EQ(r.thread[2], std::this_thread::get_id());
            EXPECT_EQ(r.order[1], 1);  // first half, then second
            EXPECT_EQ(r.order[2], 2);
        }
    }
}

TEST(ClipCoordinatorThreads, CodesWithoutABodyDoNothing) {
    auto c = std::make_unique<ClipCoordinator>();
    JobRecord r;
    c->job_args[0].pointer = &r;
    c->job_table[static_cast<int>(test_job)] = record_half;
    c->multicore = 1;
    for (int code : {18, 200, -4, 0}) {
        c->job_code = code;
        c->lanes.hand_over(2, true);  // the helper still reports done
    }
    EXPECT_EQ(r.runs, 0);
    EXPECT_EQ(c->job_body(200), nullptr);
    EXPECT_EQ(c->job_body(-1), nullptr);
}

TEST(ClipCoordinatorThreads, DestroyingIdleCoordinatorsJoinsTheirHelpers) {
    const long live = platform::live_thread_count();
    {
        auto a = std::make_unique<ClipCoordinator>();
        auto b = std::make_unique<ClipCoordinator>();
        EXPECT_EQ(platform::live_thread_count() - live, 2);
        b->multicore = 1;
        b->run_job(ClipJob::low_band_balance);  // no lanes: an empty hand-over
    }
    EXPECT_EQ(platform::live_thread_count(), live);
}
