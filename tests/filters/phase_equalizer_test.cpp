// The phase equaliser: the delay curve becomes an FIR whose group delay
// follows the curve and whose magnitude stays flat. Measured on the taps
// and, for the block framing, through the engine.
#include "filters/phase_equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "engine/engine_harness.h"
#include "filters/filter_fixture.h"
#include "filters/phase_equalizer_fir.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "support/extreme_curves.h"

namespace {

struct PhaseEqRig {
    TestBus t;
    LaneBusArray buses;
    std::unique_ptr<PhaseEqualizer> eq;
    WindowMasks masks;
    ScratchPool pool;
    BlockContext context{&masks, &pool};

    PhaseEqRig() {
        buses.bus[0] = t.bus;
        buses.count = 1;
        eq = std::make_unique<PhaseEqualizer>(buses);
        context.frames = 1024;
        context.length = context.overlap = 512;
        context.order = 10;
        context.rate = 44100.0f;
        context.quality = 1.0f;
        context.update_windows(0, 0);
    }
    void set_curve(double (*value_at_point)(int)) {
        for (int i = 0; i < CurveRecord::points; ++i) eq->curve.values[i] = static_cast<float>(value_at_point(i));
        ++eq->curve.change_counter;
    }
    void design() {
        eq->sample_rate = 44100.0f;
        eq->build_fir(&eq->curve, &context);
    }
    int tap_count() const { return eq->fir->first_count + eq->fir->second_count + 1; }
    // The FIR's response at `hz`; the newest sample meets the last tap, so
    // tap t delays by (count - 1 - t).
    std::complex<double> response(double hz) const {
        const int c = tap_count();
        std::complex<double> h = 0.0;
        for (int t = 0; t < c; ++t)
            h += double(eq->fir->taps[t]) * std::polar(1.0, -2 * M_PI * hz * (c - 1 - t) / 44100.0);
        return h;
    }
    // Group delay in samples at `hz`, from the phase slope.
    double group_delay(double hz) const {
        const double d = 1.0;
        const double a = std::arg(response(hz + d) / response(hz - d));
        return -a / (2 * M_PI * 2 * d / 44100.0);
    }
    double worst_magnitude_db(double from_hz, double to_hz) const {
        double worst = 0.0;
        for (double hz = from_hz; hz <= to_hz; hz *= 1.005)
            worst = std::max(worst, std::fabs(db(std::abs(response(hz)))));
        return worst;
    }
};

double point_of(double hz) { return 256.0 * std::log(hz / 10.0) / std::log(2400.0); }

// 0 below 1 kHz, rising linearly (on the curve's axis) to 1 at 2 kHz.
double delay_ramp(int i) {
    return std::clamp((i - point_of(1000.0)) / (point_of(2000.0) - point_of(1000.0)), 0.0, 1.0);
}
double advance_ramp(int i) { return -delay_ramp(i); }
// A bump of 3 at 3 kHz, about an octave wide.
double delay_bump(int i) { return 3.0 * std::exp(-std::pow((i - point_of(3000.0)) / 30.0, 2.0)); }

}  // namespace

// The default flat curve: 33 taps with the impulse in tap 15, a pure delay
// of 17 samples with a flat magnitude.
TEST(PhaseEqualizer, FlatCurveIsASeventeenSampleDelay) {
    PhaseEqRig r;
    r.design();
    EXPECT_EQ(r.tap_count(), 33);
    for (int t = 0; t < 33; ++t) EXPECT_NEAR(r.eq->fir->taps[t], t == 15 ? 1.0f : 0.0f, 1e-5f) << t;
    EXPECT_LT(r.worst_magnitude_db(20.0, 20000.0), 0.001);
    EXPECT_NEAR(r.group_delay(1000.0), 17.0, 1e-3);
}

// Shaped curves: the group delay at the curve's delayed frequencies exceeds
// that at its zero by the curve's value times 2,048,000 / 44100 = 46.4
// samples, the other way for negative values; the latency follows the
// largest delay. A smooth bump (3 at 3 kHz) keeps the magnitude within 0.1
// dB from 50 Hz to 15 kHz; a step of 1 over the octave 1 - 2 kHz within
// 0.25 dB (its response spreads past the taps' margins).
TEST(PhaseEqualizer, ShapedCurveSetsTheGroupDelay) {
    const double per_unit = 2048000.0 / 44100.0;
    struct Case {
        double (*curve)(int);
        double zero_hz, delayed_hz, value, delay_tolerance, magnitude_db;
    };
    // The step's cut response ripples its group delay by about a sample.
    for (Case c : {Case{delay_bump, 300.0, 3000.0, 3.0, 0.5, 0.1}, Case{delay_ramp, 300.0, 6000.0, 1.0, 1.5, 0.25},
                   Case{advance_ramp, 300.0, 6000.0, -1.0, 1.5, 0.25}}) {
        PhaseEqRig r;
        r.set_curve(c.curve);
        r.design();
        const double zero = r.group_delay(c.zero_hz), delayed = r.group_delay(c.delayed_hz);
        EXPECT_NEAR(delayed - zero, c.value * per_unit, c.delay_tolerance) << c.value;
        EXPECT_GT(std::min(zero, delayed), 10.0);  // both inside the taps
        const double worst = r.worst_magnitude_db(50.0, 15000.0);
        std::printf("phase equaliser, curve value %+.0f: group delay %.1f -> %.1f samples, magnitude within %.3f dB\n",
                    c.value, zero, delayed, worst);
        EXPECT_LT(worst, c.magnitude_db) << c.value;
    }
}

// Values beyond the ±10 bounds and beyond the curve's limits, up to the
// ends of the float range that a settings file may give a point, keep the
// taps inside their 4096 and the output finite: alternating, and the same
// value at every point.
TEST(PhaseEqualizer, ExtremeCurvesStayInsideTheTaps) {
    struct Case {
        double value;
        bool alternating;  // +value and -value at every other point, else value at all
    };
    const Case cases[] = {{100.0, true}, {-100.0, true}, {10.0, true}, {-10.0, true}, {30.0, true},
                          {1e6, true},   {3e38, true},   {3e38, false}, {-3e38, false}};
    for (const auto [v, alternating] : cases) {
        PhaseEqRig r;
        for (int i = 0; i < CurveRecord::points; ++i)
            r.eq->curve.values[i] = static_cast<float>(!alternating || i % 2 ? v : -v);
        ++r.eq->curve.change_counter;
        std::vector<float> lanes(2 * planar_row_stride, 0.0f);
        const std::vector<float> x = noise(1024, 1000.0f);
        std::copy(x.begin(), x.end(), lanes.begin());
        r.eq->process(&r.context, lanes.data(), 2);
        EXPECT_GE(r.eq->fir->second_count, 32) << v;
        EXPECT_LE(r.tap_count(), 4095) << v;
        for (float s : lanes) ASSERT_TRUE(std::isfinite(s)) << v;
    }
}

// A delay far beyond the limits acts in its own band: held at the delays'
// reach (1000) before the slope limit of 2 a bin, it ramps over 500 bins of
// the design and leaves the frequencies further away undelayed against the
// impulse's centre, so their group delay stays near the stage's latency
// (the far band's response, longer than the taps, wraps around them and
// ripples it by up to some 100 samples) and their magnitude flat. Stretched
// over every bin, it moved the whole response by 1384 samples (46,440, the
// delay of 1000, around the 4096 of the design) that the latency did not
// tell.
TEST(PhaseEqualizer, DelaysFarBeyondTheLimitsActInTheirOwnBand) {
    for (const test_curves::ExtremeCurve& c : test_curves::extreme_curves()) {
        if (c.far_hz.empty()) continue;
        PhaseEqRig r;
        test_curves::fill(r.eq->curve, c.value_at_point);
        r.design();
        const int latency = r.eq->latency(44100.0f);
        for (double hz : c.far_hz) {
            EXPECT_NEAR(r.group_delay(hz), latency, 128.0) << c.name << " " << hz;
            EXPECT_LT(std::fabs(db(std::abs(r.response(hz)))), 0.1) << c.name << " " << hz;
        }
    }
}

// Delays beyond the points' limits (-100 .. 100) act as they stand up to
// the delays' reach of 1000, and one further out as one at the reach: the
// design's delay at every bin follows a flat curve at 500 or 999 and holds
// one at 5000 at 1000; and the latency, which the engine's delay counts,
// grows with the largest delay to the whole design (2048 frames; held at a
// reach of 120, a curve at 500 gave 788).
TEST(PhaseEqualizer, DelaysActAsTheyStandUpToTheReach) {
    struct Case {
        float value, designed;
    };
    for (const Case c : {Case{500.0f, 500.0f}, Case{999.0f, 999.0f}, Case{5000.0f, 1000.0f}, Case{-500.0f, -500.0f},
                         Case{-5000.0f, -1000.0f}}) {
        SCOPED_TRACE(c.value);
        PhaseEqRig r;
        for (float& v : r.eq->curve.values) v = c.value;
        ++r.eq->curve.change_counter;
        r.design();
        for (int k = 0; k <= PhaseEqualizer::design_bins; ++k) ASSERT_EQ(r.eq->bin_delay[k], c.designed) << k;
        if (c.value > 0.0f) {
            EXPECT_EQ(r.eq->latency(44100.0f), 2048);
        }
    }
}

// Through the engine (AGC off, so the phase-equalised block is the program
// path), the flat curve's output is the input delayed by the engine's
// delay, which counts the taps' 17 samples, on both channels, across the
// blocks' overlaps.
TEST(PhaseEqualizer, EngineRunKeepsTheSignalAcrossBlocks) {
    for (int latency : {9, 12}) {
        EngineHarness h;
        h->GlobLate = latency;
        h->PhEqOn = 1;
        h->settings_changed = 1;
        const int delay = h.prime();
        EXPECT_EQ(delay, 2 * (1 << latency) + 2 * 17);
        const std::vector<float> in = stereo_test_signal(3 * 8192);
        const std::vector<float> out = h.run(in);
        double worst = 0.0;
        for (size_t i = delay + 2 * 8192; i < out.size(); ++i)
            worst = std::max(worst, double(std::fabs(out[i] - in[i - delay])));
        EXPECT_LT(worst, 0.05) << latency;
    }
}
