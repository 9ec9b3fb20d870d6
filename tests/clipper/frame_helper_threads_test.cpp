// A clipper lane's frame work shared with helper lanes: the frame passes and
// the frame analysis give, with one or two helpers on their own threads,
// exactly what the lane gives alone; so does the whole clipper with its
// helpers on, highs gap and oversampling included.
#include "clipper/frame_helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "clip_rig.h"
#include "clipper/lane_settings.h"
#include "filters/filter_fixture.h"
#include "stage/worker_lanes.h"
#include "support/programme_signal.h"

namespace {

// Builds a programme just long enough to reach `start + n` and copies the even-indexed interleaved
// samples of frames `start` to `start + n - 1` into a 4128-float row. The rest of the row stays
// zero.
std::vector<float> programme_row(double rms, int n, long start) {
    const std::vector<float> x = music_programme(start + n, [&](long) { return rms; });
    std::vector<float> row(4128, 0.0f);
    for (int i = 0; i < n; ++i) row[i] = x[2 * (start + i)];
    return row;
}

// Helper lanes 1 and 2 of a worker set that runs nothing of its own, each
// with its own frame, head, FFT work area and analysis scratch.
struct Helpers {
    WorkerLanes workers;
    TestBus buses[FrameHelper::max_helpers];
    LaneSettings settings;
    // `settings` is declared before this array, so it is already built when each AllowedDistortion
    // is constructed from it. Members initialise in declaration order, so moving `settings` below
    // this line would hand them an unbuilt object.
    AllowedDistortion scratch_owners[FrameHelper::max_helpers] = {AllowedDistortion{settings},
                                                                   AllowedDistortion{settings}};
    std::vector<float> frames[FrameHelper::max_helpers];
    std::vector<float> heads[FrameHelper::max_helpers];

    Helpers() {
        workers.start(nullptr, [](void*, int) {}, 1, FrameHelper::max_helpers);
        for (int i = 0; i < FrameHelper::max_helpers; ++i) {
            frames[i].assign(1100, 0.0f);
            heads[i].assign(512, 0.0f);
        }
    }
    // Helper lane i gets the number i + 1 and its own frame, head, bus FFT work area and scratch.
    // Entries past `count` stay default-built and go to `attach` with it. The same Helpers can be
    // attached to a fresh FrameHelper for each count.
    void attach(FrameHelper& helper, int count) {
        FrameHelper::HelperLane lanes[FrameHelper::max_helpers];
        for (int i = 0; i < count; ++i)
            lanes[i] = {i + 1, frames[i].data(), heads[i].data(), buses[i].bus.fft_work,
                        &scratch_owners[i].own_scratch()};
        helper.attach(&workers, lanes, count);
    }
};

struct AnalysisCase {
    int order;
    float tone_hold;
    uint8_t shortcuts;
};
// Gives gtest a readable name for each case in failure output.
void PrintTo(const AnalysisCase& c, std::ostream* os) {
    *os << "order " << c.order << (c.tone_hold > 0.0f ? " tone hold" : "") << (c.shortcuts ? " shortcuts" : "");
}

// Compares bit patterns, not values. The shared path must therefore give exactly the lane-alone
// floats: a -0 against a +0, or any rounding difference, fails.
bool same_floats(const float* a, const float* b, int count) {
    return std::memcmp(a, b, sizeof(float) * static_cast<size_t>(count)) == 0;
}

}  // namespace

class FrameHelperAnalysis : public ::testing::TestWithParam<AnalysisCase> {};

// The reference analysis runs once, by the lane alone. Each helper count from 1 to max_helpers
// then gets a fresh AllowedDistortion and FrameHelper. The shared path is `begin` followed by the
// helper's `analyse`. The checks cover the n + 2 bin limits, every short and long frame slot, the
// clean energy and the first n samples of the working buffer.
TEST_P(FrameHelperAnalysis, SharedAnalysisMatchesTheLaneAlone) {
    const AnalysisCase& c = GetParam();
    const int k = c.order;
    const int n = 1 << k;
    Helpers helpers;
    TestBus bus;
    LaneSettings settings;
    settings.tone_hold = c.tone_hold;
    settings.shortcuts = c.shortcuts;
    settings.frame_fill = 2.0f;
    settings.block_fill = 1.0f;
    const std::vector<float> in = programme_row(9000.0, n, 30000);
    const std::vector<float> clean = programme_row(7000.0, n, 30000);
    AllowedDistortion alone{settings};
    std::vector<float> scratch(4128, 0.0f), working(32800, 0.0f);
    alone.analyse(scratch.data(), in.data(), clean.data(), working.data(), k, bus.bus.fft_work);
    for (int count = 1; count <= FrameHelper::max_helpers; ++count) {
        SCOPED_TRACE(count);
        AllowedDistortion shared{settings};
        FrameHelper helper;
        helpers.attach(helper, count);
        std::vector<float> scratch2(4128, 0.0f), working2(32800, 0.0f);
        shared.begin(in.data(), clean.data(), working2.data(), k);
        helper.analyse(shared, scratch2.data(), working2.data(), k, bus.bus.fft_work);
        EXPECT_TRUE(same_floats(alone.bin_limits, shared.bin_limits, n + 2));
        EXPECT_TRUE(same_floats(alone.short_frame_limits, shared.short_frame_limits,
                                alone.short_frames(k) * AllowedDistortion::slot_floats));
        EXPECT_TRUE(same_floats(alone.long_frame_limits, shared.long_frame_limits,
                                alone.long_frames(k) * AllowedDistortion::slot_floats));
        EXPECT_EQ(alone.clean_energy, shared.clean_energy);
        EXPECT_TRUE(same_floats(working.data(), working2.data(), n));
    }
}

// Five cases cover orders 9 to 12, with tone hold and shortcuts each switched on and off in turn.
INSTANTIATE_TEST_SUITE_P(Orders, FrameHelperAnalysis,
                         ::testing::Values(AnalysisCase{12, 0.0f, 1}, AnalysisCase{12, 0.6f, 0},
                                           AnalysisCase{11, 0.6f, 1}, AnalysisCase{10, 0.0f, 1},
                                           AnalysisCase{9, 0.0f, 1}));

// Every grid the frame passes use, its frames clipped hard against the
// limits of a quieter block, with one and two helpers.
TEST(FrameHelper, SharedFramePassesMatchTheLaneAlone) {
    Helpers helpers;
    TestBus bus;
    LaneSettings settings;
    std::vector<float> frame(1100, 0.0f), scratch(4128, 0.0f), working(32800, 0.0f);
    for (int k : {10, 11, 12}) {
        const int n = 1 << k;
        const std::vector<float> quiet = programme_row(3000.0, n, 50000);
        const std::vector<float> loud = programme_row(12000.0, n, 50000);
        AllowedDistortion analysis{settings};
        analysis.analyse(scratch.data(), quiet.data(), quiet.data(), working.data(), k, bus.bus.fft_work);
        // Three copies of the short grid, two of them with their ramp changed to 64 and 32, plus
        // the long grid. The same frames are thus clipped with three different ramps.
        FrameGrid grids[] = {analysis.short_grid(), analysis.short_grid(), analysis.short_grid(),
                             analysis.long_grid()};
        grids[1].ramp = 64;
        grids[2].ramp = 32;
        for (const FrameGrid& grid : grids) {
            // A grid of order 10 is tried only on 4096-sample blocks.
            if (grid.order == 10 && k < 12) continue;
            SCOPED_TRACE(testing::Message() << "order " << k << " frame " << grid.length() << " ramp " << grid.ramp);
            std::vector<float> alone(4128, 0.0f);
            AllowedDistortion::clip_frames(frame.data(), grid, loud.data(), alone.data(), 1.2f, k, bus.bus.fft_work);
            // Without this guard, a clip that changed nothing would let the comparison below pass
            // trivially.
            ASSERT_NE(std::memcmp(alone.data(), loud.data(), sizeof(float) * n), 0);  // the frames were clipped
            for (int count = 1; count <= FrameHelper::max_helpers; ++count) {
                SCOPED_TRACE(count);
                FrameHelper helper;
                helpers.attach(helper, count);
                std::vector<float> shared(4128, 0.0f);
                // Same frame buffer, grid, input, factor 1.2 and order as the lone call. Only the
                // helper sharing differs.
                helper.clip_frames(frame.data(), grid, loud.data(), shared.data(), 1.2f, k, bus.bus.fft_work);
                EXPECT_TRUE(same_floats(alone.data(), shared.data(), n));
            }
        }
    }
}

struct ClipperCase {
    const char* name;
    bool highs_gap;
    uint8_t lane_flag;
};
void PrintTo(const ClipperCase& c, std::ostream* os) { *os << c.name; }

class FrameHelperClipper : public ::testing::TestWithParam<ClipperCase> {};

// The clipper with two helpers per channel lane (as on sixteen processors)
// gives what it gives on one thread.
TEST_P(FrameHelperClipper, HelpedLanesMatchOneThread) {
    const ClipperCase& c = GetParam();
    // The level function returns 15000 for odd arguments and 7000 for even ones.
    const std::vector<float> in = music_programme(44100L, [](long s) { return s % 2 ? 15000.0 : 7000.0; });
    std::vector<float> out[2];
    // The same input runs once with multicore off and once with it on, each in a fresh rig on 16
    // processors. The two outputs are compared whole with vector equality.
    for (int multicore : {0, 1}) {
        ClipRig rig;
        rig.clip->use_multicore = static_cast<uint8_t>(multicore);
        rig.clip->processors = 16;
        rig.clip->highs_gap_always = c.highs_gap ? 1 : 0;
        rig.clip->highs_gap_always_hq = c.highs_gap ? 1 : 0;
        out[multicore] = rig.run(in, c.lane_flag);
        // This check proves the multicore run really used two helpers. Without it, the equality
        // below could compare two single-threaded runs.
        EXPECT_EQ(rig.clip->lanes[0]->frame_helper.helpers(), multicore ? 2 : 0);
    }
    EXPECT_EQ(out[0], out[1]);
}

INSTANTIATE_TEST_SUITE_P(Settings, FrameHelperClipper,
                         ::testing::Values(ClipperCase{"Plain", false, 0}, ClipperCase{"HighsGap", true, 0},
                                           ClipperCase{"HighsGapOversampled", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A helper wants a core of its own beside the channels' lanes and the
// chain's front: one per stereo lane on eight processors, none on four.
TEST(FrameHelperClipper, HelpersFollowTheProcessorCount) {
    const std::vector<float> in = music_programme(8192L, [](long) { return 9000.0; });
    // Pairs of processor count and expected helpers per lane: none up to 4, one at 6 and 8, two at
    // 10 and 16. Both channel lanes must agree.
    const int expected[][2] = {{2, 0}, {4, 0}, {6, 1}, {8, 1}, {10, 2}, {16, 2}};
    for (const auto& e : expected) {
        ClipRig rig;
        rig.clip->use_multicore = 1;
        rig.clip->processors = e[0];
        rig.run(in);
        EXPECT_EQ(rig.clip->lanes[0]->frame_helper.helpers(), e[1]) << e[0] << " processors";
        EXPECT_EQ(rig.clip->lanes[1]->frame_helper.helpers(), e[1]) << e[0] << " processors";
    }
}
