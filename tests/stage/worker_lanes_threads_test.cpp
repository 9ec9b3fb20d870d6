/*
 * Tests WorkerLanes, which calls an owner's static unit function once per lane when hand_over is
 * given a lane count. Lane 0 always runs on the calling thread. The other lanes run on worker
 * threads only when multicore is set and more than one lane is in use; otherwise every lane runs
 * inline, in lane order. Owner records each lane's output, the thread that ran it and the
 * finishing order, and fill must reset these before each hand_over. The tests also check that
 * workers copy the caller's thread priority, that stopping joins every worker, and that a lane
 * with no worker runs on the caller.
 */
#include "stage/worker_lanes.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace {

// An owner whose lane i turns input row i into output row i and records
// which thread ran it and in which order.
struct Owner {
    static constexpr int row = 256;
    std::vector<float> input = std::vector<float>(WorkerLanes::max_lanes * row);
    std::vector<float> output = std::vector<float>(WorkerLanes::max_lanes * row);
    std::thread::id ran_on[WorkerLanes::max_lanes];
    std::mutex order_mutex;
    std::vector<int> order;
    WorkerLanes lanes;

    static void unit(void* self, int lane) {
        auto* o = static_cast<Owner*>(self);
        // Each lane writes only its own row, so lanes can run at once; for example, lane 2 with
        // input 3 gives 3 × 3 + 1 = 10.
        for (int i = 0; i < row; ++i) o->output[lane * row + i] = o->input[lane * row + i] * float(lane + 1) + 1.0f;
        o->ran_on[lane] = std::this_thread::get_id();
        // The lock is needed because lanes on different workers may push to order at the same
        // time.
        std::lock_guard<std::mutex> lock(o->order_mutex);
        o->order.push_back(lane);
    }

    void fill(int block) {
        // The input changes with the block so that a row left over from the previous block fails
        // the check; for example, block 2 at i = 100 gives 14 + 3 = 17.
        for (int i = 0; i < WorkerLanes::max_lanes * row; ++i) input[i] = float(block * 7 + i % 97);
        // Zeroing the output means a lane that did not run leaves its row at 0, and clearing the
        // thread ids shows which lanes ran.
        std::fill(output.begin(), output.end(), 0.0f);
        order.clear();
        for (auto& id : ran_on) id = std::thread::id();
    }
};

}  // namespace

struct LaneCase {
    const char* name;
    int lanes_in_use;
    bool multicore;
};
void PrintTo(const LaneCase& c, std::ostream* os) { *os << c.name; }

class WorkerLanesHandOver : public ::testing::TestWithParam<LaneCase> {};

TEST_P(WorkerLanesHandOver, EveryLaneRunsOnceAndTheResultsAgree) {
    const LaneCase& c = GetParam();
    auto owner = std::make_unique<Owner>();
    owner->lanes.start(owner.get(), &Owner::unit, 1, 7);
    for (int block = 0; block < 50; ++block) {
        owner->fill(block);
        owner->lanes.hand_over(c.lanes_in_use, c.multicore);
        // The order size equals the lane count only if each lane in use ran exactly once.
        ASSERT_EQ(int(owner->order.size()), c.lanes_in_use);
        for (int lane = 0; lane < WorkerLanes::max_lanes; ++lane) {
            const bool used = lane < c.lanes_in_use;
            for (int i = 0; i < Owner::row; ++i) {
                const float expected = used ? owner->input[lane * Owner::row + i] * float(lane + 1) + 1.0f : 0.0f;
                ASSERT_EQ(owner->output[lane * Owner::row + i], expected);
            }
        }
        // Lane 0 is always the caller's own share; the others run on workers
        // only with multicore and more than one lane.
        const bool threaded = c.multicore && c.lanes_in_use > 1;
        EXPECT_EQ(owner->ran_on[0], std::this_thread::get_id());
        for (int lane = 1; lane < c.lanes_in_use; ++lane)
            EXPECT_EQ(owner->ran_on[lane] == std::this_thread::get_id(), !threaded) << lane;
        // Order is checked only inline, because threaded lanes may finish in any order.
        if (!threaded) {
            for (int lane = 0; lane < c.lanes_in_use; ++lane) EXPECT_EQ(owner->order[lane], lane);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerLanesHandOver,
                         ::testing::Values(LaneCase{"StereoThreaded", 2, true}, LaneCase{"StereoInline", 2, false},
                                           LaneCase{"EightThreaded", 8, true}, LaneCase{"EightInline", 8, false},
                                           LaneCase{"MonoThreaded", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerLanes, WorkersTakeTheMastersPriorityAtEachHandOver) {
    auto owner = std::make_unique<Owner>();
    owner->lanes.start(owner.get(), &Owner::unit, 1, 7);
    platform::set_current_thread_priority(2);
    // Only lanes handed work, here 1 and 2, take the caller's priority.
    owner->lanes.hand_over(3, true);
    EXPECT_EQ(owner->lanes.thread(1).priority(), 2);
    EXPECT_EQ(owner->lanes.thread(2).priority(), 2);
    EXPECT_EQ(owner->lanes.thread(3).priority(), 0);  // not handed work
    platform::set_current_thread_priority(1);
    owner->lanes.hand_over(3, false);  // inline: nothing is copied
    EXPECT_EQ(owner->lanes.thread(1).priority(), 2);
    owner->lanes.hand_over(3, true);
    EXPECT_EQ(owner->lanes.thread(1).priority(), 1);
    // Restoring priority 0 keeps this test from affecting later ones.
    platform::set_current_thread_priority(0);
}

TEST(WorkerLanes, StoppingJoinsEveryWorkerEvenWithoutWork) {
    const long live = platform::live_thread_count();
    const long started = platform::started_thread_count();
    {
        auto owner = std::make_unique<Owner>();
        owner->lanes.start(owner.get(), &Owner::unit, 0, 7);
        EXPECT_EQ(owner->lanes.worker_count(), 8);
        EXPECT_EQ(platform::live_thread_count(), live + 8);
    }
    // Destroying the owner joins all eight workers, and the started count shows that no other
    // threads were created.
    EXPECT_EQ(platform::live_thread_count(), live);
    EXPECT_EQ(platform::started_thread_count(), started + 8);
}

TEST(WorkerLanes, ALaneWithoutAWorkerRunsOnTheMaster) {
    auto owner = std::make_unique<Owner>();
    // With these arguments lane 1 gets a worker, while lane 2 has none and runs on the caller.
    owner->lanes.start(owner.get(), &Owner::unit, 1, 1);
    owner->fill(1);
    owner->lanes.hand_over(3, true);
    EXPECT_NE(owner->ran_on[1], std::this_thread::get_id());
    EXPECT_EQ(owner->ran_on[2], std::this_thread::get_id());
    EXPECT_EQ(owner->order.size(), 3u);
    // After a stop every lane runs on the master; a second stop is harmless.
    owner->lanes.stop();
    owner->lanes.stop();
    owner->fill(2);
    owner->lanes.hand_over(2, true);
    EXPECT_EQ(owner->ran_on[1], std::this_thread::get_id());
    EXPECT_EQ(owner->lanes.worker_count(), 0);
}
