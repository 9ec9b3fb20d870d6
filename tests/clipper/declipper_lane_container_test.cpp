// The declipper's lane container: the round count, the settings the lanes
// get (and the step reduction stored back), the reliability mask and the
// choice between restoration and input.
#include "clipper/declipper_lane_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "declipper_rig.h"

using namespace declipper_test;

TEST(DeclipperRounds, FollowQualityThresholdAndStepReduction) {
    struct Case {
        float quality, max_distortion, step_reduction;
        int expected;
    };
    const Case cases[] = {
        {25.0f, 0.11f, 0.87f, 36},     // the defaults: 26 quality steps
        {25.0f, 0.1f, 0.87f, 33},      // a first threshold of exactly 10 % adds no steps
        {25.0f, 0.11f, 0.01f, 8},      // a very small reduction: the floor
        {25.0f, 0.11f, 0.0f, 8},
        {25.0f, 0.11f, -0.5f, 8},      // no logarithm of a negative factor
        {40.0f, 0.25f, 0.99f, 880},    // the most the settings' ranges give
        {25.0f, 0.11f, 1.5f, 498},     // limited to 0.99
        {1.0f, 0.01f, 0.87f, 8},
        {1.0e30f, 0.11f, 0.87f, DeclipperLaneContainer::max_iterations},
        {25.0f, 1.0e30f, 0.87f, 50},   // the first threshold below 1: 0.99
    };
    for (const Case& c : cases)
        EXPECT_EQ(declipper_iteration_count(c.quality, c.max_distortion, c.step_reduction), c.expected)
            << c.quality << " " << c.max_distortion << " " << c.step_reduction;
}

// Each case gives the stored step reduction and first threshold, the values the lanes should see,
// and the step reduction expected back in the container. The step reduction is limited to 0.99 in
// both places, while the threshold is raised to 0.01 or lowered to 0.99 only in the lanes' copy.
TEST(DeclipperSettings, LanesGetThresholdFactorsBelowOneAndTheStepReductionIsStoredBack) {
    struct Case {
        float step_stored, max_distortion;
        float step_lanes, max_distortion_lanes, step_after;
    };
    const Case cases[] = {
        {0.87f, 0.11f, 0.87f, 0.11f, 0.87f},
        {0.995f, 0.005f, 0.99f, 0.01f, 0.99f},
        {1.5f, 2.0f, 0.99f, 0.99f, 0.99f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.container->DcStepRd = c.step_stored;
        rig.container->DcMaxDis = c.max_distortion;
        // An all-zero block is enough here: the block only has to run for the container to pass
        // its settings to the lanes.
        std::vector<float> rows(max_planar_rows * planar_row_stride, 0.0f);
        rig.run_block(rows.data(), 2);
        for (int lane = 0; lane < 2; ++lane) {
            EXPECT_EQ(rig.container->lanes[lane]->settings.DcStepRd, c.step_lanes);
            EXPECT_EQ(rig.container->lanes[lane]->settings.DcMaxDis, c.max_distortion_lanes);
        }
        EXPECT_EQ(rig.container->DcStepRd, c.step_after);
        EXPECT_EQ(rig.container->DcMaxDis, c.max_distortion) << "stored as it was";
    }
}

// At order 9 the lane works on 512 samples. Each case marks one positive run and lists the samples
// that build_reliability_mask should leave unreliable, given DcMp3 and the dirty count DcMp3Smp.
TEST(DeclipperMask, DistrustsTheDirtyAreaNearEachRun) {
    Rig rig;
    DeclipperLane& lane = *rig.container->lanes[0];
    lane.set_order(9);
    const int n = 512;
    struct Case {
        const char* name;
        uint8_t mp3;
        int dirty;
        int run_start, run_end;        // marked [start, end), positive
        std::vector<int> unreliable;   // expected
    };
    // x: 10000 on the run, 9500 (95 %) and 9000 (90 %) around it.
    const Case cases[] = {
        {"one sample each side", 1, 1, 100, 104, {99, 100, 101, 102, 103, 104}},
        {"only near the level", 1, 3, 100, 104, {98, 99, 100, 101, 102, 103, 104, 105}},
        {"without MP3 every sample on the run's side", 0, 3, 100, 104, {97, 98, 99, 100, 101, 102, 103, 104, 105, 106}},
        {"a run near the start: not before sample 4", 1, 5, 5, 7, {4, 5, 6, 7, 8}},
        {"a run near the end: not after N - 4", 1, 5, 506, 508, {504, 505, 506, 507, 508}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For a run of [100, 104) this gives 9500 at 98, 99, 104 and 105, 9000 at 97 and 106, and
        // 1000 elsewhere. With MP3 on and a count of 3, only the 95 % samples join the run.
        // Without MP3, the 90 % samples at 97 and 106 join too.
        std::vector<float> x(n, 1000.0f);
        for (int i = 0; i < n; ++i)
            if (i >= c.run_start - 2 && i < c.run_end + 2) x[i] = 9500.0f;
        for (int i : {c.run_start - 3, c.run_end + 2}) x[i] = 9000.0f;
        for (int i = c.run_start; i < c.run_end; ++i) x[i] = 10000.0f;
        // The lane keeps its clip marks between cases, so they are cleared before the run of each
        // case is marked.
        std::fill(lane.clip_marks, lane.clip_marks + n, 0);
        std::fill(lane.clip_marks + c.run_start, lane.clip_marks + c.run_end, int32_t{clipped_positive});
        lane.settings.DcMp3 = c.mp3;
        lane.settings.DcMp3Smp = c.dirty;
        lane.build_reliability_mask(x.data());
        std::vector<int> found;
        for (int i = 0; i < n; ++i)
            if (!lane.reliable[i]) found.push_back(i);
        EXPECT_EQ(found, c.unreliable);
    }
}

TEST(DeclipperContainer, TakesTheInputWhereTheRestorationIsNotWorthIt) {
    // Left a clipped sine, right the same sine unclipped: the left channel is
    // restored, the right one passes bit for bit.
    Rig rig;
    const std::vector<float> x = sine(4096 * 4, 441.3, 20000.0);
    const std::vector<float> clipped = hard_clip(x, 10000.0f);
    std::vector<float> rows(max_planar_rows * planar_row_stride, 0.0f);
    const float* a = rig.windows.analysis_frames;
    // Frames of 4096 move by 2048, so each block overlaps half of the one before.
    for (int block = 0; block < 4; ++block) {
        for (int i = 0; i < 4096; ++i) {
            rows[i] = clipped[block * 2048 + i] * a[i];
            // The unclipped sine at 0.4 peaks at 8000, below the left channel's clip level of
            // 10000.
            rows[planar_row_stride + i] = x[block * 2048 + i] * 0.4f * a[i];
        }
        // A copy of the windowed input, so each channel can be compared byte for byte after the
        // block.
        const std::vector<float> before = rows;
        rig.run_block(rows.data(), 2);
        EXPECT_EQ(rig.container->accepted[0], 1);
        EXPECT_EQ(rig.container->accepted[1], 0);
        EXPECT_NE(std::memcmp(rows.data(), before.data(), 4096 * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(rows.data() + planar_row_stride, before.data() + planar_row_stride, 4096 * sizeof(float)),
                  0);
    }
}

// The reliable rows are sampled every 509th entry over 8 rows of 4128. The default Rig gets the
// full bus array and a channel limit of 8.
TEST(DeclipperContainer, StartsWithEverySampleTrustedAndLimitsTwoBusContainersToTwoChannels) {
    Rig rig;
    for (int i = 0; i < 8 * 4128; i += 509) EXPECT_EQ(rig.container->reliable_rows[i], 1);
    EXPECT_EQ(rig.container->channel_limit, 8);
    // A Rig with three buses caps the container at three channels.
    Rig small(12, 3);
    EXPECT_EQ(small.container->channel_limit, 3) << "lanes beyond the buses would share a work area";
}
