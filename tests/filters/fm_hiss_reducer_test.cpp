// The FM hiss reducer run as the chain runs it: content common to both
// channels passes, anti-phase noise under a mono programme is taken down by
// the share the strength gives, on the ring path (blocks above 1024 frames)
// and the direct path alike.
#include "filters/fm_hiss_reducer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "dynamics/block_runner.h"
#include "filters/filter_fixture.h"
#include "support/programme_signal.h"

namespace {

// `in` through the stage in chain blocks of 2^order frames.
std::vector<float> run_hiss(const std::vector<float>& in, int order, const std::function<void(FmHissReducer&)>& set,
                            bool difference = false) {
    BlockRunner runner(order);
    TestBus t;
    std::vector<float> shared(16384, 0.0f);
    auto hiss = std::make_unique<FmHissReducer>(t.bus, shared.data());
    if (set) set(*hiss);
    return runner.run(in, [&](float* block) {
        hiss->process(&runner.context, runner.work.floats, &block, difference ? 1 : 0);
        return block;
    });
}

// A mono programme: the music programme's mid on both channels.
std::vector<float> mono_programme(long frames, double rms) {
    std::vector<float> x = music_programme(frames, [rms](long) { return rms; });
    for (long i = 0; i < frames; ++i) x[2 * i] = x[2 * i + 1] = 0.5f * (x[2 * i] + x[2 * i + 1]);
    return x;
}

// Mid and side RMS of frames [from, to).
double mid_rms(const std::vector<float>& x, long from, long to) {
    double s = 0.0;
    for (long i = from; i < to; ++i) s += std::pow(0.5 * (double(x[2 * i]) + x[2 * i + 1]), 2);
    return std::sqrt(s / double(to - from));
}
double side_rms(const std::vector<float>& x, long from, long to) {
    double s = 0.0;
    for (long i = from; i < to; ++i) s += std::pow(0.5 * (double(x[2 * i]) - x[2 * i + 1]), 2);
    return std::sqrt(s / double(to - from));
}

void strongest(FmHissReducer& h) {
    h.reduction_strength = 300.0f;
    h.median_multiplier = 5.0f;
    h.median_position = 0.0f;
    h.history_seconds = 0.0f;
}

}  // namespace

// A stable ascending sort: the same order as std::stable_sort, ties and
// negative zeros included; fewer than two values are left alone.
TEST(FmHissReducer, MergeSortSortsStably) {
    std::vector<float> scratch(1024);
    for (int count : {0, 1, 2, 3, 7, 512, 1023}) {
        std::vector<float> v = noise(count, 100.0f, unsigned(count));
        for (float& x : v) x = std::round(x / 10.0f) * 10.0f;  // many ties
        if (count > 2) v[1] = -0.0f, v[2] = 0.0f;
        std::vector<float> expected(v);
        std::stable_sort(expected.begin(), expected.end());
        FmHissReducer::merge_sort(v.data(), scratch.data(), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(v[i], expected[i]) << count << " " << i;
            ASSERT_EQ(std::signbit(v[i]), std::signbit(expected[i])) << count << " " << i;
        }
    }
}

// The frame estimate at N = 1024 and the median position 25 %: the sorted
// anti-phase level at trunc(512 x 0.75024) = 384, times the multiplier.
TEST(FmHissReducer, FrameEstimateTakesTheMedianPosition) {
    TestBus t;
    std::vector<float> shared(16384, 0.0f);
    FmHissReducer hiss(t.bus, shared.data());
    hiss.set_order(10);
    for (int k = 0; k < 512; ++k) hiss.anti_phase[k] = float((k * 389) % 512);  // 0..511, shuffled
    float estimate = 0.0f, selective = 0.0f;
    hiss.frame_estimates(&estimate, &selective);
    EXPECT_EQ(estimate, 384.0f * 2.0f);
    // Positions beyond the setting's range stay inside the spectrum.
    hiss.median_position = -50.0f;
    hiss.frame_estimates(&estimate, &selective);
    EXPECT_EQ(estimate, 511.0f * 2.0f);
    hiss.median_position = 250.0f;
    hiss.frame_estimates(&estimate, &selective);
    EXPECT_EQ(estimate, 0.0f);
}

// Content common to both channels passes unchanged, with the defaults and
// with the strongest settings; and strength 0 changes nothing at all.
TEST(FmHissReducer, CommonContentPassesAndStrengthZeroIsTransparent) {
    const long frames = 44100L * 2;
    const std::vector<float> mono = mono_programme(frames, 3000.0);
    std::vector<float> stereo = music_programme(frames, [](long) { return 3000.0; });
    const std::vector<float> hiss = noise(int(2 * frames), 300.0f, 3);
    for (long i = 0; i < frames; ++i) {
        stereo[2 * i] += hiss[2 * i];
        stereo[2 * i + 1] -= hiss[2 * i];
    }
    const long from = 4096, to = frames - 4096;
    for (int order : {9, 10, 11, 12}) {
        SCOPED_TRACE(testing::Message() << "blocks of 2^" << order);
        for (auto set : {std::function<void(FmHissReducer&)>{}, std::function<void(FmHissReducer&)>{strongest}}) {
            const std::vector<float> out = run_hiss(mono, order, set);
            EXPECT_LT(max_difference(out, mono, from, to), 0.05);
            double worst = 0.0;
            for (long i = 0; i < frames; ++i) worst = std::max(worst, double(std::fabs(out[2 * i] - out[2 * i + 1])));
            EXPECT_LE(worst, 1e-4 * stereo_peak(mono, 0, frames));
        }
        const std::vector<float> out = run_hiss(stereo, order, [](FmHissReducer& h) { h.reduction_strength = 0.0f; });
        EXPECT_LT(max_difference(out, stereo, from, to), 0.05);
    }
}

// Anti-phase white noise 20 dB under a mono programme of a few tones. In
// the bins the noise holds alone it is the whole bin, so where the estimate
// covers a bin a strength s up to 100 % takes the share s of it away: 50 %
// leaves at least half the side (-6 dB). One frame per block (the direct
// path, blocks of 512 and 1024) comes within a dB of that. The ring path
// streams the windowed blocks back to back, and the frames that straddle
// their joins pull the history's low percentile, and with it the estimate,
// down: blocks of 2048 take 5 dB, blocks of 4096 about 3 dB at 50 %.
// A higher strength takes more; the mid stays as it was.
TEST(FmHissReducer, AntiPhaseNoiseIsReducedByTheStrength) {
    const long frames = 44100L * 8;
    std::vector<float> in = stereo_tones(frames, {{220.0, 3000.0f}, {330.0, 2000.0f}, {1250.0, 1000.0f}});
    const std::vector<float> hiss = noise(int(frames), 300.0f, 7);
    for (long i = 0; i < frames; ++i) {
        in[2 * i] += hiss[i];
        in[2 * i + 1] -= hiss[i];
    }
    const long from = 44100L * 6, to = frames - 4096;
    for (int order : {9, 10, 11, 12}) {
        double previous = 0.0;
        for (float strength : {50.0f, 100.0f, 150.0f}) {
            SCOPED_TRACE(testing::Message() << "blocks of 2^" << order << ", strength " << strength);
            const std::vector<float> out =
                run_hiss(in, order, [&](FmHissReducer& h) { h.reduction_strength = strength; });
            const double side = db(side_rms(out, from, to) / side_rms(in, from, to));
            const double mid = db(mid_rms(out, from, to) / mid_rms(in, from, to));
            std::printf("blocks of %d, strength %.0f %%: side %+.2f dB, mid %+.3f dB\n", 1 << order, strength, side,
                        mid);
            EXPECT_NEAR(mid, 0.0, 0.01);
            if (strength == 50.0f) {
                EXPECT_GT(side, -6.5);
                EXPECT_LT(side, order <= 10 ? -5.0 : -2.5);
            } else {
                EXPECT_LT(side, previous - 0.5);
            }
            previous = side;
        }
    }
}
