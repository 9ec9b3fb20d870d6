// The FFT band compressor measured on its output: the static curve a steady
// tone settles on, the attack and release times of the gain computer, the
// loud-burst protection, the look-ahead, the output limiter, the channel
// linking and the detector's weighting.
#include "dynamics/fft_band_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dynamics/detector_weighting.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/planar_runner.h"
#include "support/extreme_curves.h"
#include "support/programme_signal.h"

namespace {

constexpr double tone_hz = 1000.0;
constexpr int kinds[] = {FftBandCompressor::singleband_kind, FftBandCompressor::post_agc_kind,
                         FftBandCompressor::band_kind};

// The post-AGC compressor's threshold is relative to the AGC target, which
// the chain copies into threshold_scale: here a target of 4000.
constexpr float agc_target = 4000.0f;

float threshold_of(const FftBandCompressor& c) { return c.threshold * c.threshold_scale; }

// The level the detector reads from a steady tone of peak `amplitude`: its
// peak with peak detection, its RMS with RMS detection.
double detected_level(const FftBandCompressor& c, double amplitude) {
    return c.detection_type == 1 ? amplitude / std::sqrt(2.0) : amplitude;
}

// Runs one compressor of `kind` over `in`: a band through a one-band
// multiband compressor (whose single mask passes everything) on one lane,
// which processes the left channel only.
struct KindRun {
    explicit KindRun(int kind) : kind(kind) {
        if (kind == FftBandCompressor::band_kind) {
            multiband = std::make_unique<FftMultiband>(lanes.lanes);
            multiband->mb_band_count = 1;
            compressor = multiband->mb_bands[0];
        } else {
            single = std::make_unique<FftBandCompressor>(bus.bus, kind);
            compressor = single.get();
        }
        if (kind == FftBandCompressor::post_agc_kind) compressor->threshold_scale = agc_target;
    }

    std::vector<float> run(const std::vector<float>& in) {
        PlanarRunner runner;
        return runner.run(in, [&](BlockContext* context, float* rows) {
            if (multiband)
                multiband->process(context, rows, 2);
            else
                compressor->process_single(context, rows, 2);
        });
    }

    int kind;
    TestBus bus;
    PlanLaneBuses lanes{1};
    std::unique_ptr<FftBandCompressor> single;
    std::unique_ptr<FftMultiband> multiband;
    FftBandCompressor* compressor = nullptr;
};

double level_db_at(const std::vector<float>& g, long i) { return db(g[static_cast<size_t>(i)]); }

}  // namespace

// A steady tone from 40 dB under to 6 dB over the threshold settles at the
// gain of the static curve, the knee included, for each kind's defaults
// (peak detection and feedback for the singleband compressor 2 and the
// bands, RMS detection without feedback for the post-AGC compressor): with
// feedback the curve is read at the level times the gain. Ratio 1 leaves
// every level alone.
TEST(FftBandCompressor, SteadyToneSettlesOnTheStaticCurve) {
    struct Level {
        double db;     // the detected level over the threshold
        bool unity;    // ratio 1
    };
    const Level levels[] = {{-40.0, false}, {-20.0, false}, {-8.0, false}, {-4.0, false},
                            {0.0, false},   {3.0, false},   {6.0, false},  {6.0, true}};
    for (int kind : kinds) {
        for (const Level& level : levels) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << level.db << " dB"
                                            << (level.unity ? ", ratio 1" : ""));
            KindRun r(kind);
            FftBandCompressor& c = *r.compressor;
            if (level.unity) c.ratio = 1.0f;
            const double t = threshold_of(c);
            // The tone whose detected level stands level.db from the threshold.
            const double crest = c.detection_type == 1 ? std::sqrt(2.0) : 1.0;
            const double amplitude = t * std::pow(10.0, level.db / 20.0) * crest;
            const std::vector<float> in = stereo_tones(seconds(1.0), {{tone_hz, static_cast<float>(amplitude)}});
            const double measured = db(tone_gain(in, r.run(in), tone_hz, seconds(0.5), seconds(0.3)));
            const double expected = settled_gain(detected_level(c, amplitude), t, c.ratio, c.knee_db, c.feedback);
            EXPECT_NEAR(measured, db(expected), 0.3);
            if (level.unity) {
                EXPECT_NEAR(measured, 0.0, 0.05);
            }
        }
    }
}

// With all of the gain fed back the curve's slope h becomes h / (1 + h):
// above the knee 10 dB more input gives 10 / (2 - 1/ratio) dB more output.
TEST(FftBandCompressor, FeedbackGivesTheDerivedRatio) {
    for (float ratio : {2.0f, 6.0f}) {
        SCOPED_TRACE(ratio);
        double out_db[2] = {};
        for (int step = 0; step < 2; ++step) {
            KindRun r(FftBandCompressor::singleband_kind);
            FftBandCompressor& c = *r.compressor;
            c.ratio = ratio;
            c.knee_db = 0.0f;
            c.threshold = 2000.0f;
            const float amplitude = 2000.0f * std::pow(10.0f, (12.0f + 10.0f * static_cast<float>(step)) / 20.0f);
            const std::vector<float> in = stereo_tones(seconds(1.5), {{tone_hz, amplitude}});
            out_db[step] = db(tone_at(r.run(in), 0, tone_hz, seconds(0.8), seconds(0.5)));
        }
        EXPECT_NEAR(out_db[1] - out_db[0], 10.0 / (2.0 - 1.0 / ratio), 0.3);
    }
}

// The gain computer alone on a level that steps up by 10 dB: the gain covers
// 86 % of its change (in dB) in the attack time of each kind's defaults.
// After the level falls below the threshold the gain rises at the stated
// release rate, 10 dB per release time (fixed-rate release), once the
// release hold after the last attack has run out.
TEST(FftBandCompressor, AttackAndReleaseTakeTheirStatedTimes) {
    for (int kind : kinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        TestBus bus;
        BlockRunner r(12);
        FftBandCompressor c(bus.bus, kind);
        c.feedback = 0.0f;
        c.knee_db = 0.0f;
        c.threshold = 10000.0f;
        c.threshold_scale = 1.0f;
        c.dynamic_release = 0.0f;
        const double h = 1.0 - 1.0 / c.ratio;
        const long step_up = seconds(0.5), step_down = seconds(1.0);
        const std::vector<float> g = gain_trajectory(c, r, seconds(2.0), [&](long t) {
            if (t < step_up) return 10000.0f;
            return t < step_down ? 10000.0f * std::sqrt(10.0f) : 1.0f;
        });
        EXPECT_FLOAT_EQ(g[step_up - 1], 1.0f);

        // Attack.
        const double change_db = -10.0 * h;
        EXPECT_NEAR(level_db_at(g, step_down - 1), change_db, 0.05);
        long i = step_up;
        while (i < step_down && level_db_at(g, i) > 0.86 * change_db) ++i;
        const double attack_ms = static_cast<double>(i - step_up) / 44.1;
        EXPECT_NEAR(attack_ms, c.attack_ms, 0.15 * c.attack_ms);

        // Release: the time from 80 % to 30 % of the way down.
        long a = step_down, b;
        while (level_db_at(g, a) < 0.8 * change_db) ++a;
        for (b = a; level_db_at(g, b) < 0.3 * change_db; ++b) {}
        const double db_per_second = (level_db_at(g, b) - level_db_at(g, a)) / (static_cast<double>(b - a) / 44100.0);
        const double stated = 10.0 / (c.release_ms / 1000.0);
        EXPECT_NEAR(db_per_second, stated, 0.15 * stated);
        EXPECT_NEAR(level_db_at(g, seconds(2.0) - 1), 0.0, 0.01);
    }
}

// The release hold: after an attack the release opens linearly over the
// hold time, so the gain arrives half the hold time later than without a
// hold. The aggressiveness divides the release and the hold times.
TEST(FftBandCompressor, ReleaseHoldAndAggressiveness) {
    // Seconds from the level's fall until the gain is back within 3 dB of 1.
    auto recovery = [](float hold_ms, float aggressiveness) {
        TestBus bus;
        BlockRunner r(12);
        FftBandCompressor c(bus.bus, FftBandCompressor::post_agc_kind);
        c.threshold = 1000.0f;
        c.knee_db = 0.0f;
        c.dynamic_release = 0.0f;
        c.release_hold_ms = hold_ms;
        c.aggressiveness[0] = aggressiveness;
        const long fall = seconds(0.5);
        const std::vector<float> g =
            gain_trajectory(c, r, seconds(1.5), [&](long t) { return t < fall ? 1000.0f * 31.6f : 1.0f; });
        long i = fall;
        while (i < seconds(1.5) - 1 && db(g[i]) < -3.0) ++i;
        return static_cast<double>(i - fall) / 44100.0;
    };
    const double plain = recovery(0.0f, 1.0f);
    EXPECT_NEAR(recovery(100.0f, 1.0f) - plain, 0.05, 0.15 * 0.05);
    // Twice as aggressive: half the release time, and half the hold.
    EXPECT_NEAR(recovery(0.0f, 2.0f), plain / 2.0, 0.15 * plain / 2.0);
    EXPECT_NEAR(recovery(100.0f, 2.0f) - recovery(0.0f, 2.0f), 0.025, 0.15 * 0.025);
}

// Blocks that do not overlap (quality 0: no shared frames) carry the
// follower on from each block's end, so the gain still settles, even with
// an attack (100 ms) much longer than a block (23 ms).
TEST(FftBandCompressor, BlocksWithoutOverlapCarryTheGainOn) {
    TestBus bus;
    BlockRunner r(10, 0.0f);
    ASSERT_EQ(r.context.length, 0);
    FftBandCompressor c(bus.bus, FftBandCompressor::post_agc_kind);
    c.threshold = 1000.0f;
    c.knee_db = 0.0f;
    c.attack_ms = 100.0f;
    const std::vector<float> g = gain_trajectory(c, r, seconds(0.5), [](long) { return 10000.0f; });
    EXPECT_NEAR(db(g[seconds(0.5) - 1]), -20.0 / 3.0 * 2.0, 0.05);
}

// The dynamic release: at 0.98 and above (with no pull) the release runs the
// simplified rule of a full dynamic release, so 0.985 and 1.0 give the same
// gains; 0.97 mixes in the fixed rate and does not.
TEST(FftBandCompressor, DynamicReleaseFromTheSimplifiedRuleUp) {
    auto gains = [](float dynamic_release) {
        TestBus bus;
        BlockRunner r(11);
        FftBandCompressor c(bus.bus, FftBandCompressor::singleband_kind);
        c.dynamic_release = dynamic_release;
        return gain_trajectory(c, r, seconds(1.5), [](long t) { return (t / 8000) % 2 ? 40000.0f : 3000.0f; });
    };
    const std::vector<float> full = gains(1.0f);
    EXPECT_EQ(gains(0.985f), full);
    EXPECT_NE(gains(0.97f), full);
}

// The look-ahead lets the gain fall ahead of the level: with 2 ms each
// sample takes the gain the follower reaches 88 samples later (2 ms x
// 44.1 + 0.5, truncated).
TEST(FftBandCompressor, LookAheadMovesTheAttackEarlier) {
    auto gains = [](float lookahead_ms) {
        TestBus bus;
        BlockRunner r(12);
        FftBandCompressor c(bus.bus, FftBandCompressor::singleband_kind);
        c.lookahead_ms = lookahead_ms;
        return gain_trajectory(c, r, seconds(0.5), [](long t) { return t < 5000 ? 1000.0f : 60000.0f; });
    };
    const std::vector<float> plain = gains(0.0f), ahead = gains(2.0f);
    for (long i = 5000 - 88; i < 5000 + 200; ++i) ASSERT_EQ(ahead[i], plain[i + 88]) << i;
    EXPECT_LT(ahead[5000 - 44], 0.9f);
    EXPECT_EQ(plain[5000 - 1], 1.0f);
}

// Loud-burst protection: a burst far above a settled level (the fast
// follower falls more than the minimum drop of 12 dB below where it stood
// one hop earlier) blends in the fast follower at the level difference
// (here 1.25 times its gain), so with a slow attack (20 ms) the gain is far
// deeper during the burst's first millisecond. Before the burst, and without
// protection, the blended meter equals the gain meter.
TEST(FftBandCompressor, LoudBurstProtectionCatchesSuddenBursts) {
    auto gains = [](bool protect, float* blended_minus_gain) {
        TestBus bus;
        BlockRunner r(12);
        FftBandCompressor c(bus.bus, FftBandCompressor::singleband_kind);
        c.burst_protect = protect;
        c.burst_level_diff = 1.25f;
        c.attack_ms = 20.0f;
        c.feedback = 0.0f;
        float largest = 0.0f;
        std::vector<float> g = gain_trajectory(c, r, seconds(1.2), [&](long t) {
            largest = std::max(largest, std::fabs(c.blended_gain_at_hop[0] - c.gain_at_hop[0]));
            return t >= seconds(1.0) && t < seconds(1.05) ? 16384.0f * 60.0f : 16384.0f;
        });
        *blended_minus_gain = largest;
        return g;
    };
    float off_difference = 0.0f, on_difference = 0.0f;
    const std::vector<float> off = gains(false, &off_difference), on = gains(true, &on_difference);
    EXPECT_EQ(off_difference, 0.0f);
    const long burst = seconds(1.0);
    EXPECT_EQ(on[burst - 3000], off[burst - 3000]);
    EXPECT_LT(db(on[burst + 44]), db(off[burst + 44]) - 6.0);
}

// The output limiter holds the output's peaks at the limit level, whatever
// the curve asks for (ratio 1 here), and reports its deepest factor.
TEST(FftBandCompressor, OutputLimiterHoldsTheLimitLevel) {
    KindRun r(FftBandCompressor::singleband_kind);
    FftBandCompressor& c = *r.compressor;
    c.ratio = 1.0f;
    c.limit_level = 8000.0f;
    const std::vector<float> in = stereo_tones(seconds(1.5), {{tone_hz, 16000.0f}});
    const std::vector<float> out = r.run(in);
    EXPECT_NEAR(db(stereo_peak(out, seconds(1.0), seconds(1.3)) / 8000.0), 0.0, 0.2);
    EXPECT_NEAR(c.limiter_min[0], 0.5f, 0.02f);
}

// Channel separation 0 gives both channels the louder one's level, so a
// quiet right channel follows the compressed left; separation 1 keeps them
// apart.
TEST(FftBandCompressor, ChannelSeparationLinksTheLevels) {
    for (float separation : {0.0f, 1.0f}) {
        SCOPED_TRACE(separation);
        KindRun r(FftBandCompressor::singleband_kind);
        FftBandCompressor& c = *r.compressor;
        c.band_separation = separation;
        const std::vector<float> in = stereo_tones(seconds(2.0), {{tone_hz, 16384.0f * 4.0f}}, {{tone_hz, 500.0f}});
        const std::vector<float> out = r.run(in);
        const long from = seconds(1.2), span = 22050;
        const double left = db(tone_at(out, 0, tone_hz, from, span) / tone_at(in, 0, tone_hz, from, span));
        const double right = db(tone_at(out, 1, tone_hz, from, span) / tone_at(in, 1, tone_hz, from, span));
        EXPECT_LT(left, -3.0);
        EXPECT_NEAR(right, separation == 0.0f ? left : 0.0, 0.1);
    }
}

// Silence: levels of 0 leave the gain at 1, and every block puts one count
// per channel into the histogram's top bin (a gain of 1 lands there).
TEST(FftBandCompressor, SilenceKeepsUnityGainAndCountsTheHistogram) {
    KindRun r(FftBandCompressor::singleband_kind);
    FftBandCompressor& c = *r.compressor;
    const std::vector<float> in(2 * seconds(1.0), 0.0f);
    const std::vector<float> out = r.run(in);
    EXPECT_EQ(max_difference(in, out), 0.0);
    const uint64_t blocks = c.gain_histogram[0][128];
    EXPECT_GT(blocks, 10u);
    EXPECT_EQ(c.gain_histogram[0][127], blocks);
    EXPECT_EQ(c.gain_histogram[1][127], blocks);
    EXPECT_EQ(c.gain_at_hop[0], 1.0f);
}

// Settings far outside their limits (a threshold at or below 0, no knee or a
// negative one, ratios below 1, zero times, a look-ahead beyond the block,
// zero gate, drop and speedup) keep the output finite.
TEST(FftBandCompressor, OutOfRangeSettingsKeepTheOutputFinite) {
    const std::vector<float> in =
        music_programme(seconds(1.0), [](long) { return 8000.0; });
    const std::vector<std::function<void(FftBandCompressor&)>> settings = {
        [](FftBandCompressor& c) { c.threshold = 0.0f; },
        [](FftBandCompressor& c) { c.threshold = -5.0f; },
        [](FftBandCompressor& c) { c.threshold_scale = 0.0f; c.feedback = 0.0f; },
        [](FftBandCompressor& c) { c.knee_db = -12.0f; },
        [](FftBandCompressor& c) { c.ratio = 0.25f; c.density = 0.0f; },
        [](FftBandCompressor& c) { c.attack_ms = 0.0f; c.release_ms = 0.0f; c.release_hold_ms = 0.0f; },
        [](FftBandCompressor& c) { c.lookahead_ms = 1e9f; c.limit_level = 0.0f; },
        [](FftBandCompressor& c) {
            c.burst_protect = 1;
            c.burst_min_drop = 0.0f;
            c.burst_release_speedup = 0.0f;
            c.band_gate = 0.0f;
            c.aggressiveness[0] = 0.0f;
            c.aggressiveness[1] = 0.0f;
        },
        [](FftBandCompressor& c) { c.head_flag = c.bass_flag = c.peq_flag = 1; c.peq_curve.values[100] = 200.0f; },
    };
    for (size_t k = 0; k < settings.size(); ++k) {
        SCOPED_TRACE(k);
        KindRun r(FftBandCompressor::singleband_kind);
        settings[k](*r.compressor);
        ++r.compressor->peq_curve.change_counter;
        for (float x : r.run(in)) ASSERT_TRUE(std::isfinite(x));
    }
}

// The detector weighting against the loudness weighting of ITU-R BS.1770,
// written here from the standard's two filters at 48 kHz: the bass lines
// follow its high-pass and the head lines its shelf within about a decibel.
TEST(FftBandCompressor, DetectorWeightingFollowsTheLoudnessWeighting) {
    auto response = [](const double b[3], const double a[3], double hz) {
        const double w = 2 * M_PI * hz / 48000.0;
        auto eval = [w](const double c[3]) {
            const double re = c[0] + c[1] * std::cos(w) + c[2] * std::cos(2 * w);
            const double im = -c[1] * std::sin(w) - c[2] * std::sin(2 * w);
            return std::hypot(re, im);
        };
        return eval(b) / eval(a);
    };
    const double shelf_b[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    const double shelf_a[3] = {1.0, -1.69065929318241, 0.73248077421585};
    const double highpass_b[3] = {1.0, -2.0, 1.0};
    const double highpass_a[3] = {1.0, -1.99004745483398, 0.99007225036621};
    // The shelf is normalised to 0 dB at low frequencies, as the lines are.
    const double shelf_floor = response(shelf_b, shelf_a, 100.0);

    DetectorWeighting bass, head;
    bass.update(48000.0f, 4096, 1, 0, 0, nullptr);
    head.update(48000.0f, 4096, 0, 1, 0, nullptr);
    const double bin_hz = 48000.0 / 4096.0;
    for (double hz : {15.0, 25.0, 40.0, 60.0, 100.0, 200.0, 500.0}) {
        SCOPED_TRACE(hz);
        const int bin = static_cast<int>(std::lround(hz / bin_hz));
        EXPECT_NEAR(db(bass.weights[bin]), db(response(highpass_b, highpass_a, bin * bin_hz)), 1.0);
    }
    for (double hz : {300.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
        SCOPED_TRACE(hz);
        const int bin = static_cast<int>(std::lround(hz / bin_hz));
        EXPECT_NEAR(db(head.weights[bin]), db(response(shelf_b, shelf_a, bin * bin_hz) / shelf_floor), 1.25);
    }
}

// The PEQ curve reaches the detector limited to 2 dB per bin: a 20 dB step
// in the curve spreads over 10 bins below it. The step lies between the
// curve points of bins 20 and 21, where the bins are further apart than the
// points.
TEST(FftBandCompressor, PeqCurveIsSlopeLimited) {
    auto curve_position = [](int bin) { return std::log(bin * 44100.0 / 4096.0 / 10.0) / std::log(2400.0) * 256.0; };
    const int first = static_cast<int>(std::floor(curve_position(20))) + 2;
    ASSERT_LE(first, curve_position(21));
    CurveRecord curve;
    for (int i = first; i < CurveRecord::points; ++i) curve.values[i] = 20.0f;
    DetectorWeighting w;
    w.update(44100.0f, 4096, 0, 0, 1, &curve);
    EXPECT_NEAR(db(w.weights[21]), 20.0, 1e-4);
    for (int k = 1; k <= 10; ++k) EXPECT_NEAR(db(w.weights[21 - k]), 20.0 - 2.0 * k, 1e-4) << k;
    for (int bin = 0; bin <= 10; ++bin) EXPECT_NEAR(db(w.weights[bin]), 0.0, 1e-4) << bin;
}

// Curve points far beyond their limits weigh the detector as +-120 dB in
// their own band only (its middle reaches it at 4096 points); every weight stays finite.
TEST(FftBandCompressor, PeqCurvesFarBeyondTheLimitsActInTheirOwnBand) {
    for (int n : {512, 4096}) {
        for (const test_curves::ExtremeCurve& c : test_curves::extreme_curves()) {
            CurveRecord curve;
            test_curves::fill(curve, c.value_at_point);
            DetectorWeighting w;
            w.update(44100.0f, n, 0, 0, 1, &curve);
            auto bin = [&](double hz) { return static_cast<int>(std::lround(hz * n / 44100.0)); };
            for (int i = 0; i <= n / 2; ++i) ASSERT_TRUE(std::isfinite(w.weights[i])) << c.name << " " << i;
            if (n == 4096) {
                EXPECT_NEAR(db(w.weights[bin(c.band_hz)]), c.band_db, 1e-3) << c.name;
            }
            for (double hz : c.far_hz) EXPECT_NEAR(w.weights[bin(hz)], 1.0f, 1e-5f) << c.name << " " << n << " " << hz;
        }
    }
}
