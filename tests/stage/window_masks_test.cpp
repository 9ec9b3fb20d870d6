/*
 * Checks the tables WindowMasks builds through BlockContext::update_windows for a frame order and
 * an overlap length. A parameterised fixture builds them for several orders and qualities and
 * checks overlap-add to one, mirror symmetry, reciprocal pairs, the second-half tables and the
 * edge tables. Other tests cover the overlap formula, when update_windows rebuilds and what it
 * returns, and the wider edge under the single-sideband flag. They also cover the dual shape,
 * failure when the scratch pool lacks two free buffers, and the edge value formula.
 */
#include "stage/window_masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "support/block_geometry.h"
#include "support/temp_log_folder.h"

namespace {

// The overlap length the engine derives from the frame size and the quality.
int overlap_for(int n, float quality) { return 8 * static_cast<int>(static_cast<float>(n / 16) * quality); }

struct Geometry {
    int order;
    float quality;
};

// Quality 0.2 becomes "Order9Quality2": the quality is scaled by ten and rounded so the name stays
// valid.
std::string name_of(const ::testing::TestParamInfo<Geometry>& info) {
    return "Order" + std::to_string(info.param.order) + "Quality" +
           std::to_string(static_cast<int>(info.param.quality * 10 + 0.5f));
}

class WindowTables : public ::testing::TestWithParam<Geometry> {
protected:
    // A first update must return 1, meaning the tables were built.
    void SetUp() override {
        n = 1 << GetParam().order;
        l = overlap_for(n, GetParam().quality);
        masks = std::make_unique<WindowMasks>(-1);
        context = BlockContext(masks.get(), &pool);
        set_block_geometry(context, GetParam().order, l);
        ASSERT_EQ(context.update_windows(0, 0), 1);
    }
    // The overlap window, recovered as analysis x synthesis.
    double w(int j) const { return double(masks->analysis_frames[j]) * masks->synthesis_frames[j]; }

    int n = 0, l = 0;
    ScratchPool pool;
    std::unique_ptr<WindowMasks> masks;
    BlockContext context;
};

}  // namespace

TEST_P(WindowTables, OverlappingBlocksAddUpToOne) {
    ASSERT_GT(l, 0);
    // One block's tail, shifted by n - l frames, lies over the next block's head, so the two
    // window values must sum to one.
    for (int i = 0; i < l; ++i) ASSERT_NEAR(w(i) + w(i + n - l), 1.0, 2e-6) << i;
    for (int i = l; i < n - l; ++i) ASSERT_NEAR(w(i), 1.0, 1e-6) << i;
    for (int i = 1; i < l; ++i) ASSERT_GE(w(i), w(i - 1) - 1e-7) << "rises over the overlap, " << i;
    EXPECT_LT(w(0), 0.01);
    // Example: at order 12 and quality 0.2 blocks advance by 4096 - 408 = 3688 frames.
    EXPECT_EQ(context.new_frames, n - l);
}

TEST_P(WindowTables, AnalysisWindowIsTheSmoothWindowLifted) {
    for (int j = 0; j < n; ++j) {
        const float a = masks->analysis_frames[j];
        // The floor of 0.001 bounds every reciprocal of the analysis window by 1000.
        ASSERT_GE(a, 0.001f);
        ASSERT_LE(a, 1.0f);
        ASSERT_EQ(masks->analysis_window[2 * j], a);
        ASSERT_EQ(masks->analysis_window[2 * j + 1], a);
        ASSERT_NEAR(double(masks->analysis_window[2 * j]) * masks->hp_carry_window[2 * j], w(j), 1e-6);
        if (j >= l && j < n - l) {
            ASSERT_EQ(a, 1.0f) << j;  // flat between the two edges
        }
    }
}

TEST_P(WindowTables, TablesMirrorAroundTheMiddle) {
    const float* frame_tables[] = {masks->analysis_frames, masks->synthesis_frames, masks->soft_inverse_frames,
                                   masks->order_inverse_frames, masks->soft_frames, masks->inverse_frames,
                                   masks->edge_analysis_frames, masks->edge_inverse_frames};
    const float* pair_tables[] = {masks->soft_inverse_pairs, masks->soft_pairs, masks->analysis_window,
                                  masks->hp_carry_window, masks->hp_pre_window, masks->hp_post_window,
                                  masks->raised_pairs, masks->raised_soft_inverse_pairs,
                                  masks->raised_inverse_pairs, masks->analysis_over_raised_pairs,
                                  masks->raised_over_analysis_pairs};
    for (int j = 0; j < n; ++j) {
        // Frame tables hold one value per frame; pair tables hold two equal values per frame.
        for (const float* t : frame_tables) ASSERT_EQ(t[j], t[n - 1 - j]) << j;
        for (const float* t : pair_tables) {
            ASSERT_EQ(t[2 * j], t[2 * (n - 1 - j)]) << j;
            ASSERT_EQ(t[2 * j], t[2 * j + 1]) << j;
        }
    }
}

TEST_P(WindowTables, ReciprocalPairsMultiplyToOne) {
    for (int j = 0; j < n; ++j) {
        ASSERT_NEAR(masks->soft_frames[j] * masks->soft_inverse_frames[j], 1.0f, 1e-6f);
        ASSERT_NEAR(masks->soft_pairs[2 * j] * masks->soft_inverse_pairs[2 * j], 1.0f, 1e-6f);
        ASSERT_NEAR(masks->hp_pre_window[2 * j] * masks->hp_post_window[2 * j], 1.0f, 1e-6f);
        ASSERT_NEAR(masks->raised_pairs[2 * j] * masks->raised_inverse_pairs[2 * j], 1.0f, 1e-6f);
        ASSERT_NEAR(masks->analysis_over_raised_pairs[2 * j] * masks->raised_over_analysis_pairs[2 * j], 1.0f,
                    1e-6f);
        // The floor of 0.04 bounds the reciprocal raised pairs by 25.
        ASSERT_GE(masks->raised_pairs[2 * j], 0.04f);
        // The softened reciprocals never reach the bare window's 1000.
        ASSERT_LE(masks->soft_inverse_frames[j], 40.0f);
        ASSERT_LE(masks->order_inverse_frames[j], 1.0f / 0.033f + 1e-3f);
        ASSERT_EQ(masks->inverse_frames[j], masks->hp_pre_window[2 * j]);
    }
}

TEST_P(WindowTables, SecondHalfTablesDifferFromTheFirst) {
    for (int j = 0; j < n / 2; ++j) {
        // Up to the middle the tail reciprocal is flat at 1 and the release reciprocal equals the
        // soft one.
        ASSERT_EQ(masks->tail_inverse_pairs[2 * j], 1.0f);
        ASSERT_EQ(masks->release_inverse_frames[j], masks->soft_inverse_frames[j]);
    }
    for (int j = n / 2; j < n; ++j) {
        const float a = masks->analysis_frames[j];
        // Clamping the analysis value at 0.1 caps this reciprocal at 10.
        ASSERT_NEAR(masks->tail_inverse_pairs[2 * j], 1.0 / std::max(double(a), 0.1), 1e-6);
        ASSERT_LE(masks->release_inverse_frames[j], 1.0f / 0.999975f * 1000.0f);
        ASSERT_GE(masks->release_inverse_frames[j], 1.0f);
    }
}

TEST_P(WindowTables, EdgeTablesTakeTheMiddleValueAtBothEnds) {
    // Example: at order 12 the edge is 32 frames and the middle value is held over the first 8.
    const int edge = GetParam().order < 10 ? 16 : (GetParam().order == 10 ? 24 : 32);
    const int hold = edge / 4;
    for (int t = 0; t < hold; ++t) {
        ASSERT_EQ(masks->edge_analysis_frames[t], masks->analysis_frames[n / 2 + t]) << t;
        ASSERT_EQ(masks->edge_inverse_frames[n - 1 - t], masks->inverse_frames[n / 2 - 1 - t]) << t;
    }
    // Frames from hold to edge are the crossfade and are not compared.
    for (int t = edge; t < n - edge; ++t) {
        ASSERT_EQ(masks->edge_analysis_frames[t], masks->analysis_frames[t]) << t;
        ASSERT_EQ(masks->edge_inverse_frames[t], masks->inverse_frames[t]) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, WindowTables,
                         ::testing::Values(Geometry{9, 0.2f}, Geometry{9, 0.6f}, Geometry{9, 1.0f},
                                           Geometry{10, 0.2f}, Geometry{10, 0.8f}, Geometry{10, 1.0f},
                                           Geometry{11, 0.4f}, Geometry{11, 1.0f}, Geometry{12, 0.2f},
                                           Geometry{12, 0.5f}, Geometry{12, 1.0f}),
                         name_of);

TEST(WindowMasks, OverlapLengthsOfTheQualitySetting) {
    // 4096 / 16 = 256, times 0.2 is 51.2, truncated to 51, and 8 x 51 = 408; results are always
    // multiples of 8.
    EXPECT_EQ(overlap_for(4096, 0.2f), 408);
    EXPECT_EQ(overlap_for(512, 0.2f), 48);
    EXPECT_EQ(overlap_for(4096, 1.0f), 2048);
}

TEST(WindowMasks, RebuildsOnlyWhenAnInputChanged) {
    ScratchPool pool;
    auto masks = std::make_unique<WindowMasks>(-1);
    BlockContext c(masks.get(), &pool);
    set_block_geometry(c, 12, 2048);
    EXPECT_EQ(c.update_windows(0, 0), 1);
    // Building returns any scratch buffers it borrowed.
    EXPECT_EQ(pool.claimed_count(), 0);
    EXPECT_EQ(c.update_windows(0, 0), 0);
    EXPECT_EQ(c.update_windows(0, 1), 0);  // the dual flag alone does not count
    c.overlap = 2040;
    // Changing the overlap alone is a new input and rebuilds.
    EXPECT_EQ(c.update_windows(0, 0), 1);
    EXPECT_EQ(c.update_windows(1, 0), 1);  // the single-sideband flag does
    EXPECT_EQ(masks->built_for.ssb, 1);
    // A store marked with order 0 and no size never builds for a zero context.
    auto unused = std::make_unique<WindowMasks>(0);
    BlockContext zero(unused.get(), &pool);
    EXPECT_EQ(zero.update_windows(0, 0), 0);
}

TEST(WindowMasks, SingleSidebandWidensTheEdgeCrossfade) {
    ScratchPool pool;
    auto masks = std::make_unique<WindowMasks>(-1);
    BlockContext c(masks.get(), &pool);
    set_block_geometry(c, 12, 2048);
    ASSERT_EQ(c.update_windows(1, 0), 1);
    // With the flag the middle value is held over 32 frames instead of 8, and frame 40 falls in
    // the crossfade.
    for (int t = 0; t < 32; ++t) ASSERT_EQ(masks->edge_analysis_frames[t], masks->analysis_frames[2048 + t]);
    EXPECT_NE(masks->edge_analysis_frames[40], masks->analysis_frames[40]);
    // From frame 64 the tables agree, so the edge spans 64 frames instead of 32.
    for (int t = 64; t < 200; ++t) ASSERT_EQ(masks->edge_analysis_frames[t], masks->analysis_frames[t]);
}

TEST(WindowMasks, DualShapeIgnoresTheOverlapLength) {
    ScratchPool pool;
    std::vector<double> first;
    for (int length : {256, 128}) {
        auto masks = std::make_unique<WindowMasks>(-1);
        BlockContext c(masks.get(), &pool);
        set_block_geometry(c, 9, length);
        // With the dual flag the window product is the same for overlaps 256 and 128.
        ASSERT_EQ(c.update_windows(0, 1), 1);
        for (int j = 0; j < 512; ++j) {
            const double w = double(masks->analysis_frames[j]) * masks->synthesis_frames[j];
            if (length == 256) {
                first.push_back(w);
            } else {
                ASSERT_NEAR(w, first[j], 1e-6) << j;
            }
        }
    }
    // It rises from below 0.001 to 1 at frame 255, the middle of the 512-frame window.
    EXPECT_NEAR(first[255], 1.0, 1e-4);
    EXPECT_LT(first[0], 1e-3);
}

TEST(WindowMasks, WithoutTwoFreeBuffersNothingChangesAndTheNextCallBuilds) {
    ScratchPool pool;
    auto masks = std::make_unique<WindowMasks>(-1);
    BlockContext c(masks.get(), &pool);
    set_block_geometry(c, 10, 512);
    // Leaves one free buffer where a build needs two.
    for (int i = 0; i < ScratchPool::max_ss - 1; ++i) pool.claim("busy");
    TempLogFolder folder;
    // -1 reports the failed build: the buffer it got goes back, one claim failure is logged, and
    // the tables keep their zero start.
    EXPECT_EQ(c.update_windows(0, 0), -1);
    EXPECT_EQ(folder.log_text(), "Aurivox: ASSERT failed: claim_ss: result != NULL\n");
    EXPECT_EQ(pool.claimed_count(), ScratchPool::max_ss - 1);
    EXPECT_EQ(masks->analysis_frames[0], 0.0f);
    pool.empty();
    // The failure did not record the inputs as built, so the same inputs build once buffers are
    // free.
    EXPECT_EQ(c.update_windows(0, 0), 1);
    EXPECT_GT(masks->analysis_frames[0], 0.0f);
}

TEST(WindowMasks, EdgeValueFollowsItsFormula) {
    // Index 0 of length 4 at power 1 gives 0.5 - 0.5 cos(pi/4), about 0.146; index 1 at power 2
    // squares the value at 3 pi/4.
    EXPECT_NEAR(window_edge_value(0, 4, 1.0f), 0.5 - 0.5 * std::cos(M_PI / 4), 1e-6);
    EXPECT_NEAR(window_edge_value(1, 4, 2.0f), std::pow(0.5 - 0.5 * std::cos(3 * M_PI / 4), 2.0), 1e-6);
}
