// The gain engine's stages inside the engine's block chain, fed one sample at
// a time as the program feeds them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "dynamics/agc_bass_band.h"
#include "dynamics/band_stage_fixture.h"
#include "dynamics/block_runner.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/highs_deesser.h"
#include "dynamics/rms_agc.h"
#include "dynamics/singleband_compressor.h"
#include "dynamics/singleband_rms_compressor.h"
#include "engine/engine_harness.h"
#include "params/engine_link.h"

// At every latency the AGC leaves a tone under its target alone and pulls a
// tone half as loud again down to the target; its fall takes the same time
// at every block size, since the fall per block grows with the block.
TEST(DynamicsInChain, AgcRidesAtEveryLatency) {
    double settle_times[4] = {};
    for (int late = 9; late <= 12; ++late) {
        SCOPED_TRACE(testing::Message() << "order " << late);
        EngineHarness h;
        h->GlobLate = late;
        h->AgEnable = 1;
        h->update_agc_start_gain();
        // 2 kHz at 0.9 and then 1.5 times the target level (RMS x 3.3).
        const float under = 0.9f * 42000.0f / 3.3f * std::sqrt(2.0f);
        const std::vector<float> in = stepped_tone(seconds(6.0), 2000.0, {0, seconds(1.0)}, {under, under * 1.5f / 0.9f});
        const std::vector<float> out = run_lined_up(h, in);
        EXPECT_NEAR(gain_db(in, out, seconds(0.2), seconds(0.95)), 0.0, 0.02);
        const double settled = stereo_rms(out, seconds(5.4), seconds(5.9));
        EXPECT_NEAR(db(settled / stereo_rms(in, seconds(5.4), seconds(5.9))), db(1.0 / 1.5), 0.5);
        const double t = settle_times[late - 9] = settling_time(out, 1.0, 5.0, settled);
        EXPECT_GT(t, 0.5);
        EXPECT_LT(t, 2.5);
    }
    for (double t : settle_times) EXPECT_NEAR(t, settle_times[3], 0.3 * settle_times[3]);
}

// The start gain every preset application and settings load gives both AGCs:
// the AGC target x 0.01 over the start-up input level at full scale times the
// pre-amplifier, held to 0 .. 0.01 (unity), in all four followers of all
// four band engines. The AGC then starts from it.
TEST(DynamicsInChain, AgcStartGainFromTheStartUpLevel) {
    const struct {
        float target, startup, preamp, expected;
    } cases[] = {
        {35000.0f, 0.0f, 1.0f, 0.01f},        // no start-up level: unity
        {35000.0f, 0.5f, 1.0f, 0.01f},        // 350 / 16384 is above unity
        {35000.0f, 1.0f, 4.0f, 350.0f / 131072.0f},
        {0.0f, 1.0f, 1.0f, 0.0f},
        {-5.0f, 1.0f, 1.0f, 0.0f},
        {35000.0f, 0.5f, 0.0f, 0.01f},        // a divisor under 1 counts as 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.startup << " " << c.preamp);
        EngineHarness h;
        h->agc->agc_target = c.target;
        h->agc->startup_level = c.startup;
        h->MainPreA = c.preamp;
        engine_update_agc_start_gain(*h);
        for (DualBandAgc* agc : {h->agc, h->second_agc})
            for (RmsAgc* e : agc->band_engine)
                for (int ch = 0; ch < 2; ++ch) {
                    EXPECT_FLOAT_EQ(e->main_gain[ch], c.expected);
                    EXPECT_FLOAT_EQ(e->jump_gain[ch], c.expected);
                }
    }
    // Measured: start-up level 1.0 with the pre-amplifier x4 starts the AGC
    // at 350 / 131072 (-11.5 dB): a quiet tone comes out 0.6 dB above its
    // input, and rises from there (slowly, under the gate; band 2 takes one
    // block at full speed before band 1 has measured a gate factor).
    EngineHarness h;
    h->AgEnable = 1;
    h->MainPreA = 4.0f;
    h->agc->startup_level = 1.0f;
    h->update_agc_start_gain();
    const std::vector<float> in = stepped_tone(seconds(0.5), 2000.0, {0}, {30.0f});
    const std::vector<float> out = run_lined_up(h, in);
    EXPECT_NEAR(gain_db(in, out, seconds(0.02), seconds(0.1)), db(4.0 * 35000.0 / 131072.0), 0.15);
}

// Each of the other stages in its chain step, measured on tones.
TEST(DynamicsInChain, SlowStagesInTheirSteps) {
    const struct {
        const char* what;
        std::function<void(Engine&)> set;
        std::vector<Tone> tones;
        // `level` is the stage engine's block level at 3.5 s.
        std::function<float(Engine&)> level;
        std::function<void(float level, const std::vector<float>&, const std::vector<float>&)> check;
    } cases[] = {
        {"AGC bass band: the bass to its own target, the rest untouched",
         [](Engine& e) {
             e.AbEnab = 1;
             e.agc_bass_band->bass_up_speed = 1e-3f;
         },
         {{60.0, 30000.0f}, {2000.0, 2000.0f}},
         [](Engine& e) { return e.agc_bass_band->bass_engine->level_now[0]; },
         [](float level, const std::vector<float>& in, const std::vector<float>& out) {
             const float y = std::min(42000.0f / (2.0f * level), 1.0f);
             EXPECT_NEAR(tone_gain(in, out, 60.0, seconds(3.0), seconds(0.9)), y * (2.0f - y), 0.01);
             EXPECT_NEAR(tone_gain(in, out, 2000.0, seconds(3.0), seconds(0.9)), 1.0, 1e-3);
         }},
        {"singleband peak compressor, factory preset speeds: peaks held at full scale",
         [](Engine& e) {
             e.SiEnab = 1;
             e.MainPreA = 2.0f;
             e.singleband_compressor->si_down_speed = 0.017055172f;
             e.singleband_compressor->si_up_speed = 0.00009539f;
             e.singleband_compressor->max_volume = 1.0f;
         },
         {{1000.0, 30000.0f}},
         nullptr,
         [](float, const std::vector<float>&, const std::vector<float>& out) {
             const float peak = stereo_peak(out, seconds(1.0), seconds(3.9));
             EXPECT_GT(peak, 32767.0f * 0.99f);
             EXPECT_LT(peak, 32767.0f * 1.02f);
         }},
        {"singleband RMS compressor: the level to its target",
         [](Engine& e) {
             e.SiEnab = e.SiAgc = 1;
         },
         {{1000.0, 20000.0f}},
         [](Engine& e) { return e.singleband_rms_compressor->rms_engine->level_now[0]; },
         [](float level, const std::vector<float>& in, const std::vector<float>& out) {
             const float expected = 25000.0f / level;
             EXPECT_NEAR(tone_gain(in, out, 1000.0, seconds(3.0), seconds(0.9)), expected, 0.02 * expected);
         }},
        {"de-esser: the highs to its limit, the rest untouched",
         [](Engine& e) {
             e.LdEnab = 1;
             e.highs_deesser->deesser_limit = 20000.0f;
         },
         {{1000.0, 10000.0f}, {10000.0, 20000.0f}},
         nullptr,
         [](float, const std::vector<float>& in, const std::vector<float>& out) {
             EXPECT_NEAR(tone_gain(in, out, 1000.0, seconds(2.0), seconds(1.9)), 1.0, 2e-3);
             const double level = 20000.0 * tone_gain(in, out, 10000.0, seconds(2.0), seconds(1.9)) * 2.3333333;
             EXPECT_LT(level, 20000.0 * 1.02);
             EXPECT_GT(level, 20000.0 * 0.8);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        c.set(*h);
        const std::vector<float> in = stereo_tones(seconds(4.0), c.tones);
        float level = 0.0f;
        const std::vector<float> out =
            run_lined_up(h, in, [&] { level = c.level ? c.level(*h) : 0.0f; }, seconds(3.5));
        c.check(level, in, out);
    }
}

// With FM pre-emphasis the emphasis limiters take the de-esser's step: under
// their limit the block passes unchanged; with a low limit the treble that
// the pre-emphasis lifts is scaled back while the low tones keep their level.
TEST(DynamicsInChain, SlowEmphasisLimitersScaleBackTheLiftedTreble) {
    const std::vector<float> in = stereo_tones(seconds(2.0), {{300.0, 8000.0f}, {10000.0, 6000.0f}});
    auto run = [&in](float limit) {
        EngineHarness h;
        h->LdEnab = h->FmEnab = h->FmPreOn = 1;
        h->highs_deesser->deesser_limit = limit;
        return run_lined_up(h, in);
    };
    const std::vector<float> off = run(199999.0f);
    const std::vector<float> under = run(131072.0f);
    const std::vector<float> low = run(8000.0f);
    EXPECT_LT(max_difference(under, off, seconds(0.2), seconds(1.8)), 0.05);
    EXPECT_NEAR(tone_gain(off, low, 300.0, seconds(0.5), seconds(1.0)), 1.0, 0.01);
    EXPECT_LT(tone_gain(off, low, 10000.0, seconds(0.5), seconds(1.0)), 0.8);
}
