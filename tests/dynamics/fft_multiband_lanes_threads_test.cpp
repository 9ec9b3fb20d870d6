// The FFT multiband compressor's two lane passes per block. Its processing
// is not built yet: the rows pass unchanged.
#include "dynamics/fft_multiband.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dynamics/fft_band_compressor.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "support/lane_buses.h"

struct MultibandRun {
    int buses;
    int channels;
    bool multicore;
    int lane_units;  // units run per block: two passes over the lanes in use
};
class FftMultibandLanes : public ::testing::TestWithParam<MultibandRun> {};

TEST_P(FftMultibandLanes, RunsBothPassesOnTheLanesThatExist) {
    const MultibandRun& r = GetParam();
    LaneBuses buses(r.buses);
    auto mb = std::make_unique<FftMultiband>(buses.lanes);
    EXPECT_EQ(mb->worker_thread_count(), r.buses - 1);
    mb->use_multicore = r.multicore;
    BlockContext context;
    context.frames = 2048;
    context.order = 11;
    context.rate = 44100.0f;
    std::vector<float> rows(max_planar_rows * planar_row_stride, 3.0f);
    for (int block = 0; block < 10; ++block) mb->process(&context, rows.data(), r.channels);
    EXPECT_EQ(mb->lane_passes, 10 * r.lane_units);
    EXPECT_EQ(mb->order, 11);
    EXPECT_EQ(mb->lane_phase, 2);
    for (float x : rows) ASSERT_EQ(x, 3.0f);
    for (FftBandCompressor* band : mb->mb_bands) ASSERT_NE(band, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, FftMultibandLanes,
                         ::testing::Values(MultibandRun{8, 2, true, 4}, MultibandRun{8, 2, false, 4},
                                           MultibandRun{8, 8, true, 16}, MultibandRun{2, 8, true, 4},
                                           MultibandRun{2, 1, true, 2}));
