// The FM-US adjustments (drive lowered, highs priority raised) on engine
// values and on items, and the clip sensitivity scaling.
#include "presets/preset_adjustments.h"

#include <gtest/gtest.h>

#include "clipper/clip.h"
#include "preset_fixture.h"

namespace {

using preset_test::shared;

// The cases show the rule: values from 0 up to 1.15 grow by half but stop at 1.15, so 0.8 gives
// 1.2, capped to 1.15. Values at or above 1.15, and 0 or below, stay. 0.035 gives 0.0525, which as
// a float is 0.052500002.
TEST(PresetAdjustments, HighsPriorityRule) {
    const struct {
        float in, out;
    } cases[] = {{0.5f, 0.75f}, {0.8f, 1.15f},  {1.15f, 1.15f},         {1.3f, 1.3f},
                 {0.0f, 0.0f},  {-0.2f, -0.2f}, {0.035f, 0.052500002f}, {0.02f, 0.03f}};
    for (const auto& c : cases) EXPECT_EQ(presets::us_highs_priority(c.in), c.out) << c.in;
}

TEST(PresetAdjustments, FieldsDivideTheDriveAndRaiseTheHighsPriority) {
    Engine& e = shared().engine;
    e.clip_drive_extra = 0.24f;  // drive 1.24
    e.clipper->highs_priority = 0.5f;
    // The shown drive (extra + 1) is divided by the factor and stored back minus 1: 1.24 / 1.2 =
    // 1.0333, so extra becomes 0.0333. The highs priority goes 0.5 to 0.75.
    presets::us_fm_adjust_fields(e, 1.2f);
    EXPECT_EQ(e.clip_drive_extra, (0.24f + 1.0f) / 1.2f - 1.0f);
    EXPECT_NEAR(e.clip_drive_extra + 1.0f, 1.0333, 0.0001);
    EXPECT_EQ(e.clipper->highs_priority, 0.75f);
    // Applied twice, it acts twice.
    presets::us_fm_adjust_fields(e, 1.2f);
    // The second call works on the already raised value: 0.75 × 1.5 = 1.125.
    EXPECT_EQ(e.clipper->highs_priority, 1.125f);
}

TEST(PresetAdjustments, ParamsMultiplyTheDriveItem) {
    ParameterRegistry& r = shared().registry;
    r.float_item_at_id(8)->set_value(1.15f);
    r.float_item_at_id(443)->set_value(0.8f);
    // Drive item #8 is multiplied and item #443 follows the highs priority rule (0.8 to 1.15).
    presets::us_fm_adjust_params(r);
    EXPECT_EQ(r.float_item_at_id(8)->get_value(), 1.0f);     // 1.15 x 0.86956525, exactly
    EXPECT_EQ(r.float_item_at_id(443)->get_value(), 1.15f);  // past the item's maximum of 1
}

TEST(PresetAdjustments, ScaleClipSensitivities) {
    Engine& e = shared().engine;
    e.clipper->mids_sensitivity = 1.4f;
    e.clipper->highs_sensitivity = 0.5f;
    // Mids are scaled by 4/3 (1.4 to 1.8666667) and highs are doubled (0.5 to 1.0). A second call
    // doubles highs again, to 2.0.
    presets::scale_clip_sensitivities(e);
    EXPECT_EQ(e.clipper->mids_sensitivity, 1.8666667f);
    EXPECT_EQ(e.clipper->highs_sensitivity, 1.0f);
    e.clipper->mids_sensitivity = 1.36f;
    presets::scale_clip_sensitivities(e);
    EXPECT_EQ(e.clipper->mids_sensitivity, 1.8133334f);
    EXPECT_EQ(e.clipper->highs_sensitivity, 2.0f);  // scaled twice
}

}  // namespace
