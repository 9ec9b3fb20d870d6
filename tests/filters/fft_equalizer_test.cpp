// The FFT equaliser: every bin of each lane times the curve's gain at its
// frequency, with neighbouring bins at most 2 dB apart, and the peak gain
// that the chain multiplies into its gain estimate.
#include "filters/fft_equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "filters/filter_fixture.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "support/extreme_curves.h"

namespace {

struct EqRig {
    TestBus t;
    LaneBusArray buses;
    std::unique_ptr<FftEqualizer> eq;
    BlockContext context;

    explicit EqRig(int order = 12) {
        buses.bus[0] = t.bus;
        buses.count = 1;
        eq = std::make_unique<FftEqualizer>(buses);
        set_order(order);
        context.rate = 44100.0f;
    }
    void set_order(int order) {
        context.order = order;
        context.frames = 1 << order;
    }
    void set_curve(double (*db_at_point)(int)) {
        for (int i = 0; i < CurveRecord::points; ++i) eq->curve.values[i] = static_cast<float>(db_at_point(i));
        ++eq->curve.change_counter;
    }
    // Two planar lanes of noise through the equaliser; the gain per bin
    // (output over input magnitude) of lane `lane`.
    std::vector<double> bin_gains_of_lane(int lane = 0) {
        const int n = context.frames;
        std::vector<float> lanes(2 * planar_row_stride, 0.0f);
        const std::vector<float> a = noise(n, 10000.0f, 3), b = noise(n, 10000.0f, 4);
        std::copy(a.begin(), a.end(), lanes.begin());
        std::copy(b.begin(), b.end(), lanes.begin() + planar_row_stride);
        const std::vector<float> before = lanes;
        eq->process(&context, lanes.data(), 2);
        auto spectrum = [&](const float* x) {
            std::vector<float> y(x, x + n);
            y.resize(n + 2);
            void* work = fft_aligned_alloc(fft_work_max());
            fft_forward_real_inplace(y.data(), fft_plan(context.order), work);
            fft_aligned_free(work);
            return y;
        };
        const std::vector<float> in = spectrum(before.data() + lane * planar_row_stride);
        const std::vector<float> out = spectrum(lanes.data() + lane * planar_row_stride);
        std::vector<double> g(n / 2 + 1);
        for (int k = 0; k <= n / 2; ++k)
            g[k] = std::hypot(out[2 * k], out[2 * k + 1]) / std::hypot(in[2 * k], in[2 * k + 1]);
        return g;
    }
};

// Point i of a curve lies at 10 x 2400^(i/256) Hz.
double point_of(double hz) { return 256.0 * std::log(hz / 10.0) / std::log(2400.0); }

}  // namespace

// Flat: the lanes come back unchanged and the peak gain is 1. +6 dB
// everywhere: every bin, the top one included, times 10^0.3 = 1.995, and
// that is the peak gain, on both lanes.
TEST(FftEqualizer, FlatAndConstantCurves) {
    EqRig r;
    for (double g : r.bin_gains_of_lane()) ASSERT_NEAR(g, 1.0, 1e-4);
    EXPECT_FLOAT_EQ(r.eq->equaliser_peak_gain, 1.0f);
    r.set_curve([](int) { return 6.0; });
    for (int lane : {0, 1})
        for (double g : r.bin_gains_of_lane(lane)) ASSERT_NEAR(g, 1.99526, 2e-4);
    EXPECT_NEAR(r.eq->equaliser_peak_gain, 1.99526f, 1e-4);
    // All below 0 dB: the peak is the largest gain, above 0.
    r.set_curve([](int i) { return -12.0 - 0.01 * i; });
    r.bin_gains_of_lane();
    EXPECT_NEAR(r.eq->equaliser_peak_gain, std::pow(10.0, -12.0 / 20.0), 1e-4);
}

// A settings file may give the points any finite value: a point far beyond
// the limits acts as one at +-120 dB (10^(+-6)), in its own band only (at
// 4096 points the band's middle reaches it; at 512 the ramps of 2 dB a bin
// into a band 93 bins wide stop short). The
// slope limit would otherwise stretch it over the whole spectrum: a cut at
// the top two points silenced everything, a boost there raised everything
// by 120 dB; and 10^(dB/20) itself is infinite above some 770 dB.
TEST(FftEqualizer, CurvesFarBeyondTheLimitsActInTheirOwnBand) {
    for (int order : {9, 12}) {
        for (const test_curves::ExtremeCurve& c : test_curves::extreme_curves()) {
            EqRig r(order);
            r.set_curve(c.value_at_point);
            const std::vector<double> g = r.bin_gains_of_lane();
            for (double v : g) ASSERT_TRUE(std::isfinite(v)) << c.name;
            const int n = 1 << order;
            auto bin = [&](double hz) { return static_cast<int>(std::lround(hz * n / 44100.0)); };
            if (order == 12) {
                EXPECT_NEAR(db(r.eq->bin_gain[bin(c.band_hz)]), c.band_db, 1e-3) << c.name;
            }
            for (double hz : c.far_hz) {
                EXPECT_NEAR(r.eq->bin_gain[bin(hz)], 1.0f, 1e-6f) << c.name << " " << order << " " << hz;
                // Measured too where the band is cut: float rounding of bins
                // 120 dB up leaks into every other bin of the measurement.
                if (c.band_db < 0) {
                    EXPECT_NEAR(g[bin(hz)], 1.0, 1e-3) << c.name << " " << order << " " << hz;
                }
            }
            const double peak = c.band_db > 0 ? 1e6 : c.far_hz.empty() ? 1e-6 : 1.0;
            EXPECT_NEAR(r.eq->equaliser_peak_gain, peak, peak * 1e-3) << c.name << " " << order;
        }
    }
}

// A smooth curve (a 9 dB bell around 1 kHz and a -4 dB shelf from 8 kHz) is
// met at the bins: the measured gain matches the curve interpolated at the
// bin's frequency, at each block order.
TEST(FftEqualizer, ResponseFollowsTheCurve) {
    auto curve = [](int i) {
        const double bell = 9.0 * std::exp(-std::pow((i - point_of(1000.0)) / 24.0, 2.0));
        const double shelf = -4.0 / (1.0 + std::exp(-(i - point_of(8000.0)) / 3.0));
        return bell + shelf;
    };
    for (int order : {9, 10, 12}) {
        EqRig r(order);
        r.set_curve(curve);
        const std::vector<double> g = r.bin_gains_of_lane();
        const int n = 1 << order;
        for (double hz : {100.0, 700.0, 1000.0, 1500.0, 4000.0, 8000.0, 12000.0, 16000.0}) {
            const int k = static_cast<int>(std::lround(hz * n / 44100.0));
            const double p = point_of(k * 44100.0 / n);
            const int i = static_cast<int>(p);
            const double expected = curve(i) + (p - i) * (curve(i + 1) - curve(i));
            EXPECT_NEAR(db(g[k]), expected, 0.01) << order << " " << hz;
        }
    }
}

// A 20 dB step between two neighbouring bins becomes a ramp of 2 dB per
// bin on both sides, 10 bins wide.
TEST(FftEqualizer, StepIsSpreadAtTwoDbPerBin) {
    EqRig r;
    r.set_curve([](int i) { return i < 160 ? 0.0 : 20.0; });
    const std::vector<double> g = r.bin_gains_of_lane();
    int ramp = 0;
    for (size_t k = 1; k < g.size(); ++k) {
        const double step = db(g[k]) - db(g[k - 1]);
        EXPECT_LT(std::fabs(step), 2.0 + 1e-3) << k;
        if (std::fabs(step - 2.0) < 1e-3) ++ramp;
    }
    EXPECT_EQ(ramp, 10);
    EXPECT_NEAR(db(g.front()), 0.0, 1e-3);
    EXPECT_NEAR(db(g.back()), 20.0, 1e-3);
    EXPECT_NEAR(r.eq->equaliser_peak_gain, 10.0f, 1e-3);
}

// A new block order rebuilds the gains at that block; a block with the same
// order, rate and counter does not.
TEST(FftEqualizer, RebuildsOnOrderChange) {
    EqRig r(10);
    r.set_curve([](int) { return 3.0; });
    r.bin_gains_of_lane();
    EXPECT_EQ(r.eq->stored_n, 1024);
    r.eq->curve.values[0] = 40.0f;  // without the counter: not picked up
    r.bin_gains_of_lane();
    EXPECT_NEAR(r.eq->equaliser_peak_gain, std::pow(10.0, 0.15), 1e-4);
    r.set_order(11);
    const std::vector<double> g = r.bin_gains_of_lane();
    EXPECT_EQ(r.eq->stored_n, 2048);
    // Bin 0 reads the 40 dB point, but the 2 dB slope limit holds it at
    // 3 + 2 dB beside the 3 dB of bin 1.
    EXPECT_NEAR(r.eq->equaliser_peak_gain, std::pow(10.0, 0.25), 1e-4);
}
