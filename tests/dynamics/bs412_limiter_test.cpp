#include "dynamics/bs412_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dynamics/band_stage_fixture.h"
#include "dynamics/block_runner.h"
#include "dynamics/rms_agc.h"
#include "support/programme_signal.h"

namespace {

// ITU-R BS.412: the reference is a sine deviating the carrier by 19 kHz where
// 75 kHz is full scale (32768): an RMS of 32768 x 19 / 75 / sqrt 2.
constexpr double reference_rms = 32768.0 * 19.0 / 75.0 / 1.4142135623730951;

// The multiplex power of one frame as the standard's stereo multiplex
// carries it: the sum signal and the difference signal on its subcarrier
// (at half its amplitude in each sideband pair, hence 1/sqrt 2).
double mpx_power(double l, double r) {
    const double m = std::fabs(l + r) / 2.0;
    const double s = std::fabs(l - r) / 2.0 * 0.7071067811865476;
    return m * m + s * s;
}

// The largest 60-second mean multiplex power of the output over the windows
// that start at `first` seconds or later, in steps of one second.
double worst_minute_power(const std::vector<float>& out, long first) {
    const long rate = 44100, minute = 60 * rate;
    const long frames = static_cast<long>(out.size() / 2);
    std::vector<double> per_second;
    for (long s = 0; (s + 1) * rate <= frames; ++s) {
        double sum = 0.0;
        for (long i = s * rate; i < (s + 1) * rate; ++i) sum += mpx_power(out[2 * i], out[2 * i + 1]);
        per_second.push_back(sum);
    }
    double worst = 0.0;
    for (long s = first; s + 60 <= static_cast<long>(per_second.size()); ++s) {
        double sum = 0.0;
        for (long k = s; k < s + 60; ++k) sum += per_second[k];
        worst = std::max(worst, sum / static_cast<double>(minute));
    }
    return worst;
}

std::vector<float> loud_programme(long seconds) {
    std::vector<float> x = music_programme(seconds * 44100, [](long s) { return s % 20 < 10 ? 9000.0 : 5000.0; });
    for (float& v : x) v = std::round(std::clamp(v, -32768.0f, 32767.0f));
    return x;
}

}  // namespace

// Loud programme through the console defaults with the post amplifier at
// +6 dB and the BS.412 limiter at its 0 dB target: every minute after the
// first (which the limiter counts as silence) stays within the reference
// power. Without the limiter the same programme is far above it.
TEST(Bs412LimiterInEngine, SlowKeepsEveryMinuteWithinTheReferencePower) {
    const double reference_power = reference_rms * reference_rms;
    {
        EngineHarness h;
        h->apply_console_defaults();
        h->MainPosA = 2.0f;
        h->B412On = 1;
        h->bs412_limiter->B412Tar = 0.0f;
        h->settings_changed = 1;
        const std::vector<float> out = run_lined_up(h, loud_programme(135));
        const double worst = worst_minute_power(out, 60);
        EXPECT_LE(worst, reference_power);
        EXPECT_GT(worst, 0.8 * reference_power);  // and it does not hold the level far below
        const double db_over = 10.0 * std::log10(worst / reference_power);
        RecordProperty("limited_worst_minute_db", std::to_string(db_over));
        std::printf("BS.412 on: worst minute %.2f dB against the reference\n", db_over);
    }
    {
        EngineHarness h;
        h->apply_console_defaults();
        h->MainPosA = 2.0f;
        h->settings_changed = 1;
        const std::vector<float> out = run_lined_up(h, loud_programme(62));
        const double worst = worst_minute_power(out, 0);
        EXPECT_GT(worst, 2.0 * reference_power);
        const double db_over = 10.0 * std::log10(worst / reference_power);
        RecordProperty("plain_worst_minute_db", std::to_string(db_over));
        std::printf("BS.412 off: worst minute %.2f dB against the reference\n", db_over);
    }
}

namespace {

// The power control on blocks of a geometry, in the chain's loop: the meter
// measures each block's output (its level times the gain the control
// applied) while the next block is assembled.
struct ControlFixture {
    explicit ControlFixture(int order) : runner(order) { meter.meter_rate = 44100.0f; }

    // One block at `level` on both channels (in phase: all mid), as the chain
    // hands it (times the analysis window). Returns the gain applied.
    float step(float level) {
        const BlockContext& c = runner.context;
        const int n = c.frames;
        for (int i = 0; i < n - c.length; ++i) meter.add_stereo_sample(output, output);
        block.assign(2 * n, 0.0f);
        for (int i = 0; i < n; ++i) block[2 * i] = block[2 * i + 1] = level * runner.masks.analysis_frames[i];
        control.run(c, block.data(), meter, reference, 0.15f, false);
        output = level * control.applied_gain;
        return control.applied_gain;
    }

    BlockRunner runner;
    MpxPowerMeter meter;
    Bs412PowerControl control;
    std::vector<float> block;
    float output = 0.0f;  // the level the last block left the chain at
    float reference = 5869.854f;
};

}  // namespace

// A constant level at the reference fills the minute's power to the
// reference: the ratio reaches 1 after 60 seconds.
TEST(Bs412PowerControl, RatioReachesOneAfterAMinuteAtTheReference) {
    ControlFixture f(12);
    f.step(0.0f);
    for (long i = 0; i < 61L * 44100; ++i) f.meter.add_stereo_sample(f.reference, f.reference);
    f.step(0.0f);
    // The meter keeps whole levels (5869 of 5869.854), and the step itself
    // adds one silent hop.
    EXPECT_NEAR(f.control.mpx_rms_ratio, 1.0, 0.001);
}

// Against a loud minute the ceiling of the slow gain falls, but by no more
// than 1 - 0.0003 per block; the slow gain never rises above the ceiling or
// above 1; the fast gain holds the minute's power at the reference.
TEST(Bs412PowerControl, CeilingFallsGraduallyAndBoundsTheControlGain) {
    ControlFixture f(12);
    float ceiling = f.control.gain_ceiling;
    double power = 0.0;
    long frames = 0;
    const int blocks = static_cast<int>(150.0 * 44100.0 / 2048.0);
    for (int b = 0; b < blocks; ++b) {
        f.step(2.0f * f.reference);
        EXPECT_GE(f.control.gain_ceiling, ceiling * 0.9997f * 0.99999f) << b;
        EXPECT_LE(f.control.control_gain, std::min(f.control.gain_ceiling, 1.0f)) << b;
        ceiling = f.control.gain_ceiling;
        if (b * 2048.0 > 90.0 * 44100.0) {
            power += 2048.0 * f.output * f.output;
            frames += 2048;
        }
    }
    EXPECT_LT(ceiling, 1.0f);
    const double ratio = power / static_cast<double>(frames) / (f.reference * f.reference);
    EXPECT_LE(ratio, 1.001);
    EXPECT_GT(ratio, 0.9);
}

// Blocks per minute follow the hop; when the latency changes the block ring
// is made again with its position back at the start.
TEST(Bs412PowerControl, ANewBlockRingStartsAtItsBeginning) {
    ControlFixture f(12);
    for (int b = 0; b < 700; ++b) f.step(1000.0f);
    EXPECT_EQ(f.control.block_ring_length, 1291);
    EXPECT_EQ(f.control.block_ring_index, 700);
    BlockRunner shorter(10);
    f.runner.context = shorter.context;
    f.runner.context.windows = &shorter.masks;
    f.step(1000.0f);
    EXPECT_EQ(f.control.block_ring_length, static_cast<int>(44100.0f * 60.0f / 512.0f));
    EXPECT_EQ(f.control.block_ring_index, 1);
}

namespace {

// The fast gain's follower, written apart from the stage: per block it may
// rise by the factor (1.0005 - 0.0003 s^2)^G, and its speed term s grows by
// G x 0.00125 plus 16 times the rise, up to 1 (the steadier the gain, the
// slower it rises). G is (N - 1024) / 2048 for blocks of N frames, 0.5 at
// 2048 and 1.5 at 4096; shorter blocks, where that would stop the gain or
// turn it round, take their new frames / 2048 instead. Returns the follower
// after `blocks` blocks from `gain` with s = 0, nothing bounding it.
double follower_after(double g_per_block, double gain, long blocks) {
    double speed = 0.0;
    for (long b = 0; b < blocks; ++b) {
        const double risen = gain * std::pow(1.0005 - 0.0003 * speed * speed, g_per_block);
        speed = std::clamp(speed + g_per_block * 0.00125 + 16.0 * (risen - gain), 0.0, 1.0);
        gain = risen;
    }
    return gain;
}

}  // namespace

// After a drop the fast gain recovers as the follower above: at 2048 and
// 4096 frames by (N - 1024) / 2048 factors per block, so at 4096 frames one
// and a half times as fast in time as at 2048; at 512 and 1024 frames at the
// speed in time of 2048 frames.
TEST(Bs412PowerControl, FastGainRecoversByItsFactorsPerBlock) {
    struct Case {
        int order;
        double factors_per_block;
    };
    for (const Case c : {Case{9, 256.0 / 2048.0}, Case{10, 512.0 / 2048.0}, Case{11, 0.5}, Case{12, 1.5}}) {
        SCOPED_TRACE(c.order);
        ControlFixture f(c.order);
        f.step(500.0f);  // the first step starts the bookkeeping afresh
        f.control.release_gain = 0.9f;
        const int hop = f.runner.hop();
        float gain = 0.0f;
        long blocks = 0;
        for (long t = 0; t < 4L * 44100; t += hop, ++blocks) gain = f.step(500.0f);
        EXPECT_NEAR(gain, follower_after(c.factors_per_block, 0.9, blocks), 1e-4);
        EXPECT_GT(gain, 0.92f);
    }
}

// The block's multiplex power as the standard's stereo multiplex carries it
// (the test's own form above): the difference signal counts half in power,
// so a block with L = -R has half the power of one with L = R.
TEST(Bs412PowerControl, BlockPowerWeighsTheDifferenceAtHalfThePower) {
    struct Case {
        const char* name;
        float left, right;
    };
    BlockRunner runner(12);
    const BlockContext& c = runner.context;
    const float* w = runner.masks.soft_inverse_frames;
    auto block_power = [&](float left, float right) {
        std::vector<float> block(2 * c.frames);
        for (int i = 0; i < c.frames; ++i) {
            block[2 * i] = left * runner.masks.analysis_frames[i];
            block[2 * i + 1] = right * runner.masks.analysis_frames[i];
        }
        return Bs412PowerControl::block_power(c, block.data());
    };
    for (const Case k : {Case{"in phase", 6000.0f, 6000.0f}, Case{"anti-phase", 6000.0f, -6000.0f},
                         Case{"left only", 6000.0f, 0.0f}}) {
        SCOPED_TRACE(k.name);
        double expected = 0.0;
        for (int i = 0; i < c.frames; ++i) {
            const double a = runner.masks.analysis_frames[i] * w[i];
            expected += mpx_power(k.left * a, k.right * a);
        }
        EXPECT_NEAR(block_power(k.left, k.right), expected, expected * 1e-5);
    }
    EXPECT_NEAR(block_power(6000.0f, -6000.0f) / block_power(6000.0f, 6000.0f), 0.5, 1e-5);
}

// Without a meter rate the control cannot measure: it leaves the block and
// its state alone instead of dividing by zero.
TEST(Bs412PowerControl, NoMeterRateChangesNothing) {
    ControlFixture f(12);
    f.meter.meter_rate = -1.0f;
    f.step(9000.0f);
    EXPECT_EQ(f.control.applied_gain, 1.0f);
    EXPECT_EQ(f.control.block_ring_length, -1);
    for (float v : f.block) ASSERT_TRUE(std::isfinite(v));
}

namespace {

struct LimiterFixture {
    LimiterFixture() : runner(12), limiter(runner.bus.bus, runner.bus.shared.data()) {
        limiter.set_fm_levels(false, false, 0.0f, false, 0.0f, 1.0f, false);
    }
    std::vector<float> run(const std::vector<float>& in) {
        return runner.run(in, [this](float* block) {
            limiter.process(&runner.context, runner.work.floats, block, nullptr, nullptr);
            return block;
        });
    }
    BlockRunner runner;
    Bs412Limiter limiter;
};

}  // namespace

// The de-basser mixes by the ratio of the two limiters' gains: with pumping
// 0 only the bass part is scaled, so a block without bass passes it
// unchanged; with pumping 1 the whole block is scaled.
TEST(Bs412Limiter, DeBasserScalesTheBassOrTheWholeBlock) {
    for (float pumping : {0.0f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "pumping " << pumping);
        LimiterFixture f;
        f.limiter.B412DeBP = pumping;
        BlockContext& c = f.runner.context;
        const int n = c.frames;
        // Blocks of a loud 60 Hz tone and a 1 kHz tone: the de-basser limits
        // the plain block harder than the block without its bass.
        std::vector<float> in = stereo_tones(n, {{60.0, 30000.0f}, {1000.0, 20000.0f}});
        double r = 1.0;
        for (int b = 0; b < 40; ++b) {
            f.runner.pool.empty();
            float* x = f.runner.pool.claim("incoming");
            for (int i = 0; i < 2 * n; ++i) x[i] = in[i] * f.runner.masks.analysis_window[i];
            r = f.limiter.debass(c, f.runner.work.floats, x, 4000);
        }
        EXPECT_LT(r, 0.9);

        // A block without bass, after those: pumping 0 leaves it as it is,
        // pumping 1 scales it by the (here lower) ratio of the gains.
        const std::vector<float> highs = stereo_tones(n, {{1000.0, 20000.0f}});
        f.runner.pool.empty();
        float* x = f.runner.pool.claim("incoming");
        for (int i = 0; i < 2 * n; ++i) x[i] = highs[i] * f.runner.masks.analysis_window[i];
        std::vector<float> before(x, x + 2 * n);
        f.limiter.debass(c, f.runner.work.floats, x, 4000);
        double worst = 0.0, lowest = 1.0;
        for (int i = 0; i < 2 * n; ++i) {
            worst = std::max(worst, std::fabs(double(x[i]) - before[i]));
            if (std::fabs(before[i]) > 1000.0f) lowest = std::min(lowest, double(x[i]) / before[i]);
        }
        if (pumping == 0.0f) {
            EXPECT_LT(worst, 30.0);
        } else {
            EXPECT_LT(lowest, 0.9);
            EXPECT_GT(lowest, 0.0);
        }
    }
}

TEST(Bs412Limiter, VolumeFactorFollowsTheControlGainAndTheMinutesRatio) {
    LimiterFixture f;
    f.limiter.control_gain = 0.9f;
    f.limiter.mpx_rms_ratio = 0.5f;
    f.limiter.B412Dow = 3.0f;
    EXPECT_NEAR(f.limiter.volume_factor(), std::pow(0.9, 6.0), 1e-6);
    f.limiter.mpx_rms_ratio = 1.0f;  // 0.02 less once the minute reaches 1.0
    EXPECT_NEAR(f.limiter.volume_factor(), std::pow(0.9, 6.0) - 0.02, 1e-6);
    f.limiter.control_gain = 0.0f;
    EXPECT_NEAR(f.limiter.volume_factor(), 0.0001, 1e-9);
}

// The history: one entry per quarter second of audio (11025 frames at
// 44100 Hz, the remainder carried); entries never written read -1.
TEST(Bs412Limiter, HistoryKeepsAnEntryPerQuarterSecond) {
    LimiterFixture f;
    const std::vector<float> in = stereo_tones(20 * 2048, {{200.0, 3000.0f}});
    f.run(in);
    const Bs412History& h = f.limiter.history;
    ASSERT_TRUE(h.ready());
    // The runner's blocks bring 2048 new frames each: 20 blocks.
    EXPECT_EQ(h.index, (20 * 2048) / 11025);
    EXPECT_EQ(h.value(Bs412History::volume_min, h.index + 1), Bs412History::no_data);
    EXPECT_NE(h.value(Bs412History::debasser_min, h.index), Bs412History::no_data);
    EXPECT_GE(h.value(Bs412History::mpx_ratio_max, h.index), 1e-11f);
    EXPECT_EQ(f.limiter.graph_updated[0], 1);
    EXPECT_EQ(f.limiter.graph_updated[1], 1);
}

TEST(Bs412Limiter, InputAmplificationZeroSilencesTheBlock) {
    LimiterFixture f;
    f.limiter.B412Amp = 0.0f;
    const std::vector<float> out = f.run(stereo_tones(10 * 2048, {{200.0, 20000.0f}}));
    for (float v : out) ASSERT_EQ(v, 0.0f);
}
