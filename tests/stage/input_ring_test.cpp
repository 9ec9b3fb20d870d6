/*
 * Tests InputRing, which records per-channel samples and gathers the latest block, oldest first,
 * under the analysis window into planar rows. The fixture sets block geometry on a BlockContext
 * linked to window masks and a scratch pool. It then builds the ring and calls load_defaults,
 * set_block_context and reset_if_resized in that order. The tests cover gathering, clearing on a
 * geometry change, ignoring writes that have no geometry or target an unknown channel, and stereo
 * runs matching single writes.
 */
#include "stage/input_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "support/block_geometry.h"

namespace {

struct RingFixture {
    // The order argument sets the block size as a power of two, so order 9 gives 512 frames and
    // order 11 gives 2048.
    RingFixture(int order, int length) : windows(-1), context(&windows, &pool) {
        set_block_geometry(context, order, length);
        context.update_windows(0, 0);
        ring = std::make_unique<InputRing>();
        ring->load_defaults();
        ring->set_block_context(context);
        ring->reset_if_resized();
        // The planar output is filled with −1 first, so zeros read after a gather must have been
        // written by the gather.
        planar.assign(max_planar_rows * planar_row_stride, -1.0f);
    }
    ScratchPool pool;
    WindowMasks windows;
    BlockContext context;
    std::unique_ptr<InputRing> ring;
    std::vector<float> planar;
};

}  // namespace

// With 700 frames written into a 512-frame ring, the first gathered sample is frame 188, scaled by
// analysis_window[0]. The right channel gives the same values negated.
TEST(InputRing, GatherIsOldestFirstAndWindowed) {
    RingFixture f(9, 256);
    const int n = 512;
    // 700 frames: the ring keeps the last 512, left = frame index, right = -index.
    for (int i = 0; i < 700; ++i) {
        f.ring->write(static_cast<float>(i), 0);
        f.ring->write(-static_cast<float>(i), 1);
    }
    f.ring->gather_block(f.planar.data());
    for (int i = 0; i < n; ++i) {
        // The expectation reads every second analysis_window entry for each frame.
        const float w = f.windows.analysis_window[2 * i];
        const float expected = static_cast<float>(700 - n + i) * w;
        ASSERT_FLOAT_EQ(f.planar[i], expected) << i;
        ASSERT_FLOAT_EQ(f.planar[planar_row_stride + i], -expected) << i;
    }
}

TEST(InputRing, GatherAfterResizeIsSilentAndGrowsWithTheOrder) {
    RingFixture f(10, 512);
    for (int i = 0; i < 1024; ++i) {
        f.ring->write(1.0f, 0);
        f.ring->write(1.0f, 1);
    }
    // A new order clears the rows and restarts at position 0.
    set_block_geometry(f.context, 11, 1024);
    f.context.update_windows(0, 0);
    f.ring->set_block_context(f.context);
    f.ring->reset_if_resized();
    EXPECT_EQ(f.ring->ring_frames, 2048);
    EXPECT_EQ(f.ring->ring_write_pos, 0);
    f.ring->gather_block(f.planar.data());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i) ASSERT_EQ(f.planar[c * planar_row_stride + i], 0.0f);
    // The same geometry again changes nothing.
    f.ring->write(3.0f, 0);
    f.ring->write(3.0f, 1);
    // The geometry is unchanged this time, so the write made just before must survive and the
    // position stays at 1.
    f.ring->reset_if_resized();
    EXPECT_EQ(f.ring->ring_write_pos, 1);
}

TEST(InputRing, WritesBeforeAnyGeometryOrToUnknownChannelsAreIgnored) {
    auto ring = std::make_unique<InputRing>();
    // This ring never received a block context, so its writes are dropped and the position stays
    // at 0.
    ring->write(1.0f, 0);
    ring->write(1.0f, 1);
    EXPECT_EQ(ring->ring_write_pos, 0);
    RingFixture f(9, 256);
    // Channel 5 and channel −1 are out of range, so neither write advances the position.
    f.ring->write(9.0f, 5);
    f.ring->write(9.0f, -1);
    EXPECT_EQ(f.ring->ring_write_pos, 0);
}

// Stereo runs (either channel first, across the ring's end) leave the rows
// and the write position as single writes do; a ring without geometry or
// with other channel counts takes them one at a time.
TEST(InputRing, StereoRunsMatchSingleWrites) {
    // Channel counts of 1 and 3 check that runs behave like single writes when the ring is not
    // stereo. Starting on channel 1 checks a run that begins on the right channel.
    for (int channels : {2, 1, 3}) {
        for (int first_channel : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "channels " << channels << " first " << first_channel);
            RingFixture single(9, 256);
            RingFixture runs(9, 256);
            single.ring->channels = runs.ring->channels = channels;
            std::vector<float> x(1500);
            for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i) + 0.5f;
            for (size_t i = 0; i < x.size(); ++i) single.ring->write(x[i], static_cast<int>((first_channel + i) & 1));
            int done = 0;
            // These run lengths add up to 1500, which wraps the 512-frame ring. Each run's first
            // channel follows the parity of the values already written, so the run stays in step
            // with the single writes.
            for (int n : {1, 700, 3, 796}) {
                runs.ring->write_stereo_run(x.data() + done, n, (first_channel + done) & 1);
                done += n;
            }
            EXPECT_EQ(runs.ring->ring_write_pos, single.ring->ring_write_pos);
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ(runs.ring->ring_rows[c * InputRing::row_floats + i],
                              single.ring->ring_rows[c * InputRing::row_floats + i])
                        << c << " " << i;
        }
    }
    auto bare = std::make_unique<InputRing>();
    const float x[3] = {1.0f, 2.0f, 3.0f};
    // A ring without geometry ignores a whole run as it ignores single writes.
    bare->write_stereo_run(x, 3, 0);
    EXPECT_EQ(bare->ring_write_pos, 0);
}
