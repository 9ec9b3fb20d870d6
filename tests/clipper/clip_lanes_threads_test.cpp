// The clipper's and the declipper's worker lanes as the chain drives them.
// Their processing is not built yet, so every lane passes its row through;
// what is checked here is that each channel's row reaches its lane and
// comes back, threaded or not, and that every thread is joined.
#include "clipper/clip.h"
#include "clipper/declipper_lane_container.h"
#include "clipper/declipper_wrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "platform/threads.h"
#include "support/lane_buses.h"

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
        EXPECT_EQ(main_container->worker_thread_count(), 8);
        EXPECT_EQ(second_container->worker_thread_count(), 8);
        EXPECT_EQ(platform::live_thread_count() - live, 24);
        EXPECT_EQ(second_container->channel_limit, 2);
    }
    EXPECT_EQ(platform::live_thread_count(), live);
}
