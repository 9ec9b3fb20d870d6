#include "dynamics/output_peak_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dynamics/band_stage_fixture.h"
#include "dynamics/peak_detector.h"
#include "stage/block_context.h"
#include "support/block_geometry.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "support/programme_signal.h"

namespace {

constexpr float margin = 1.000701904296875f;  // the chain's input margin without FM

// The limiter as the chain runs it: blocks of N frames gathered a hop apart
// (times the analysis window), one gain row per channel, and the output the
// gains make of the hop's samples.
class LimiterRun {
public:
    LimiterRun(int order, float quality = 1.0f) : limiter(bus.bus) {
        set_chain_geometry(context, order, quality);
        rows.assign(2 * OutputPeakLimiter::row_floats, 0.0f);
    }

    int frames() const { return context.frames; }
    int hop() const { return context.frames - context.length; }

    // Runs the interleaved signal; returns the gains lined up with it (1
    // where no block reached yet). `after_block` sees each block's rows.
    std::vector<float> gains_for(const std::vector<float>& in) {
        const int n = frames();
        const long total = static_cast<long>(in.size() / 2);
        std::vector<float> gains(in.size(), 1.0f);
        for (long start = -(n - hop()); start + n <= total; start += hop()) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) {
                    const long t = start + i;
                    rows[c * OutputPeakLimiter::row_floats + i] =
                        t >= 0 ? in[2 * t + c] * masks.analysis_frames[i] : 0.0f;
                }
            limiter.process(&context, nullptr, rows.data(), nullptr, 2, 0, nullptr);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < hop(); ++i)
                    if (start + i >= 0) gains[2 * (start + i) + c] = limiter.limiter_gains[c * 4128 + i];
        }
        return gains;
    }

    TestBus bus;
    OutputPeakLimiter limiter;
    ScratchPool pool;
    WindowMasks masks;
    BlockContext context{&masks, &pool};
    std::vector<float> rows;
};

// The programme 12 dB over full scale, as the limiter sees it after the
// console's pre-amplifier: full-scale 16-bit input times 4.
std::vector<float> hot_programme(long frames) {
    std::vector<float> x = music_programme(frames, [](long) { return 12000.0; });
    for (float& v : x) v = 4.0f * std::round(std::clamp(v, -32767.0f, 32767.0f));
    return x;
}

// A full-scale square wave of `hz`, times `gain`.
std::vector<float> square_wave(long frames, double hz, float gain) {
    std::vector<float> x(2 * frames);
    for (long i = 0; i < frames; ++i) {
        const float v = std::fmod(i * hz / 44100.0, 1.0) < 0.5 ? 32767.0f : -32767.0f;
        x[2 * i] = v * gain;
        x[2 * i + 1] = -v * gain;
    }
    return x;
}

// The largest value of x times its gain and the most negative, leaving out
// the first and last 8192 frames (where the runner's first blocks start on
// silence and its last blocks end).
struct Peaks {
    double highest = -1e30, lowest = 1e30;
};
Peaks limited_peaks(const std::vector<float>& x, const std::vector<float>& gains) {
    Peaks p;
    for (size_t i = 2 * 8192; i + 2 * 8192 < x.size(); ++i) {
        const double v = static_cast<double>(x[i]) * gains[i];
        p.highest = std::max(p.highest, v);
        p.lowest = std::min(p.lowest, v);
    }
    return p;
}

// 4x interpolation, written here from the textbook: a Blackman-windowed sinc
// of 2 x 64 taps, evaluated at the three points between each pair of
// samples; flat to well above 16 kHz. Returns the largest magnitude of
// channel c between frames `from` and `to`.
double interpolated_peak(const std::vector<float>& x, int c, long from, long to) {
    constexpr int taps = 64;
    double coefficients[3][2 * taps];
    for (int k = 1; k < 4; ++k)
        for (int j = -taps + 1; j <= taps; ++j) {
            const double u = j - k / 4.0;
            const double w = 0.42 + 0.5 * std::cos(M_PI * u / taps) + 0.08 * std::cos(2.0 * M_PI * u / taps);
            coefficients[k - 1][j + taps - 1] = std::sin(M_PI * u) / (M_PI * u) * w;
        }
    double peak = 0.0;
    for (long i = std::max<long>(from, taps); i < to - taps; ++i) {
        peak = std::max(peak, std::fabs(static_cast<double>(x[2 * i + c])));
        for (const double* h : coefficients) {
            double s = 0.0;
            for (int j = -taps + 1; j <= taps; ++j) s += x[2 * (i + j) + c] * h[j + taps - 1];
            peak = std::max(peak, std::fabs(s));
        }
    }
    return peak;
}

}  // namespace

TEST(OutputPeakLimiter, BlocksWithinFullScaleKeepEveryGainAtOne) {
    LimiterRun run(12);
    std::vector<float> in = music_programme(44100, [](long) { return 6000.0; });
    for (float& v : in) v = std::clamp(v, -32000.0f, 32000.0f);
    for (float g : run.gains_for(in)) ASSERT_EQ(g, 1.0f);
}

// Hot programme and a square wave at every block order and at the highest and
// lowest quality: no sample times its gain exceeds full scale less the input
// margin (to the float rounding of the detector's ramps), and the direct
// measure does not hold the signal far below it either. The oversampled one
// holds a square wave lower: its peaks between the samples stand above
// the samples.
TEST(OutputPeakLimiter, HoldsSamplePeaksAtFullScaleInEveryGeometry) {
    const std::vector<float> programme = hot_programme(44100L);
    const std::vector<float> square = square_wave(44100L, 441.0, 4.0f);
    for (int order : {9, 10, 11, 12}) {
        for (float quality : {1.0f, 0.2f}) {
            for (uint8_t oversample : {0, 1}) {
                for (const std::vector<float>* in : {&programme, &square}) {
                    SCOPED_TRACE(testing::Message() << "order " << order << ", quality " << quality << ", oversample "
                                                    << int(oversample) << (in == &square ? ", square" : ", programme"));
                    LimiterRun run(order, quality);
                    run.limiter.oversample = oversample;
                    const Peaks p = limited_peaks(*in, run.gains_for(*in));
                    EXPECT_LE(p.highest, 32767.0 / margin + 1.0);
                    EXPECT_GE(p.lowest, -32767.0 / margin - 1.0);
                    EXPECT_GT(std::max(p.highest, -p.lowest), oversample ? 24000.0 : 32000.0);
                }
            }
        }
    }
}

// A ceiling of 1.5 full scales for positive peaks lets them through up to
// there, negative ones only to full scale; with oversampling the limit is
// applied once, not squared.
TEST(OutputPeakLimiter, AsymmetricLimitsHoldEachSignAtItsOwnCeiling) {
    const std::vector<float> in = hot_programme(3 * 44100L);
    for (uint8_t oversample : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "oversample " << int(oversample));
        LimiterRun run(12);
        run.limiter.oversample = oversample;
        run.limiter.positive_limit = 1.5f;
        run.limiter.negative_limit = 1.0f;
        const Peaks p = limited_peaks(in, run.gains_for(in));
        EXPECT_LE(p.highest, 1.5 * 32767.0 / margin + 1.0);
        EXPECT_GT(p.highest, 1.4 * 32767.0);
        EXPECT_GE(p.lowest, -32767.0 / margin - 1.0);
        EXPECT_LT(p.lowest, -32000.0);
    }
}

// At N = 4096, L = 2048 the direct measure (R = 512) reaches frame
// N - N/32 - R - 1 = 3455 and the oversampled one (R = 512) N - L - 1 = 2047;
// the rest of the row repeats that gain.
TEST(OutputPeakLimiter, GainsBeyondTheMeasureRepeatTheLastMeasuredOne) {
    for (uint8_t oversample : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "oversample " << int(oversample));
        LimiterRun run(12);
        run.limiter.oversample = oversample;
        const std::vector<float> in = hot_programme(44100);
        run.gains_for(in);
        const PeakDetector& d =
            oversample ? *run.limiter.oversampled_detectors[0] : *run.limiter.sample_detectors[0];
        ASSERT_EQ(d.ring_length, 512);
        const int last = oversample ? 2047 : 3455;
        const float* row = run.limiter.limiter_gains;
        for (int i = last + 1; i < 4096; ++i) ASSERT_EQ(row[i], row[last]) << i;
        const bool varies = std::any_of(row, row + last, [&](float g) { return g != row[last]; });
        EXPECT_TRUE(varies);
    }
}

TEST(OutputPeakLimiter, StartOfBlockCorrectionCoversTheOvershootAlongTheFlattestLine) {
    const int b = 16;
    const float e = 4096.0f;
    const float h = 32768.0f / (32768.0f + e);
    std::vector<float> levels(4 * b, 1000.0f);
    // No overshoot: nothing changes.
    std::vector<float> gains(4 * b, 1.0f);
    OutputPeakLimiter::correct_block_start(gains.data(), levels.data(), b, 32768.0f, 32768.0f);
    for (float g : gains) EXPECT_EQ(g, 1.0f);
    // One overshoot at position 0: the first 2B gains take H, the rest stay.
    levels[0] = 32768.0f + e;
    OutputPeakLimiter::correct_block_start(gains.data(), levels.data(), b, 32768.0f, 32768.0f);
    for (int i = 0; i < 2 * b; ++i) EXPECT_NEAR(gains[i], h, 1e-6f) << i;
    for (int i = 2 * b; i < 4 * b; ++i) EXPECT_EQ(gains[i], 1.0f) << i;
    // One negative overshoot at 2B - 1: the factor falls from 1 - s along a
    // line until it meets H, holds H to 2B - 1, then climbs back by s.
    std::fill(gains.begin(), gains.end(), 1.0f);
    levels[0] = 1000.0f;
    levels[2 * b - 1] = -(32768.0f + e);
    OutputPeakLimiter::correct_block_start(gains.data(), levels.data(), b, 32768.0f, 32768.0f);
    const float s = e / (2 * b) / 32768.0f;
    for (int i = 0; i < 2 * b; ++i) EXPECT_NEAR(gains[i], std::max(h, 1.0f - (i + 1) * s), 1e-6f) << i;
    for (int i = 2 * b; i < 4 * b; ++i) EXPECT_NEAR(gains[i], std::min(1.0f, h + (i - 2 * b + 1) * s), 1e-6f) << i;
    EXPECT_EQ(gains[4 * b - 1], 1.0f);
}

// A block the stage cannot take leaves every gain at 1 instead of reading
// outside its rows.
TEST(OutputPeakLimiter, UnusableGeometryGivesGainsOfOne) {
    LimiterRun run(12);
    std::fill(run.rows.begin(), run.rows.end(), 90000.0f);
    run.context.length = 3000;  // more than N/2
    run.limiter.process(&run.context, nullptr, run.rows.data(), nullptr, 2, 0, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(run.limiter.limiter_gains[i], 1.0f);
}

namespace {

// The engine with the console defaults, its level riders off so that the
// programme reaches the limiter 12 dB over full scale, and the output
// limiter on.
std::vector<float> engine_output(int order, bool oversample, bool output_filter, const std::vector<float>& in) {
    EngineHarness h;
    h->apply_console_defaults();
    h->AgEnable = 0;
    h->MbEnable = 0;
    h->HaEnab = 1;
    h->GlobLate = order;
    h->OvEnab = oversample;
    h->BpEnable = output_filter;
    h->settings_changed = 1;
    return run_lined_up(h, in);
}

std::vector<float> full_scale_programme(long frames) {
    std::vector<float> x = music_programme(frames, [](long) { return 12000.0; });
    for (float& v : x) v = std::round(std::clamp(v, -32767.0f, 32767.0f));
    return x;
}

}  // namespace

// Through the whole chain, at every latency: the output synthesis applies
// the gains, and no output sample leaves full scale (less the margin).
TEST(OutputPeakLimiterInEngine, HoldsTheOutputWithinFullScaleAtEveryLatency) {
    const std::vector<float> programme = full_scale_programme(2 * 44100L);
    const std::vector<float> square = square_wave(2 * 44100L, 441.0, 1.0f);
    for (int order : {9, 10, 11, 12}) {
        for (const std::vector<float>* in : {&programme, &square}) {
            SCOPED_TRACE(testing::Message() << "order " << order << (in == &square ? ", square" : ", programme"));
            const std::vector<float> out = engine_output(order, false, false, *in);
            double peak = 0.0;
            for (size_t i = 2 * 4096; i < out.size(); ++i) peak = std::max(peak, std::fabs(double(out[i])));
            EXPECT_LE(peak, 32767.0 / margin + 1.0);
            EXPECT_GT(peak, 32000.0);
        }
    }
}

// With oversampled limiting behind the output low-pass, the peaks between
// the samples stay at full scale too, measured by an interpolator of the
// test's own.
TEST(OutputPeakLimiterInEngine, SlowOversamplingHoldsTheInterpolatedPeaksAtFullScale) {
    const std::vector<float> programme = full_scale_programme(2 * 44100L);
    const std::vector<float> square = square_wave(2 * 44100L, 441.0, 1.0f);
    for (int order : {9, 10, 11, 12}) {
        for (const std::vector<float>* in : {&programme, &square}) {
            SCOPED_TRACE(testing::Message() << "order " << order << (in == &square ? ", square" : ", programme"));
            const std::vector<float> out = engine_output(order, true, true, *in);
            const long frames = static_cast<long>(out.size() / 2);
            for (int c = 0; c < 2; ++c) {
                const double peak = interpolated_peak(out, c, 4096, frames - 4096);
                EXPECT_LE(peak, 32768.0);
                EXPECT_GT(peak, 32000.0);
            }
        }
    }
}
