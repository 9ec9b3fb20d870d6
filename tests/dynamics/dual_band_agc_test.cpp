#include "dynamics/dual_band_agc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dynamics/block_runner.h"
#include "dynamics/rms_agc.h"

namespace {

struct AgcFixture {
    explicit AgcFixture(int order = 12) : runner(order) { agc = std::make_unique<DualBandAgc>(runner.bus.bus, runner.bus.shared.data()); }

    // The AGC as the chain calls it: the block is the detector source and the
    // audio; the result comes back in another buffer.
    std::function<float*(float*)> stage() {
        return [this](float* b) {
            float* out = runner.pool.claim("incoming_dualband_out");
            agc->process(&runner.context, runner.work.floats, b, b, out, 0);
            runner.pool.release(b);
            return out;
        };
    }

    std::vector<float> run(const std::vector<float>& in, const std::function<void(long)>& after = nullptr) {
        return runner.run(in, stage(), after);
    }

    // The amplitude of a tone whose level, as band 1 measures it, is
    // `fraction` times the AGC's target (agc_target x 1.2).
    float amplitude_for(float fraction, double hz) {
        AgcFixture probe(runner.context.order);
        probe.agc->band_count = 1;
        probe.run(stepped_tone(seconds(0.5), hz, {0}, {10000.0f}));
        return 10000.0f * fraction * agc->agc_target * 1.2f / probe.agc->band_engine[0]->level_now[0];
    }

    BlockRunner runner;
    std::unique_ptr<DualBandAgc> agc;
};

}  // namespace

// With one band the output is the audio times band 1's gains, with no
// crossover: an audio block with its spectrum turned over (every other frame
// negated) comes out as the same samples with the same sign pattern.
TEST(DualBandAgc, OneBandOutputIsTheAudioTimesTheEngineGain) {
    AgcFixture f(11);
    AgcFixture mirror(11);
    f.agc->band_count = mirror.agc->band_count = 1;
    const int n = f.runner.frames();
    std::vector<float> flipped(2 * n);
    bool same = true, reduced = false;
    const std::vector<float> in =
        stepped_tone(seconds(3.0), 700.0, {0, seconds(1.0)}, {5000.0f, 31000.0f});
    f.runner.run(in, [&](float* b) {
        for (int i = 0; i < 2 * n; ++i) flipped[i] = (i / 2) % 2 ? -b[i] : b[i];
        float* out = f.runner.pool.claim("out");
        float* out_flipped = f.runner.pool.claim("out_flipped");
        f.agc->process(&f.runner.context, f.runner.work.floats, b, b, out, 0);
        mirror.agc->process(&f.runner.context, mirror.runner.work.floats, b, flipped.data(), out_flipped, 0);
        for (int i = 0; i < 2 * n; ++i) {
            same = same && out_flipped[i] == ((i / 2) % 2 ? -out[i] : out[i]);
            reduced = reduced || std::fabs(out[i]) < 0.9f * std::fabs(b[i]);
        }
        const RmsAgc& band1 = *f.agc->band_engine[0];
        same = same && f.agc->max_applied_gain[0] == band1.max_applied[0] &&
               f.agc->max_applied_gain[1] == band1.max_applied[1];
        return out;
    });
    EXPECT_TRUE(same);
    EXPECT_TRUE(reduced);
}

// The AGC only ever takes gain away: at every band count, from the
// followers' construction values as from a unity start, the largest gain
// applied stays at 1 and no stretch of the output is louder than the input.
TEST(DualBandAgc, NeverAmplifiesAboveUnity) {
    for (int bands : {1, 2, 3}) {
        for (float start : {1.0f, 0.01f}) {
            SCOPED_TRACE(testing::Message() << bands << " bands, start gain " << start);
            AgcFixture f(11);
            f.agc->band_count = bands;
            f.agc->band_up_speed[0] = f.agc->band_up_speed[1] = 1e-3f;  // eager to rise
            if (start != 1.0f) f.agc->set_start_gain(start);
            // Quiet music-like parts (bass, mid and treble), a loud burst,
            // then quiet again.
            std::vector<float> in = stereo_tones(seconds(4.0), {{90.0, 800.0f}, {6000.0, 200.0f}});
            const std::vector<float> mid =
                stepped_tone(seconds(4.0), 1200.0, {0, seconds(1.5), seconds(2.0)}, {500.0f, 25000.0f, 300.0f});
            for (size_t i = 0; i < in.size(); ++i) in[i] += mid[i];
            float highest = 0.0f;
            const std::vector<float> out = f.run(in, [&](long) {
                highest = std::max({highest, f.agc->max_applied_gain[0], f.agc->max_applied_gain[1]});
            });
            EXPECT_LE(highest, 1.0f);
            for (long from = seconds(0.1); from + seconds(0.1) < seconds(3.9); from += seconds(0.1))
                ASSERT_LE(gain_db(in, out, from, from + seconds(0.1)), 0.05) << from;
        }
    }
}

// A steady tone at 90 % of the target passes at unity; raised to 150 % it is
// pulled down to the target over about a second and a half at the default
// fall speed, twice as fast at twice the speed, as the main follower's fall
// per block, min(F/x x 50 x speed x N/1024, 0.975), predicts (the section
// limit caps the start at 1.3 times the target).
TEST(DualBandAgc, LoudToneIsPulledToTheTargetAtTheSpeedOfTheSettings) {
    const double step_at = 2.0, end = 6.0;
    for (int bands : {1, 2}) {
        for (float speed_factor : {1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << bands << " bands, fall speed x" << speed_factor);
            AgcFixture f(12);
            f.agc->band_count = bands;
            f.agc->set_start_gain(0.01f);
            f.agc->band_down_speed[0] *= speed_factor;
            const float quiet = f.amplitude_for(0.9f, 2000.0);
            const std::vector<float> in =
                stepped_tone(seconds(end), 2000.0, {0, seconds(step_at)}, {quiet, quiet * 1.5f / 0.9f});
            const std::vector<float> out = f.run(in);

            EXPECT_NEAR(gain_db(in, out, seconds(0.5), seconds(step_at)), 0.0, 0.01);
            // The settled level: the target.
            const double settled = stereo_rms(out, seconds(end - 0.5), seconds(end - 0.1));
            EXPECT_NEAR(db(settled / stereo_rms(in, seconds(end - 0.5), seconds(end - 0.1))), db(1.0 / 1.5), 0.3);
            // Predicted: blocks until the follower is within 0.5 dB.
            const double h = f.agc->band_down_speed[0];
            double r = 1.5;
            int blocks = 0;
            while (std::min(r, 1.3) > std::pow(10.0, 0.5 / 20.0)) {
                r -= std::min(r * 50.0 * h * 4096.0 / 1024.0, 0.975) * (r - 1.0);
                ++blocks;
            }
            const double predicted = blocks * 2048.0 / 44100.0;
            const double measured = settling_time(out, step_at, end - 0.5, settled);
            EXPECT_GT(predicted, 0.5 / speed_factor);
            EXPECT_NEAR(measured, predicted, 0.2 * predicted + 0.05);
        }
    }
}

// Below the gating level the gain does not creep up: after a loud passage
// has taken 6 dB away, a tone at an eighth of the gate keeps that reduction
// (within 0.05 dB over 3 s), while a tone above the gate (still under the
// target) starts to recover. A quiet tone met at unity passes unchanged.
TEST(DualBandAgc, QuietToneBelowTheGateIsLeftAlone) {
    {
        AgcFixture f(12);
        f.agc->set_start_gain(0.01f);
        const std::vector<float> in = stepped_tone(seconds(2.0), 2000.0, {0}, {25.0f});
        const std::vector<float> out = f.run(in);
        EXPECT_NEAR(gain_db(in, out, seconds(0.2), seconds(1.9)), 0.0, 1e-3);
    }
    const struct {
        const char* what;
        float gate_fraction;
        double min_rise_db, max_rise_db;
    } cases[] = {{"an eighth of the gate", 0.125f, -0.01, 0.05}, {"four times the gate", 4.0f, 0.3, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AgcFixture f(12);
        f.agc->set_start_gain(0.01f);
        const float loud = f.amplitude_for(2.0f, 2000.0);
        const float gate_amplitude = f.amplitude_for(f.agc->gating_level / (f.agc->agc_target * 1.2f), 2000.0);
        const std::vector<float> in = stepped_tone(seconds(6.0), 2000.0, {0, seconds(3.0)},
                                                   {loud, gate_amplitude * c.gate_fraction});
        const std::vector<float> out = f.run(in);
        const double reduced = gain_db(in, out, seconds(3.2), seconds(3.5));
        EXPECT_LT(reduced, -5.0);
        const double rise = gain_db(in, out, seconds(5.6), seconds(5.9)) - reduced;
        EXPECT_GE(rise, c.min_rise_db);
        EXPECT_LE(rise, c.max_rise_db);
    }
}

// Band 2 (the highs) never falls below band 1's followers and never rises
// more than "AgRelMHi" times above them; band 3 never above band 2. Measured
// on the tones: with loud bass and weak treble the treble is raised against
// the bass, by no more than that factor.
TEST(DualBandAgc, UpperBandsStayWithinTheirBounds) {
    for (int bands : {2, 3}) {
        SCOPED_TRACE(testing::Message() << bands << " bands");
        AgcFixture f(12);
        DualBandAgc& agc = *f.agc;
        agc.band_count = bands;
        agc.lock_band1_below = 0.0f;
        agc.set_start_gain(0.01f);
        agc.band_up_speed[0] = agc.band_up_speed[1] = 2e-4f;
        const float loud = f.amplitude_for(2.5f, 100.0);
        // Loud bass with a weak 3 kHz tone (and a weaker 10 kHz one), then
        // the other way round.
        std::vector<float> in = stereo_tones(seconds(8.0), {{100.0, loud}, {3000.0, 0.03f * loud}});
        const std::vector<float> top = stereo_tones(seconds(8.0), {{10000.0, 0.01f * loud}});
        for (long i = 0; i < seconds(8.0); ++i) {
            const float swap = i >= seconds(4.0) ? 1.0f : 0.0f;
            in[2 * i] = in[2 * i + 1] = (1.0f - swap) * (in[2 * i] + top[2 * i]) +
                                        swap * (0.05f * in[2 * i] + 20.0f * top[2 * i]);
        }
        bool within = true;
        const RmsAgc& b1 = *agc.band_engine[0];
        const RmsAgc& b2 = *agc.band_engine[2];
        const RmsAgc& b3 = *agc.band_engine[3];
        const std::vector<float> out = f.run(in, [&](long) {
            for (int i = 0; i < 4; ++i) {
                within = within && b2.published_gains[i] >= b1.published_gains[i] &&
                         b2.published_gains[i] <= agc.max_raise_band2 * b1.ceiling_out[i] * 1.000001f;
                if (bands == 3) within = within && b3.published_gains[i] <= b2.ceiling_out[i] * 1.000001f;
            }
        });
        EXPECT_TRUE(within);
        const long span = seconds(0.5);
        const long at = seconds(3.4);
        const double bass_gain = tone_gain(in, out, 100.0, at, span);
        const double treble_gain = tone_gain(in, out, 3000.0, at, span);
        EXPECT_LT(bass_gain, 0.5);
        EXPECT_GT(treble_gain / bass_gain, 1.5);
        EXPECT_LT(treble_gain / bass_gain, agc.max_raise_band2 * 1.05);
        if (bands == 3) {
            const double top_gain = tone_gain(in, out, 10000.0, at, span);
            EXPECT_LT(top_gain, treble_gain * 1.05);
        }
    }
}

// Settings that divide by zero or multiply an unbounded gain by zero
// (release 0, attack 0, relative targets of 0, a gate of 0) and silence at
// every block size give no NaN.
TEST(DualBandAgc, DegenerateSettingsGiveNoNaN) {
    const struct {
        const char* what;
        std::function<void(DualBandAgc&)> set;
        bool audible;  // the burst's 440 Hz tone (band 2's part) comes through
    } cases[] = {
        {"release 0", [](DualBandAgc& a) { a.band_up_speed[0] = a.band_up_speed[1] = 0.0f; }, true},
        {"attack 0", [](DualBandAgc& a) { a.band_down_speed[0] = a.band_down_speed[1] = 0.0f; }, true},
        {"both 0, three bands",
         [](DualBandAgc& a) {
             a.band_count = 3;
             a.band_up_speed[0] = a.band_up_speed[1] = a.band_down_speed[0] = a.band_down_speed[1] = 0.0f;
         },
         true},
        {"relative targets 0, three bands: band 2 follows band 1, band 3 goes down",
         [](DualBandAgc& a) {
             a.band_count = 3;
             a.raise_band2_below = a.reduce_band3_above = 0.0f;
         },
         true},
        {"target 0, gate 0, start gain 0",
         [](DualBandAgc& a) {
             a.agc_target = 0.0f;
             a.gating_level = 0.0f;
             a.set_start_gain(0.0f);
         },
         false},
    };
    for (int order : {9, 12}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", order " << order);
            AgcFixture f(order);
            c.set(*f.agc);
            std::vector<float> in = stereo_tones(seconds(1.0), {{440.0, 20000.0f}, {7000.0, 8000.0f}});
            for (long i = 0; i < seconds(1.0); ++i)
                if (i < seconds(0.3) || i >= seconds(0.6)) in[2 * i] = in[2 * i + 1] = 0.0f;
            const std::vector<float> out = f.run(in);
            for (float v : out) ASSERT_TRUE(std::isfinite(v));
            EXPECT_TRUE(std::isfinite(f.agc->max_applied_gain[0]));
            if (c.audible) {
                const long at = seconds(0.45), span = seconds(0.1);
                EXPECT_GT(tone_at(out, 0, 440.0, at, span), 0.1 * tone_at(in, 0, 440.0, at, span));
            }
        }
    }
}
