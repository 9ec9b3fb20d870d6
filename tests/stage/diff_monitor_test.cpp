/*
 * Tests that DiffMonitor turns a block into what a stage removed from it. The fixture gives the
 * monitor a scratch pool and a 128-float block, plus two planar rows of 64 values. Each table case
 * runs begin and begin_bands, scales both buffers as a stage would, then runs end and end_bands.
 * The expected factors work out as end_gain minus stage_gain when the difference flag is 1, and as
 * stage_gain when it is 0. For example, 1.0 − 0.25 gives 0.75. Snapshot slots come from the pool
 * and go back to it after end or on destruction.
 */
#include "stage/diff_monitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"

namespace {
struct Fixture {
    Fixture() {
        monitor = std::make_unique<DiffMonitor>();
        monitor->pool = &pool;
        monitor->frames = 64;
        monitor->rows = 2;
        block.resize(128);
        // Values run from −50 to 77, so the ramp has both signs and a zero at i = 50, and every
        // scaled copy differs from the original.
        for (int i = 0; i < 128; ++i) block[i] = float(i) - 50.0f;
        rows.assign(max_planar_rows * planar_row_stride, 0.0f);
        // Only the first 64 floats of rows 0 and 1 carry the values 1..64. Every other float stays
        // zero, so a band step that wrote past the frames would break the equality check.
        for (int i = 0; i < 64; ++i) rows[i] = rows[planar_row_stride + i] = float(i) + 1.0f;
    }
    ScratchPool pool;
    std::unique_ptr<DiffMonitor> monitor;
    std::vector<float> block, rows;
};
}  // namespace

struct DiffCase {
    uint8_t difference;
    float stage_gain;  // the "stage" multiplies the block by this
    float end_gain;    // the gain handed to the end operation
    float expect_factor;  // the block ends as original x this
};
class DiffMonitorTable : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffMonitorTable, OutputsWhatTheStageTookAway) {
    const DiffCase& c = GetParam();
    Fixture f;
    const std::vector<float> original = f.block;
    const std::vector<float> original_rows = f.rows;
    f.monitor->begin(f.block.data(), c.difference);
    f.monitor->begin_bands(f.rows.data(), c.difference);
    for (float& x : f.block) x *= c.stage_gain;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 64; ++i) f.rows[r * planar_row_stride + i] *= c.stage_gain;
    f.monitor->end(f.block.data(), c.end_gain);
    f.monitor->end_bands(f.rows.data(), c.end_gain);
    for (int i = 0; i < 128; ++i) ASSERT_FLOAT_EQ(f.block[i], original[i] * c.expect_factor) << i;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ(f.rows[r * planar_row_stride + i], original_rows[r * planar_row_stride + i] * c.expect_factor);
    // end and end_bands must give their snapshot buffers back, or the pool count would stay above
    // zero.
    EXPECT_EQ(f.pool.claimed_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiffMonitorTable,
                         ::testing::Values(DiffCase{0, 0.5f, 1.0f, 0.5f},   // off: the stage's output
                                           DiffCase{1, 1.0f, 1.0f, 0.0f},   // unchanged, gain 1: silence
                                           DiffCase{1, 2.0f, 2.0f, 0.0f},   // pure gain g: silence
                                           DiffCase{1, 0.25f, 1.0f, 0.75f}  // removed three quarters
                                           ));

TEST(DiffMonitor, EndWithoutBeginLeavesTheBlock) {
    Fixture f;
    const std::vector<float> original = f.block;
    // With no snapshot taken, end has nothing to subtract and must leave the block unchanged, even
    // with a gain of 3.
    f.monitor->end(f.block.data(), 3.0f);
    f.monitor->end_bands(f.rows.data(), 3.0f);
    EXPECT_EQ(f.block, original);
}

TEST(DiffMonitor, SecondBeginKeepsTheFirstSnapshotAndTeardownReturnsIt) {
    Fixture f;
    f.monitor->begin(f.block.data(), 1);
    float* first = f.monitor->diff_snapshot;
    // A repeated begin must not claim a second slot. The count of 2 below is one block snapshot
    // plus one band snapshot.
    f.monitor->begin(f.block.data(), 1);
    EXPECT_EQ(f.monitor->diff_snapshot, first);
    f.monitor->begin_bands(f.rows.data(), 1);
    EXPECT_EQ(f.pool.claimed_count(), 2);
    // The destructor releases snapshots that no end call returned.
    f.monitor.reset();
    EXPECT_EQ(f.pool.claimed_count(), 0);
}
