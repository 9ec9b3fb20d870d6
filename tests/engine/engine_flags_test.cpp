/*
 * These tests check how Engine::reconfigure turns raw settings into the uint8_t decision flags and
 * precomputed values that the processing chain reads. Each FlagCase runs on a fresh engine built
 * with seed 1. Its setter changes settings, reconfigure runs at 44100 Hz, and then each listed
 * member, reached through a pointer to member, is compared with its expected value. The second
 * test checks values that reconfigure prepares for the chain, including a clip drive that depends
 * on whether a composite block has run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "dynamics/classic_multiband.h"
#include "stage/channel_delay.h"
#include "engine/engine.h"
#include "filters/fft_block_filter.h"
#include "filters/stereo_boost.h"
#include "filters/stereo_image.h"

namespace {

using Flag = uint8_t Engine::*;

// A case has a label for SCOPED_TRACE, a setter applied before reconfigure, and pairs of flag
// member and expected value. Only the listed flags are checked, so a case says nothing about the
// others.
struct FlagCase {
    const char* what;
    std::function<void(Engine&)> set;
    std::vector<std::pair<Flag, int>> expect;
};

}  // namespace

// Representative settings and the decisions they make.
TEST(StageFlags, RepresentativeSettings) {
    // Every case gets its own engine in the loop below, so settings from one case never carry into
    // the next.
    const std::vector<FlagCase> cases = {
        {"defaults: nothing runs", [](Engine&) {},
         {{&Engine::agc_on, 0}, {&Engine::classic_multiband_on, 0}, {&Engine::stereo_image_first_on, 0},
          {&Engine::output_filter_on, 0}, {&Engine::clipper_on, 0}, {&Engine::mpx_oversampling_on, 1},
          {&Engine::emphasis_on, 0}, {&Engine::fake_stereo_on, 0}}},
        {"console defaults", [](Engine& e) { e.apply_console_defaults(); },
         {{&Engine::agc_on, 1}, {&Engine::classic_multiband_on, 1}, {&Engine::stereo_image_first_on, 1},
          {&Engine::stereo_image_active, 0}, {&Engine::post_agc_compressor_on, 0}}},
        {"neutral image: not active, first stage still runs",
         [](Engine& e) {
             e.StImagEn = 1;
             // The image is reset to its defaults so that it starts neutral; with StImagEn on, the
             // first image stage still runs but the image counts as inactive.
             e.stereo_image->load_defaults();
         },
         {{&Engine::stereo_image_active, 0}, {&Engine::stereo_image_first_on, 1},
          {&Engine::stereo_image_after_boost, 0}}},
        {"image width off neutral",
         [](Engine& e) {
             e.StImagEn = 1;
             e.stereo_image->load_defaults();
             // Moving the width only slightly from its default value is enough to make the image
             // active.
             e.stereo_image->width_amount = 1.02f;
         },
         {{&Engine::stereo_image_active, 1}}},
        {"phase shift of exactly 0.01 puts the image after the boost",
         [](Engine& e) {
             e.StImagEn = e.StBoosEn = 1;
             // Together with the -0.01 and 0.0099 cases, this pins the bound: a magnitude of 0.01
             // or more moves the image after the boost, and anything smaller keeps it first.
             e.stereo_image->phase_shift = 0.01f;
         },
         {{&Engine::stereo_image_after_boost, 1}, {&Engine::stereo_image_first_on, 0},
          {&Engine::stereo_boost_on, 1}}},
        {"phase shift of -0.01 as well",
         [](Engine& e) {
             e.StImagEn = e.StBoosEn = 1;
             e.stereo_image->phase_shift = -0.01f;
         },
         {{&Engine::stereo_image_after_boost, 1}}},
        {"just inside the phase-shift bounds",
         [](Engine& e) {
             e.StImagEn = e.StBoosEn = 1;
             // The defaults are loaded first so that only the phase shift differs from a neutral
             // image.
             e.stereo_image->load_defaults();
             e.stereo_image->phase_shift = 0.0099f;
         },
         {{&Engine::stereo_image_after_boost, 0}, {&Engine::stereo_image_first_on, 1}}},
        {"boost with the classic multiband: the multiband boosts",
         [](Engine& e) { e.StBoosEn = e.MbEnable = 1; },
         {{&Engine::stereo_boost_on, 0}, {&Engine::classic_multiband_on, 1}}},
        {"boost with reverb protection runs its own stage",
         [](Engine& e) {
             e.StBoosEn = e.MbEnable = 1;
             // With reverb protection on, the boost keeps its own stage even though the classic
             // multiband is enabled, unlike the case above.
             e.stereo_boost->reverb_protection = 1;
         },
         {{&Engine::stereo_boost_on, 1}}},
        {"FFT multiband replaces the classic one", [](Engine& e) { e.MbEnable = e.Mb3Enab = 1; },
         {{&Engine::classic_multiband_on, 0}, {&Engine::fft_multiband_on, 1}}},
        {"MPX oversampling follows quality at any quality",
         [](Engine& e) {
             e.FmMpxOv = 1;
             // A low global quality of 0.2 does not turn MPX oversampling off while FmMpxOv is 1.
             e.GlobQual = 0.2f;
         },
         {{&Engine::mpx_oversampling_on, 1}}},
        {"MPX oversampling never", [](Engine& e) { e.FmMpxOv = 0; }, {{&Engine::mpx_oversampling_on, 0}}},
        {"high-pass linearity auto at 512",
         [](Engine& e) { e.GlobLate = 9; },
         {{&Engine::highpass_phase_linear, 0}, {&Engine::highpass_post_on, 0}}},
        {"high-pass linearity auto at 2048",
         [](Engine& e) { e.GlobLate = 11; },
         {{&Engine::highpass_phase_linear, 1}, {&Engine::highpass_post_on, 1}}},
        {"high-pass linearity no", [](Engine& e) { e.BpPlMode = 2; }, {{&Engine::highpass_phase_linear, 0}}},
        {"output low-pass above 10 kHz left to the classic multiband",
         [](Engine& e) {
             e.BpEnable = e.MbEnable = 1;
             // 12000 Hz is above 10 kHz, so the classic multiband takes the low-pass and the
             // output filter stays off.
             e.output_filter->lowpass_frequency = 12000.0f;
             // A high-pass frequency of 0 leaves highpass_on at 0.
             e.output_filter->highpass_frequency = 0.0f;
         },
         {{&Engine::output_filter_on, 0}, {&Engine::lowpass_above_10k, 1}, {&Engine::highpass_on, 0},
          {&Engine::band_filter_on, 1}, {&Engine::pre_lowpass_on, 1}}},
        {"output high-pass keeps the output filter on",
         [](Engine& e) {
             e.BpEnable = e.MbEnable = 1;
             // A 30 Hz high-pass alone is enough to keep the output filter on.
             e.output_filter->highpass_frequency = 30.0f;
         },
         {{&Engine::output_filter_on, 1}, {&Engine::highpass_on, 1}}},
        {"fake stereo at 0.00005 s is off",
         [](Engine& e) {
             e.StAzFake = 1;
             // A 0.00005 s delay is too short to count, so fake stereo stays off.
             e.channel_delay->delay_time = 0.00005f;
         },
         {{&Engine::fake_stereo_on, 0}}},
        {"fake stereo at -0.001 s is on",
         [](Engine& e) {
             e.StAzFake = 1;
             // A negative delay of 1 ms still turns fake stereo on, so its sign does not switch it
             // off.
             e.channel_delay->delay_time = -0.001f;
         },
         {{&Engine::fake_stereo_on, 1}}},
        {"FM stereo with pre-emphasis not on the output: no composite clipping",
         [](Engine& e) { e.FmEnab = e.FmEncSte = e.FmPreOn = e.LdEnab = e.COMPOS = e.VwRf = 1; },
         {{&Engine::composite_clip_allowed, 0}, {&Engine::composite_clipping_on, 0}, {&Engine::rf_spectrum_on, 0},
          {&Engine::emphasis_on, 1}, {&Engine::fm_preemphasis_only, 0}}},
        {"FM stereo with a pre-emphasised output: composite clipping",
         [](Engine& e) { e.FmEnab = e.FmEncSte = e.FmPreOn = e.FmPreOut = e.LdEnab = e.COMPOS = e.VwRf = 1; },
         {{&Engine::composite_clip_allowed, 1}, {&Engine::composite_clipping_on, 1}, {&Engine::rf_spectrum_on, 1}}},
        {"FM pre-emphasis alone: the power is measured on the stereo output",
         [](Engine& e) { e.FmEnab = e.FmPreOn = 1; },
         {{&Engine::fm_preemphasis_only, 1}, {&Engine::emphasis_on, 1}, {&Engine::lossy_preemphasis, 0}}},
        {"lossy-codec emphasis without FM", [](Engine& e) { e.LoEnab = 1; },
         {{&Engine::lossy_preemphasis, 1}, {&Engine::emphasis_on, 1}}},
        {"lossy-codec emphasis gives way to FM",
         [](Engine& e) { e.LoEnab = e.FmEnab = 1; },
         {{&Engine::lossy_preemphasis, 0}, {&Engine::emphasis_on, 0}}},
        {"second singleband compressor replaces the first", [](Engine& e) { e.SiEnab = e.Si2Enab = 1; },
         {{&Engine::singleband_on, 0}, {&Engine::singleband_2_on, 1}}},
        {"bass protection needs the clipper", [](Engine& e) { e.LdBsPrEn = 1; },
         {{&Engine::bass_protection_on, 0}, {&Engine::clipper_on, 0}}},
        {"bass protection with the clipper", [](Engine& e) { e.LdBsPrEn = e.LdEnab = 1; },
         {{&Engine::bass_protection_on, 1}, {&Engine::clipper_on, 1}}},
        {"post-AGC compressor needs the AGC", [](Engine& e) { e.PACEnab = 1; },
         {{&Engine::post_agc_compressor_on, 0}}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a new engine with seed 1, so no state from an earlier case can affect
        // the flags.
        auto e = std::make_unique<Engine>(1);
        c.set(*e);
        // The flags are derived only here, so the setter must run first; flags read before
        // reconfigure would not reflect the case's settings.
        e->reconfigure(44100.0f, 0);
        // (*e).*flag reads the uint8_t member named by the pointer, which EXPECT_EQ then compares
        // with the int value.
        for (const auto& [flag, value] : c.expect) EXPECT_EQ((*e).*flag, value);
    }
}

TEST(StageFlags, ValuesReadyMadeForTheChain) {
    auto e = std::make_unique<Engine>(1);
    // The pre-amp setting is expected to pass through to pre_amp_gain unchanged.
    e->MainPreA = 4.0f;
    e->clip_drive_extra = 0.5f;
    e->LdValCom = 3.0f;
    e->reconfigure(44100.0f, 0);
    EXPECT_EQ(e->pre_amp_gain, 4.0f);
    // The first reconfigure runs before any composite block, so LdValCom has no effect yet and the
    // drive is only the extra 0.5.
    EXPECT_EQ(e->effective_clip_drive, 0.5f);  // the composite drive counts only after a composite block
    e->block_composite_ran = 1;
    // The same settings are reconfigured again after marking that a composite block ran, so any
    // change in the result comes from that flag alone.
    e->reconfigure(44100.0f, 0);
    // Drive rises from 0.5 to 1.5 only because block_composite_ran was set between the two
    // reconfigures.
    EXPECT_EQ(e->effective_clip_drive, 1.5f);
}
