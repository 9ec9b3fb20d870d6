// The FFT multiband compressor on its worker lanes: five phases per block
// (with coupling), their units dealt out over the lanes, channels processed
// only where a lane exists, and the same output to the bit whether the
// lanes run on their threads or one after another.
#include "dynamics/fft_multiband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dynamics/fft_band_compressor.h"
#include "dynamics/planar_runner.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "support/programme_signal.h"
#include "support/thread_checker.h"

struct FftLaneRun {
    int buses;
    int channels;
    bool multicore;
    // Units run per block over the processed channels: one each for the
    // spectrum and the sum, one per band (five) for the split and the
    // coupling, one per eight band-channel pairs for the gain.
    int lane_units;
};
class FftMultibandLanes : public ::testing::TestWithParam<FftLaneRun> {};

// Channels beyond the lanes that exist pass untouched; the others are
// processed (and stay finite).
TEST_P(FftMultibandLanes, RunsBothPassesOnTheLanesThatExist) {
    const FftLaneRun& r = GetParam();
    PlanLaneBuses buses(r.buses);
    auto mb = std::make_unique<FftMultiband>(buses.lanes);
    EXPECT_EQ(mb->worker_thread_count(), r.buses - 1);
    mb->use_multicore = r.multicore;
    BlockRunner runner(11);
    float* rows = aligned_array<float>(max_planar_rows * planar_row_stride);
    const std::vector<float> tone = stereo_tones(2048, {{1000.0, 20000.0f}});
    for (int block = 0; block < 10; ++block) {
        runner.pool.empty();
        for (int c = 0; c < max_planar_rows; ++c)
            for (int i = 0; i < 2048; ++i) rows[c * planar_row_stride + i] = tone[2 * i];
        mb->process(&runner.context, rows, r.channels);
    }
    EXPECT_EQ(mb->lane_passes, 10 * r.lane_units);
    EXPECT_EQ(mb->order, 11);
    EXPECT_EQ(mb->lane_phase, 5);
    EXPECT_EQ(runner.pool.claimed_count(), 0);
    const int processed = std::min(r.channels, r.buses);
    for (int c = 0; c < max_planar_rows; ++c)
        for (int i = 0; i < 2048; ++i) {
            const float x = rows[c * planar_row_stride + i];
            ASSERT_TRUE(std::isfinite(x));
            if (c >= processed) {
                ASSERT_EQ(x, tone[2 * i]) << c;
            }
        }
    EXPECT_NE(rows[100], tone[200]);
    release_array(rows);
    for (FftBandCompressor* band : mb->mb_bands) ASSERT_NE(band, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, FftMultibandLanes,
                         ::testing::Values(FftLaneRun{8, 2, true, 26}, FftLaneRun{8, 2, false, 26},
                                           FftLaneRun{8, 8, true, 101}, FftLaneRun{2, 8, true, 26},
                                           FftLaneRun{2, 1, true, 13}));

// Programme through the lanes, once on the workers and once one after
// another on the caller: the outputs agree to the bit, over 30 s (10 s under
// the thread checker) with the default settings and over 5 s with nine bands, loud-burst protection, a
// look-ahead, linked channels and no coupling.
TEST(FftMultibandLanes, SlowMulticoreMatchesSingleCoreOverProgramme) {
    const double long_run = test_support::programme_seconds(30.0, 10.0);
    const std::vector<float> programme =
        music_programme(seconds(long_run), [](long s) { return s % 7 == 3 ? 16000.0 : 5000.0; });
    const std::vector<std::function<void(FftMultiband&)>> settings = {
        [](FftMultiband&) {},
        [](FftMultiband& mb) {
            mb.mb_band_count = 9;
            mb.band_coupling = 0.0f;
            for (FftBandCompressor* band : mb.mb_bands) {
                band->burst_protect = 1;
                band->lookahead_ms = 1.5f;
                band->band_separation = 0.5f;
            }
        },
    };
    for (size_t k = 0; k < settings.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<float> in(programme.begin(), programme.begin() + 2 * seconds(k == 0 ? long_run : 5.0));
        std::vector<float> out[2];
        for (int multicore = 0; multicore < 2; ++multicore) {
            PlanLaneBuses buses(8);
            FftMultiband mb(buses.lanes);
            settings[k](mb);
            mb.use_multicore = static_cast<uint8_t>(multicore);
            PlanarRunner runner;
            out[multicore] = runner.run(in, [&](BlockContext* context, float* rows) { mb.process(context, rows, 2); });
        }
        ASSERT_EQ(out[0], out[1]);
        EXPECT_LT(stereo_rms(out[0], seconds(3.0), seconds(4.0)), stereo_rms(in, seconds(3.0), seconds(4.0)));
    }
}
