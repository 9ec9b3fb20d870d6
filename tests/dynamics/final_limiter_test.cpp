#include "dynamics/final_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <functional>
#include <vector>

#include "dynamics/block_runner.h"
#include "filters/fft_crossover_stage.h"
#include "stage/scratch_pool.h"

namespace {

using std::numbers::pi;

// The final limiter on a block runner: interleaved blocks of N frames, the
// stage's result laid back together.
struct LimiterFixture {
    explicit LimiterFixture(int order, float quality = 1.0f)
        : runner(order, quality), limiter(runner.bus.bus, runner.bus.shared.data()) {
        limiter.FiLiEnab = 1;
    }

    std::vector<float> run(const std::vector<float>& in) {
        return runner.run(in, [this](float* block) {
            float* b = block;
            limiter.process(&runner.context, runner.work.floats, &b);
            return b;
        });
    }

    BlockRunner runner;
    FinalLimiter limiter;
};

// The fundamental of a sine of amplitude 1 after `shape`, as an amplitude:
// 2/T times the integral of shape(sin t) sin t over a period.
double fundamental(const std::function<double(double)>& shape) {
    const int steps = 200000;
    double s = 0.0;
    for (int k = 0; k < steps; ++k) {
        const double t = 2.0 * pi * (k + 0.5) / steps;
        s += shape(std::sin(t)) * std::sin(t);
    }
    return 2.0 * s / steps;
}

// A sine of amplitude a clipped at c keeps this much of its fundamental.
double clipped_fundamental(double a, double c) {
    return fundamental([&](double v) { return std::clamp(a * v, -c, c); });
}

double tone_out(const std::vector<float>& out, double hz) { return tone_at(out, 0, hz, 2 * 8192, 4 * 8192); }

}  // namespace

// Beyond full scale the limiter mirrors a sample back below it.
double folded(double x) { return x > 32767.0 ? 65535.0 - x : x < -32767.0 ? -65535.0 - x : x; }

// A loud tone in each band comes out as the fundamental of that tone clipped
// at the band's level (the spectral guards take the clipping products away),
// folded back where that fundamental stands above full scale: the bass at
// 24000, the mid band at 32000, the very high band at 22000 where the
// sample itself passes 20000 (near the block's ends, where the window keeps
// the sample lower, the level rises towards 28000: the tone is measured where
// one block's window is flat). The same tones at a moderate level pass
// unchanged.
TEST(FinalLimiter, EachBandIsClippedAtItsLevel) {
    struct Case {
        const char* band;
        double hz;
        double clip;
    };
    const Case cases[] = {{"bass", 60.0, 24000.0}, {"mid", 1000.0, 32000.0}, {"very high", 8000.0, 22000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        for (double amplitude : {40000.0, 18000.0}) {
            LimiterFixture f(12, 0.2f);
            const std::vector<float> in = stereo_tones(8 * 4096, {{c.hz, static_cast<float>(amplitude)}});
            const std::vector<float> out = f.run(in);
            double expected = amplitude;
            if (amplitude > c.clip) {
                const double first = clipped_fundamental(amplitude, c.clip);
                expected = fundamental([&](double v) { return folded(first * v); });
            }
            // Block 4 (the hop is 3688 frames at this quality) is flat from
            // frame 4 x 3688 on; 2205 frames hold whole periods of each tone.
            EXPECT_NEAR(tone_at(out, 0, c.hz, 4 * 3688 + 500, 2205), expected, 0.015 * expected) << amplitude;
        }
    }
}

// A mid-band tone at 80000 is clipped at 32000; its fundamental (then about
// 39600) stands above full scale, so the fold-back mirrors its tops below
// 32767, and the second guard keeps the fundamental of that.
TEST(FinalLimiter, OvershootsBeyondFullScaleAreFoldedBack) {
    const double a = 80000.0;
    const double first = clipped_fundamental(a, 32000.0);
    ASSERT_GT(first, 32767.0);
    const double expected = fundamental([&](double v) { return folded(first * v); });
    LimiterFixture f(12);
    const std::vector<float> out = f.run(stereo_tones(8 * 8192, {{1000.0, static_cast<float>(a)}}));
    EXPECT_NEAR(tone_out(out, 1000.0), expected, 0.01 * expected);
}

TEST(FinalLimiter, FoldBackMirrorsAboutFullScaleTimesTheWindow) {
    const float window[8] = {1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.25f, 0.25f};
    float block[8] = {33000.0f, -33000.0f, 17000.0f, -16000.0f, 32767.0f, -30000.0f, 8200.0f, -9000.0f};
    FinalLimiter::fold_back(block, window, 4);
    const float expected[8] = {32535.0f, -32535.0f, 65535.0f * 0.5f - 17000.0f, -16000.0f, 32767.0f, -30000.0f,
                               65535.0f * 0.25f - 8200.0f, -65535.0f * 0.25f + 9000.0f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(block[i], expected[i]) << i;
}

// The pre-limiter alone (the band clipper is skipped while the clipper runs):
// quiet audio comes out as it went in, not delayed by the look-ahead; a loud
// block is held at the pre-limiter volume times full scale.
TEST(FinalLimiter, PreLimiterHasNoDelayAndHoldsItsCeiling) {
    for (int order : {9, 12}) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        LimiterFixture f(order);
        f.limiter.FiLiPrOn = 1;
        f.limiter.clipper_active = 1;
        f.limiter.FiLiAmp = 1.0f;
        f.limiter.FiLiPrAm = 1.25f;
        const int n = 1 << order;
        BlockContext& context = f.runner.context;
        ScratchPool& pool = f.runner.pool;

        pool.empty();
        float* quiet = pool.claim("incoming");
        std::vector<float> x(2 * n);
        for (int i = 0; i < 2 * n; ++i) x[i] = quiet[i] = 20000.0f * std::sin(0.05f * i + (i % 2));
        float* b = quiet;
        f.limiter.process(&context, f.runner.work.floats, &b);
        ASSERT_NE(b, quiet);
        for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(b[i], x[i], 0.02f) << i;

        // A block of tones at three times the ceiling: a few blocks settle
        // the look-ahead, then nothing passes 1.25 x 32767.
        double peak = 0.0;
        for (int k = 0; k < 6; ++k) {
            pool.empty();
            float* loud = pool.claim("incoming");
            for (int i = 0; i < 2 * n; ++i) loud[i] = 3.0f * 1.25f * 32767.0f * std::sin(0.01f * i + 0.3f * k);
            float* c = loud;
            f.limiter.process(&context, f.runner.work.floats, &c);
            peak = 0.0;
            for (int i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(double(c[i])));
        }
        EXPECT_LE(peak, 1.25 * 32767.0 * 1.0005);
        EXPECT_GT(peak, 1.2 * 32767.0);
    }
}

// What the switches leave out: the pre-limiter switch without "Enabled"
// changes nothing; with BS.412 the volume is left to it; with the clipper
// the band clipper is skipped and the block stays where it was; a volume of
// 0 gives silence, never a number that is not one.
TEST(FinalLimiter, SwitchesSkipTheirParts) {
    const std::vector<float> in = stereo_tones(6 * 4096, {{440.0, 20000.0f}});
    {
        LimiterFixture f(12);
        f.limiter.FiLiEnab = 0;
        f.limiter.FiLiPrOn = 1;
        f.limiter.FiLiAmp = 0.5f;
        EXPECT_LT(max_difference(f.run(in), in, 4096, 5 * 4096), 0.01);
        EXPECT_EQ(f.limiter.difference_gain, 0.5f);
    }
    {
        LimiterFixture f(12);
        f.limiter.FiLiAmp = 0.5f;
        f.limiter.bs412_active = 1;
        f.limiter.clipper_active = 1;
        EXPECT_LT(max_difference(f.run(in), in, 4096, 5 * 4096), 0.01);
        f.limiter.bs412_active = 0;
        const std::vector<float> out = f.run(in);
        EXPECT_NEAR(tone_gain(in, out, 440.0, 4096, 4096), 0.5, 1e-4);
    }
    {
        LimiterFixture f(12);
        f.limiter.clipper_active = 1;
        f.runner.pool.empty();
        float* block = f.runner.pool.claim("incoming");
        float* b = block;
        f.limiter.process(&f.runner.context, f.runner.work.floats, &b);
        EXPECT_EQ(b, block);
    }
    for (uint8_t pre : {0, 1}) {
        LimiterFixture f(12);
        f.limiter.FiLiAmp = 0.0f;
        f.limiter.FiLiPrOn = pre;
        for (float v : f.run(in)) ASSERT_EQ(v, 0.0f);
    }
    // So does a pre-limiter volume at or below 0, or one so small (a
    // subnormal) that the block divided by it would be infinite.
    for (float volume : {0.0f, -1.0f, 1e-40f}) {
        SCOPED_TRACE(volume);
        LimiterFixture f(12);
        f.limiter.FiLiPrOn = 1;
        f.limiter.FiLiPrAm = volume;
        for (float v : f.run(in)) ASSERT_EQ(v, 0.0f);
    }
}

// Blocks shorter than the third guard's frames (order 11) run it at the
// block's own order.
TEST(FinalLimiter, ShortBlocksRunEveryStep) {
    for (int order : {9, 10}) {
        SCOPED_TRACE(testing::Message() << "order " << order);
        LimiterFixture f(order);
        const std::vector<float> in = stereo_tones(40 * 512, {{1000.0, 40000.0f}});
        const std::vector<float> out = f.run(in);
        EXPECT_EQ(f.limiter.edge_stage_c->order, order);
        const double first = clipped_fundamental(40000.0, 32000.0);
        const double expected = fundamental([&](double v) { return folded(first * v); });
        EXPECT_NEAR(tone_at(out, 0, 1000.0, 8192, 8820), expected, 0.03 * expected);
    }
}
