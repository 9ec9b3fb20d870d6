// The frame of every preset: the reset of the main chain and the engine-wide
// settings, and the AGC start gain derived at the end.
#include "presets/stage_reset.h"

#include <gtest/gtest.h>

#include "clipper/clip.h"
#include "composite/composite_block_generator.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/noise_gate.h"
#include "dynamics/rms_agc.h"
#include "dynamics/singleband_rms_compressor.h"
#include "preset_fixture.h"

namespace {

using preset_test::shared;

TEST(PresetReset, PutsTheMainChainBackWhateverCameBefore) {
    Engine& e = shared().engine;
    e.GlobLate = 9;
    e.NoisLevl = 3.0f;
    for (int b = 1; b <= 7; ++b) e.noise_gate_band_level[b] = 0.25f * b;
    e.singleband_rms_compressor->rms_up_speed = 0.5f;
    e.clipper->lane_value = 1.0f;
    e.FmEnab = 1;
    e.FmPreOn = 1;
    e.LdEnab = 1;
    // Settings that only the full reset of construction sets survive.
    e.clipper->composite_strictness = 9.0f;
    e.FmPilVol = 7.5f;
    e.FmEncSte = 1;
    presets::reset_stages_to_defaults(e);
    EXPECT_EQ(e.GlobLate, 12);
    EXPECT_EQ(e.NoisLevl, 1.0f);
    for (int b = 1; b <= 7; ++b) {
        EXPECT_EQ(e.noise_gate_band_level[b], 1.0f) << b;
        EXPECT_EQ(e.noise_gate->noise_threshold[b], 40.96f) << b;
    }
    EXPECT_EQ(e.singleband_rms_compressor->rms_up_speed, 7e-06f);
    EXPECT_EQ(e.singleband_rms_compressor->rms_down_speed, 0.000241506f);
    EXPECT_EQ(e.clipper->lane_value, 2.4f);
    EXPECT_EQ(e.FmEnab, 0);
    EXPECT_EQ(e.FmPreOn, 0);
    EXPECT_EQ(e.LdEnab, 0);
    EXPECT_EQ(e.clipper->composite_strictness, 9.0f);
    EXPECT_EQ(e.FmPilVol, 7.5f);
    EXPECT_EQ(e.FmEncSte, 1);
    e.FmPilVol = 9.0f;
    e.FmEncSte = 0;
    e.clipper->composite_strictness = 15.0f;
}

// The threshold rule for one slot: in single precision, in the rule's order.
TEST(PresetReset, NoiseGateThresholdRule) {
    Engine& e = shared().engine;
    presets::reset_stages_to_defaults(e);
    e.NoisLevl = 0.65f;
    e.noise_gate_band_level[1] = 0.010100961f;
    EXPECT_EQ(presets::noise_gate_threshold(e, 1), 327.68f * 0.65f * 0.010100961f * 0.125f);
    EXPECT_NEAR(presets::noise_gate_threshold(e, 1), 0.26893, 0.00001);
    e.NoisLevl = 0.0f;
    EXPECT_EQ(presets::noise_gate_threshold(e, 1), 0.1f);  // the floor
    presets::reset_stages_to_defaults(e);
}

// The start gain: the AGC target in hundredths over the start-up level
// times the pre-amplifier on the 16-bit scale (at least 1), kept within
// 0 to 0.01; both AGCs, every follower.
TEST(PresetAgcStartGain, FollowsTheTargetStartupLevelAndPreAmplifier) {
    Engine& e = shared().engine;
    const struct {
        float target, startup, pre_amp, gain;
        double tolerance;  // of the gain as known
    } cases[] = {
        {10000.0f, 1.0f, 1.0f, 0.0030517578f, 1e-12},  // 100 / 32768
        {20000.0f, 0.5f, 1.0f, 0.01f, 0.0},            // 200 / 16384 is above the ceiling
        {0.5f, 0.0f, 1.0f, 0.005f, 1e-12},             // no start-up level: the divisor is 1
        {0.5f, 1.0f, 0.0f, 0.005f, 1e-12},
        {-100.0f, 1.0f, 1.0f, 0.0f, 0.0},
        {61688.754f, 0.33f, 23.037f, 0.0024764f, 5e-8},  // 616.88751 / 249109.23, about
        {47600.125f, 0.33f, 19.942f, 0.002207372f, 5e-10},
    };
    for (const auto& c : cases) {
        e.agc->agc_target = c.target;
        e.agc->startup_level = c.startup;
        e.MainPreA = c.pre_amp;
        e.update_agc_start_gain();
        for (DualBandAgc* agc : {e.agc, e.second_agc})
            for (RmsAgc* band : agc->band_engine)
                for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(band->main_gain[ch], c.gain, c.tolerance) << c.target;
    }
    presets::reset_stages_to_defaults(e);
}

// A push derives the start gain only when a settings load asked for it.
TEST(PresetAgcStartGain, APushDerivesItOnlyOnRequest) {
    Engine& e = shared().engine;
    ParameterRegistry& r = shared().registry;
    presets::reset_stages_to_defaults(e);
    r.pull_engine_into_registry(&e);
    e.agc->band_engine[0]->main_gain[0] = 0.5f;
    r.push_registry_into_engine(&e);
    EXPECT_EQ(e.agc->band_engine[0]->main_gain[0], 0.5f);
    r.agc_start_gain_pending = 1;
    r.push_registry_into_engine(&e);
    EXPECT_EQ(r.agc_start_gain_pending, 0);
    EXPECT_EQ(e.agc->band_engine[0]->main_gain[0], 0.01f);
    e.agc->band_engine[0]->main_gain[0] = 0.5f;
    r.push_registry_into_engine(&e);
    EXPECT_EQ(e.agc->band_engine[0]->main_gain[0], 0.5f);
}

}  // namespace
