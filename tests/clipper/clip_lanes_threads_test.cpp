// The clipper's and the declipper's worker lanes as the chain drives them:
// each channel's row reaches its lane and comes back, threaded or not (the
// clipper without window tables passes its rows, the declipper is not built
// yet), threaded lanes give what sequential ones give, and every thread is
// joined.
#include "clipper/clip.h"
#include "clipper/declipper_lane_container.h"
#include "clipper/declipper_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "stage/block_context.h"
#include "stage/worker_lanes.h"
#include "stage/sample_blocks.h"
#include "platform/threads.h"
#include "clip_rig.h"
#include "declipper_rig.h"
#include "engine/engine_harness.h"
#include "support/lane_buses.h"
#include "support/programme_signal.h"
#include "support/scoped_env.h"
#include "support/thread_checker.h"

namespace {

std::vector<float> rows_with_channel_values(int channels, int frames) {
    std::vector<float> rows(max_planar_rows * planar_row_stride, 0.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) rows[c * planar_row_stride + i] = float(1000 * (c + 1) + i);
    return rows;
}

}  // namespace

struct LaneRun {
    int channels;
    bool multicore;
};
class ClipLanes : public ::testing::TestWithParam<LaneRun> {};

TEST_P(ClipLanes, EveryChannelRowComesBackFromItsLane) {
    LaneBuses buses;
    auto clip = std::make_unique<Clip>(buses.lanes);
    BlockContext context;
    context.frames = 4096;
    context.order = 12;
    clip->use_multicore = GetParam().multicore;
    const int channels = GetParam().channels;
    for (int block = 0; block < 20; ++block) {
        const std::vector<float> in = rows_with_channel_values(channels, 4096);
        std::vector<float> out(in.size(), -1.0f);
        clip->process(&context, nullptr, const_cast<float*>(in.data()), nullptr, out.data(), 0, channels, 0, nullptr);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 4096; i += 97) ASSERT_EQ(out[c * planar_row_stride + i], in[c * planar_row_stride + i]);
        if (channels < max_planar_rows) {
            EXPECT_EQ(out[channels * planar_row_stride], -1.0f);  // no lane beyond the channels
        }
    }
}

TEST_P(ClipLanes, DeclipperRowsPassThroughTheContainer) {
    LaneBuses buses;
    auto container = std::make_unique<DeclipperLaneContainer>(buses.lanes);
    auto wrapper = std::make_unique<DeclipperWrapper>(buses.lanes.bus[0]);
    BlockContext context;
    context.frames = 1024;
    context.order = 10;
    wrapper->use_multicore = GetParam().multicore;
    const int channels = GetParam().channels;
    std::vector<float> rows = rows_with_channel_values(channels, 1024);
    const std::vector<float> original = rows;
    wrapper->process(&context, nullptr, rows.data(), container.get(), channels);
    EXPECT_EQ(rows, original);
    EXPECT_EQ(container->order, 10);
    for (int c = 0; c < channels; ++c) EXPECT_EQ(container->reliable_rows[c * 4128 + 1023], 1);
    EXPECT_EQ(wrapper->meter_updated, 1);
}

INSTANTIATE_TEST_SUITE_P(Runs, ClipLanes,
                         ::testing::Values(LaneRun{2, true}, LaneRun{2, false}, LaneRun{8, true}, LaneRun{1, true}));

TEST(ClipLanes, OwnersJoinTheirThreads) {
    const long live = platform::live_thread_count();
    {
        LaneBuses buses;
        auto clip = std::make_unique<Clip>(buses.lanes);
        auto main_container = std::make_unique<DeclipperLaneContainer>(buses.lanes);
        auto second_container = std::make_unique<DeclipperLaneContainer>(buses.lanes.bus[0], buses.lanes.bus[1]);
        EXPECT_EQ(clip->worker_thread_count(), 8);  // lanes 1 to 7 and the coordinator's helper
        // Lanes 1 to 7; the two-bus container serves two channels: lane 1.
        EXPECT_EQ(main_container->worker_thread_count(), 7);
        EXPECT_EQ(second_container->worker_thread_count(), 1);
        EXPECT_EQ(second_container->channel_limit, 2);
        // Workers started later (more channels in use) are joined as well.
        auto growing = std::make_unique<DeclipperLaneContainer>(buses.lanes, 2);
        EXPECT_EQ(growing->worker_thread_count(), 1);
        growing->start_workers(4);
        growing->start_workers(2);
        EXPECT_EQ(growing->worker_thread_count(), 3);
        EXPECT_EQ(platform::live_thread_count() - live, 8 + 7 + 1 + 3);
    }
    EXPECT_EQ(platform::live_thread_count(), live);
}

// The clipper's lanes on their workers give exactly what they give one after
// another on the caller's thread.
TEST(ClipLanes, ThreadedLanesMatchTheSequentialRun) {
    const std::vector<float> in = music_programme(44100L, [](long s) { return s % 2 ? 15000.0 : 6000.0; });
    std::vector<float> out[2];
    for (int multicore : {0, 1}) {
        ClipRig rig;
        rig.clip->use_multicore = static_cast<uint8_t>(multicore);
        rig.clip->pellar_enabled = 1;
        out[multicore] = rig.run(in);
    }
    EXPECT_EQ(out[0], out[1]);
}

// A declipper lane without a worker runs on the caller after lane 0: a
// container with no workers gives, for three clipped channels, exactly what
// one with a worker per lane gives.
TEST(ClipLanes, DeclipperLanesWithoutWorkersMatchThreadedLanes) {
    using namespace declipper_test;
    Channels in;
    for (int c = 0; c < 3; ++c) in.push_back(hard_clip(sine(5 * 4096, 440.0 * (c + 1), 9000.0, 0.3 * c), 6000.0f));
    Channels out[2];
    const int workers_for[2] = {0, 3};
    for (int i = 0; i < 2; ++i) {
        Rig rig;
        rig.wrapper.reset();
        rig.container = std::make_unique<DeclipperLaneContainer>(rig.buses, workers_for[i]);
        rig.wrapper = std::make_unique<DeclipperWrapper>(rig.buses.bus[0]);
        rig.wrapper->use_multicore = 1;
        EXPECT_EQ(rig.container->worker_thread_count(), std::max(workers_for[i] - 1, 0));
        out[i] = rig.run(in);
    }
    EXPECT_EQ(out[0], out[1]);
}

// The whole engine with the clipper on (and its bass protection and the
// clean reference, which runs the pre-pass), over 30 s of programme (10 s
// under the thread checker): the output with NUMBER_OF_PROCESSORS 8 is bit
// for bit that with 1.
TEST(ClipLanes, SlowEngineOutputIsTheSameWithAndWithoutMulticore) {
    const auto frames = static_cast<long>(44100.0 * test_support::programme_seconds(30.0, 10.0));
    const std::vector<float> in = music_programme(frames, [](long s) { return 4000.0 + 800.0 * (s % 5); });
    std::vector<float> out[2];
    for (int i = 0; i < 2; ++i) {
        ScopedEnv env("NUMBER_OF_PROCESSORS", i == 0 ? "1" : "8");
        EngineHarness h(7);
        h->LdEnab = 1;
        h->LdBsPrEn = 1;
        h->settings_changed = 1;
        h.prime();
        out[i] = h.run(in);
        EXPECT_EQ(h->multicore_enabled, i);
        EXPECT_EQ(h->clipper_on, 1);
    }
    ASSERT_EQ(out[0].size(), out[1].size());
    EXPECT_TRUE(out[0] == out[1]);
}
