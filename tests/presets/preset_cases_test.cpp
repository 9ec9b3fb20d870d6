// Cases of single presets that depend on the order of writes, on values
// computed from engine values, on shared cases and on the category steps,
// each against the numbers the presets are known to produce.
#include <gtest/gtest.h>

#include "clipper/clip.h"
#include "dynamics/bass_boost.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/final_limiter.h"
#include "dynamics/noise_gate.h"
#include "dynamics/rms_agc.h"
#include "filters/fft_emphasis_filter.h"
#include "preset_fixture.h"

namespace {

using preset_test::apply;
using preset_test::expect_items;
using preset_test::item_value;
using preset_test::shared;

Engine& engine() { return shared().engine; }
ParameterRegistry& registry() { return shared().registry; }

// The item's value after the reset alone (a sub-heading: nothing but the reset).
double reset_value(int32_t id) {
    apply(4, 5);
    return item_value(registry(), id);
}

TEST(PresetCases, AmCasesDifferByRegionMoreBassAndReducedCpu) {
    apply(4, 0);
    // The engine holds the drive 2.0 it was given; the item shows drive 3.0.
    EXPECT_EQ(engine().clip_drive_extra, 2.0f);
    expect_items(
        "4/0",
        {{8, 3.0}, {244, 0}, {539, 1}, {287, 1}, {105, 0}, {107, 1.0}, {257, 1}, {99, 4500}, {6, 40}, {27, 30000}});
    // Slot 0 of the speed arrays goes with the ten bands.
    EXPECT_EQ(engine().classic_multiband->upspeed_slot0, 0.00013f);
    EXPECT_EQ(engine().classic_multiband->downspeed_slot0, 0.0008f);
    // The AGC start gain from #27 = 30000, #6 = 40 and the start-up level 0
    // (divisor 1): clamped to 0.01.
    EXPECT_EQ(engine().agc->band_engine[0]->main_gain[0], 0.01f);
    apply(4, 1);
    expect_items("4/1", {{244, 1}, {99, 4500}, {8, 3.0}});
    apply(4, 3);
    expect_items("4/3", {{244, 1}, {99, 5000}});
    apply(4, 6);
    expect_items("4/6", {{244, 0}, {8, 1.0}, {539, 0}, {287, 0}, {105, 1}, {107, 1.5}, {257, 0}, {99, 4500}});
    apply(4, 7);
    expect_items("4/7", {{105, 1}, {107, 1.5}, {257, 0}, {99, 5000}, {6, 40}});
}

TEST(PresetCases, GenericFactoryPresets) {
    apply(0, 1);
    expect_items("0/1", {{11, 1}, {25, 1}, {33, 1}, {93, 0.6}, {94, 0.5}, {6, 10}, {7, 0.93}, {228, 3}, {229, 2}});
    const double agc = reset_value(25), azimuth = reset_value(225);
    apply(0, 2);
    // Band soft limits copied in band order; the AGC as the reset left it.
    expect_items("0/2", {{35, 3900},
                         {36, 7460},
                         {37, 8470},
                         {38, 8810},
                         {39, 8310},
                         {40, 7630},
                         {41, 6440},
                         {42, 4410},
                         {43, 2880},
                         {44, 1020},
                         {25, agc},
                         {10, 1},
                         {45, 0.00013},
                         {64, 0.001}});
    apply(0, 48);
    expect_items("0/48", {{263, 9}, {25, agc}, {225, azimuth}, {228, 5}});
    EXPECT_EQ(engine().GlobLate, 9);
}

TEST(PresetCases, GenericTailsAndRuns) {
    // 0/25: the second values of the five settings its run sets twice.
    apply(0, 25);
    expect_items("0/25", {{311, 0.89}, {409, 9}, {395, 65}, {396, 220}, {294, 0.5}, {107, 0.95}, {539, 0}});
    // 0/32: switched off by its run, no tail; #546 derived from #311 0.86.
    apply(0, 32);
    expect_items("0/32", {{10, 0}, {257, 0}, {278, 0}, {539, 0}, {105, 1}, {107, 1}, {7, 0.95}, {546, 0.93}});
    EXPECT_EQ(registry().float_item_at_id(546)->get_value(), (0.86f + 1.0f) * 0.5f);
    // 1/33: the same run with the output stages on.
    apply(1, 33);
    expect_items("1/33", {{10, 1}, {257, 1}, {278, 1}, {539, 1}, {351, 1}, {546, 0.93}});
    // 0/33 and 1/34 share a run; only the generic tail turns the final
    // limiter on and the advanced clipper off.
    apply(0, 33);
    expect_items("0/33", {{7, 0.9659363}, {105, 1}, {539, 0}, {546, 0.9719372}});
    apply(1, 34);
    expect_items("1/34", {{105, 0}, {10, 0}, {278, 0}, {539, 1}});
    // Tails that leave the body's values: 0/26's #331, 0/13's FM switch.
    apply(0, 26);
    expect_items("0/26", {{331, 0.5}, {7, 0.92}});
    apply(0, 13);
    expect_items("0/13", {{109, 0}});
}

TEST(PresetCases, WebRadioPresets) {
    apply(1, 0);
    // Twice the AGC's default band 1+2 upspeed; bands 9 and 10 clip at the
    // single-precision value next above 1.5.
    expect_items("1/0", {{29, 0.000004192}, {8, 1.5}, {73, 1.5000002}, {74, 1.5000002}, {243, 2}, {11, 0}});
    EXPECT_EQ(engine().agc->band_up_speed[0], 2.0f * 2.096e-6f);
    const double link = reset_value(89), filter = reset_value(98), boost = reset_value(227), reverb = reset_value(242),
                 strength = reset_value(228);
    apply(1, 1);
    expect_items("1/1", {{27, 35000}, {89, link}, {98, filter}});
    apply(1, 3);
    expect_items("1/3", {{227, boost}, {242, reverb}, {228, strength}, {226, 1}, {19, 0}, {22, 0}});
    apply(1, 4);
    expect_items("1/4", {{107, 0.85}, {105, 1}});
    apply(1, 47);
    const float* t = engine().noise_gate->noise_threshold;
    EXPECT_EQ(t[0], 307.19998f);
    EXPECT_EQ(t[1], 307.19998f);
    EXPECT_EQ(t[2], 307.19998f);
    EXPECT_EQ(t[3], 460.80005f);
    EXPECT_EQ(t[4], 523.07025f);
    EXPECT_EQ(t[5], 523.07025f);
    EXPECT_EQ(t[6], 609.81494f);
    EXPECT_EQ(t[7], 570.5142f);
    expect_items("1/47", {{65, 20}, {69, 20}, {70, 0.8018018}, {254, 3}, {539, 0}, {280, 0.10069999}});
    EXPECT_EQ(engine().classic_multiband->clip_factor_slot0, 20.0f);
    apply(1, 46);
    expect_items("1/46", {{7, 0.95}, {279, 12}, {278, 1}, {10, 1}});
}

TEST(PresetCases, FmEuropeFactoryPresets) {
    for (int repeat = 0; repeat < 2; ++repeat) {
        apply(2, 0);
        expect_items("2/0", {{29, 0.000004192}});
        apply(2, 5);
        expect_items("2/5", {{529, 0.6}});
    }
    apply(2, 2);
    expect_items("2/2", {{242, 1}, {257, 1}, {107, 1}, {8, 2.6}, {539, 1}, {287, 1}});
    apply(2, 7);
    expect_items("2/7", {{242, 0}, {257, 0}, {107, 1.2}, {8, 1}, {539, 0}, {287, 0}});
    apply(2, 3);
    expect_items("2/3", {{227, 0}, {226, 1}, {19, 0}, {22, 0}});
    const double band4 = reset_value(68);
    apply(2, 1);
    expect_items("2/1", {{65, 2.5}, {66, 2.5}, {67, 2}, {68, band4}});
    // Both emphasis stages at 50 us, FM and pre-emphasis on.
    for (uint32_t e : {0u, 4u, 6u, 7u, 13u, 25u, 28u, 31u, 33u, 34u}) {
        apply(2, e);
        EXPECT_EQ(engine().preemphasis_filter->time_constant_choice, 0) << e;
        EXPECT_EQ(engine().emphasis_split_filter->time_constant_choice, 0) << e;
        EXPECT_EQ(engine().FmEnab, 1) << e;
        EXPECT_EQ(engine().FmPreOn, 1) << e;
    }
}

TEST(PresetCases, FmEuropeBodiesRunsAndTails) {
    apply(2, 31);
    // The drive written twice and band 9's equaliser written twice: the
    // second values; the sensitivities scaled once.
    expect_items("2/31", {{8, 2.24}, {83, 1.9753088}, {394, 1.8666667}, {449, 1}, {424, 0.76}, {159, 1.10404}});
    EXPECT_EQ(engine().clipper->lane_value, 1.0f);
    apply(2, 30);
    expect_items("2/30", {{13, 0.65}, {394, 1.8000001}});
    EXPECT_NEAR(engine().noise_gate->noise_threshold[1], 0.26893, 0.00001);
    apply(2, 33);
    EXPECT_EQ(engine().noise_gate->noise_threshold[6], 51.08494f);
    EXPECT_EQ(engine().noise_gate->noise_threshold[7], 72.81777f);
    expect_items("2/33", {{546, 0.94}, {8, 2.2}, {424, 1}});
    // Runs: the engine takes the tail's #424 after the push.
    apply(2, 25);
    expect_items("2/25", {{424, 0.9}, {409, 9}, {311, 0.89}});
    apply(2, 44);
    expect_items("2/44", {{424, 0.9}, {244, 0}, {431, 1}, {422, 1}});
    apply(2, 45);
    expect_items("2/45", {{424, 0.6}, {431, 1}, {422, 1}});
    apply(2, 42);
    expect_items("2/42", {{546, 0.895}, {422, 1}, {431, 1}});
    apply(2, 43);
    expect_items("2/43", {{546, 0.97}});
    // 2/41: its four curves flat.
    apply(2, 41);
    for (int32_t id : {1548, 1275, 1004, 565}) {
        auto* curve = dynamic_cast<CurveParam*>(registry().item_at_id(id));
        ASSERT_NE(curve, nullptr);
        for (int p = 0; p < curve_point_count; ++p) EXPECT_EQ(curve->points()->values[p], 0.0f) << id << " " << p;
    }
    // 2/49: its run sends "75", the tail writes 50 us into both stages.
    apply(2, 49);
    EXPECT_EQ(engine().preemphasis_filter->time_constant_choice, 0);
    EXPECT_EQ(engine().emphasis_split_filter->time_constant_choice, 0);
    expect_items("2/49", {{263, 9}, {422, 0}, {431, 1}, {424, 0.6}});
    apply(2, 37);
    expect_items("2/37", {{424, 0.49}, {431, 1}, {422, 1}});
}

TEST(PresetCases, FmUsFactoryPresetsAndTheirDrives) {
    const struct {
        uint32_t entry;
        float drive;
    } drives[] = {{0, 1.3043479f}, {1, 1.7391305f}, {2, 2.2608695f}, {3, 2.2608695f},
                  {4, 2.5f},       {5, 3.3333333f}, {6, 2.1666665f}, {7, 0.86956525f}};
    for (const auto& d : drives) {
        apply(3, d.entry);
        EXPECT_EQ(static_cast<float>(item_value(registry(), 8)), d.drive) << "3/" << d.entry;
        // No preset writes the highs priority: the reset's 0.05 grows by half.
        EXPECT_EQ(engine().clipper->highs_priority, 0.075f) << "3/" << d.entry;
        EXPECT_EQ(engine().preemphasis_filter->time_constant_choice, 1) << "3/" << d.entry;
        EXPECT_EQ(engine().emphasis_split_filter->time_constant_choice, 1) << "3/" << d.entry;
    }
    apply(3, 7);
    expect_items("3/7", {{242, 0}, {257, 0}, {107, 1.2}, {539, 0}, {287, 0}});
    const double limit = reset_value(17), speed = reset_value(18), boost = reset_value(227);
    apply(3, 3);
    expect_items("3/3", {{226, 1}, {19, 0}, {22, 0}, {227, boost}, {17, limit}, {18, speed}});
    apply(3, 5);
    expect_items("3/5", {{529, 0.6}, {107, 0.8}, {74, 1.3}});
}

TEST(PresetCases, FmUsBodiesRunsAndTails) {
    apply(3, 31);
    // 2.24 divided by 1.2.
    expect_items("3/31", {{8, 1.8666666}, {424, 1}, {159, 1.10404}});
    apply(3, 30);
    expect_items("3/30", {{99, 16280}, {116, 4.04}});
    apply(3, 36);
    expect_items("3/36", {{263, 9}, {8, 1.2}});
    EXPECT_EQ(engine().clipper->highs_priority, 0.05f);
    EXPECT_EQ(engine().emphasis_split_filter->time_constant_choice, 1);
    apply(3, 21);
    expect_items("3/21", {{99, 16500}, {110, 1}, {109, 1}});
    // No US tail writes a BS412 setting: the run's own values stay.
    apply(3, 25);
    expect_items("3/25", {{424, 1}, {431, 0}, {422, 0}, {244, 1}});
}

}  // namespace
