// The dispatch: one row per catalogue address, the frame around every case
// (reset, the steps between pull and push, the tail, the AGC start gain),
// addresses outside the catalogue, and bodies that are not there yet.
#include "presets/preset_dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "clipper/clip.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/rms_agc.h"
#include "filters/fft_emphasis_filter.h"
#include "preset_fixture.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_dispatch_table.h"
#include "support/temp_log_folder.h"

namespace {

using namespace presets;
using preset_test::apply;
using preset_test::item_value;
using preset_test::shared;

TEST(PresetDispatchTable, OneRowPerCatalogueAddressWithTheKindsOfItsEntries) {
    const PresetCatalogue catalogue;
    std::size_t n = 0;
    for (uint32_t c = 0; c < catalogue.categories.size(); ++c) {
        const auto& entries = catalogue.categories[c].entries;
        for (uint32_t e = 0; e < entries.size(); ++e, ++n) {
            ASSERT_LT(n, dispatch_rows().size());
            const DispatchRow& row = dispatch_rows()[n];
            EXPECT_EQ(row.category, c);
            EXPECT_EQ(row.entry, e);
            EXPECT_EQ(row.kind == PresetKind::none, entry_kind(entries[e]) != EntryKind::preset) << c << "/" << e;
            EXPECT_EQ(find_dispatch_row(c, e), &row);
        }
    }
    EXPECT_EQ(n, 195u);
    EXPECT_EQ(dispatch_rows().size(), 195u);
    std::map<PresetKind, int> kinds;
    for (const DispatchRow& row : dispatch_rows()) ++kinds[row.kind];
    EXPECT_EQ(kinds[PresetKind::inline_direct], 33);
    EXPECT_EQ(kinds[PresetKind::direct_body], 43);
    EXPECT_EQ(kinds[PresetKind::parameter_body], 75);
    EXPECT_EQ(kinds[PresetKind::inline_run], 26);
    EXPECT_EQ(kinds[PresetKind::none], 18);
    // The FM-US adjustments belong to the US category alone, and item steps
    // to the cases that have a registry window.
    for (const DispatchRow& row : dispatch_rows()) {
        if (row.us_params || row.us_fields_factor > 0.0f) {
            EXPECT_EQ(row.category, 3u) << row.entry;
        }
        if (row.us_fields_factor > 0.0f) {
            EXPECT_TRUE(row.kind == PresetKind::inline_direct || row.kind == PresetKind::direct_body) << row.entry;
        }
        if (row.us_params || row.post_amplifier > 0.0f || row.delay_clipping) {
            EXPECT_TRUE(row.kind == PresetKind::parameter_body || row.kind == PresetKind::inline_run)
                << row.category << "/" << row.entry;
        }
    }
    EXPECT_EQ(find_dispatch_row(5, 0), nullptr);
    EXPECT_EQ(find_dispatch_row(0, 50), nullptr);
    EXPECT_EQ(find_dispatch_row(4, 8), nullptr);
}

// Shared cases and bodies: the same body (or run) under the addresses that
// use it, each with its own frame steps and tail.
TEST(PresetDispatchTable, SharedBodiesAndRuns) {
    struct Shared {
        uint32_t c1, e1, c2, e2;
    };
    const Shared same_body[] = {{0, 5, 1, 7},   {0, 24, 1, 26}, {0, 8, 2, 13},  {0, 9, 2, 37},  {0, 26, 1, 28},
                                {0, 45, 1, 46}, {0, 45, 2, 34}, {0, 45, 3, 33}, {0, 49, 2, 50}, {0, 49, 3, 37},
                                {0, 25, 1, 27}, {0, 36, 1, 37}, {2, 25, 2, 44}, {2, 27, 3, 27}, {2, 49, 3, 36},
                                {2, 31, 3, 31}, {0, 38, 3, 32}, {2, 19, 3, 19}};
    for (const Shared& s : same_body) {
        EXPECT_STREQ(find_dispatch_row(s.c1, s.e1)->body, find_dispatch_row(s.c2, s.e2)->body)
            << s.c1 << "/" << s.e1 << " and " << s.c2 << "/" << s.e2;
    }
    EXPECT_STRNE(find_dispatch_row(0, 32)->body, find_dispatch_row(1, 33)->body);
    EXPECT_FLOAT_EQ(find_dispatch_row(3, 28)->us_fields_factor, 1.07f);
    EXPECT_FLOAT_EQ(find_dispatch_row(3, 31)->us_fields_factor, 1.2f);
    EXPECT_FLOAT_EQ(find_dispatch_row(3, 37)->us_fields_factor, 1.15f);
    EXPECT_FLOAT_EQ(find_dispatch_row(0, 5)->post_amplifier, 0.95f);
    EXPECT_EQ(find_dispatch_row(0, 20)->post_amplifier, 0.0f);
    EXPECT_FLOAT_EQ(find_dispatch_row(3, 10)->post_amplifier, 1.0f);
    EXPECT_TRUE(find_dispatch_row(3, 27)->us_params && find_dispatch_row(3, 27)->delay_clipping);
    EXPECT_FALSE(find_dispatch_row(3, 19)->us_params);
    EXPECT_FALSE(find_dispatch_row(3, 24)->us_params);
}

// Settings of an engine that a preset's reset puts back: stirred before
// each address so that the reset has something to do.
void stir(Engine& e) {
    e.MainPreA = 3.0f;
    e.GlobLate = 9;
    e.FmEnab = 1;
    e.clip_drive_extra = 0.7f;
    e.noise_gate_band_level[3] = 0.2f;
    e.agc->agc_target = 12345.0f;
}

TEST(PresetDispatch, AddressesWithoutACaseGetTheResetAndTheStartGainOnly) {
    Engine& e = shared().engine;
    const uint32_t none = 0xFFFFFFFFu;
    const std::pair<uint32_t, uint32_t> addresses[] = {
        {5, 0},  {none, 0}, {0, 50}, {1, 48}, {2, 51}, {3, 38}, {4, 8}, {4, 31}, {4, 32}, {4, none},
        {0, 3},  {0, 4},    {0, 46}, {0, 47}, {1, 5},  {1, 6},  {2, 8}, {2, 9},  {2, 35}, {2, 36},
        {2, 47}, {2, 48},   {3, 8},  {3, 9},  {3, 34}, {3, 35}, {4, 4}, {4, 5}};
    for (const auto& [c, n] : addresses) {
        stir(e);
        e.agc->band_engine[0]->main_gain[0] = 0.5f;
        const PresetReport report = presets::apply_builtin_preset(shared().registry, e, c, n);
        EXPECT_TRUE(report.missing_bodies.empty());
        EXPECT_EQ(e.MainPreA, 1.0f) << c << "/" << n;
        EXPECT_EQ(e.GlobLate, 12) << c << "/" << n;
        EXPECT_EQ(e.FmEnab, 0) << c << "/" << n;
        EXPECT_EQ(e.clip_drive_extra, 0.0f) << c << "/" << n;
        EXPECT_EQ(e.noise_gate_band_level[3], 1.0f) << c << "/" << n;
        EXPECT_EQ(e.agc->agc_target, 35000.0f) << c << "/" << n;
        // The start gain of the reset values: the start-up level 0 gives the
        // divisor 1, so 35000 x 0.01 is clamped to 0.01.
        EXPECT_EQ(e.agc->band_engine[0]->main_gain[0], 0.01f) << c << "/" << n;
    }
}

TEST(PresetDispatch, AMissingBodyLeavesTheResetAndTheTailAndIsNamed) {
    TempLogFolder log;
    const PresetReport report = apply(0, 5);
    ASSERT_EQ(report.missing_bodies.size(), 1u);
    EXPECT_EQ(report.missing_bodies[0], "preset_body_user_0_05");
    EXPECT_EQ(report.rejected_steps, 0);
    EXPECT_NE(
        log.log_text().find("Aurivox: ASSERT failed: factory preset body preset_body_user_0_05 is not available\n"),
        std::string::npos)
        << log.log_text();
    // The tail of 0/5 stands; the rest is the reset's.
    preset_test::expect_items(
        "0/5", {{7, 0.95}, {105, 1}, {10, 0}, {107, 0.61}, {539, 0}, {278, 0}, {257, 0}, {6, 1}, {27, 35000}, {8, 1}});
    // A direct body that calls a body still missing: the body's own writes
    // and the tail stand, the callee is named.
    const PresetReport nested = apply(2, 28);
    ASSERT_EQ(nested.missing_bodies.size(), 1u);
    EXPECT_EQ(nested.missing_bodies[0], "preset_direct_user_0_27");
    preset_test::expect_items("2/28", {{7, 1}, {99, 16200}, {159, 1.0305}, {424, 0.85}, {109, 1}, {110, 1}});
    // Complete presets report nothing.
    for (const auto& [c, n] : {std::pair{0u, 0u}, {2u, 25u}, {2u, 31u}, {3u, 36u}, {4u, 7u}}) {
        const PresetReport r = apply(c, n);
        EXPECT_TRUE(r.missing_bodies.empty()) << c << "/" << n;
        EXPECT_EQ(r.rejected_steps, 0) << c << "/" << n;
    }
}

TEST(PresetDispatch, ItemStepsWriteThroughTheItemsWithoutTheTextForm) {
    ParameterRegistry& r = shared().registry;
    Engine& e = shared().engine;
    presets::apply_builtin_preset(r, e, 4, 4);
    r.pull_engine_into_registry(&e);
    FloatParam* post = r.float_item_at_id(7);
    ASSERT_NE(post, nullptr);
    // Equal value: no change flag; a new value past the item's range stays unclamped.
    post->set_value(0.95f);
    for (int o = 0; o < observer_count; ++o) post->take_changed(o);
    post_amplifier_step(r, 0.95f);
    EXPECT_FALSE(post->take_changed(0));
    post_amplifier_step(r, 1.0f);
    EXPECT_EQ(post->get_value(), 1.0f);
    EXPECT_TRUE(post->take_changed(0));
    r.float_item_at_id(311)->set_value(0.84f);
    r.float_item_at_id(546)->set_value(0.5f);
    delay_clipping_step(r);
    EXPECT_EQ(r.float_item_at_id(546)->get_value(), 0.91999996f);  // (0.84 + 1) x 0.5 in single precision
}

TEST(PresetDispatch, TheFmUsAdjustmentFollowsTheBodyAndPrecedesTheDerivation) {
    // 3/25: the run's drive 1.4 and highs priority 0.035 through the items.
    apply(3, 25);
    preset_test::expect_items("3/25", {{8, 1.2173914}, {443, 0.052500002}, {424, 1}});
    apply(3, 26);
    preset_test::expect_items("3/26", {{8, 1.0}, {443, 0.03}});
    // 3/27: adjustment, then #546 from the run's #311 0.84.
    apply(3, 27);
    preset_test::expect_items("3/27", {{8, 1.478261}, {443, 0.052500002}, {546, 0.91999996}});
    // The twins without the adjustment keep the run's values.
    apply(2, 27);
    preset_test::expect_items("2/27", {{8, 1.7}, {443, 0.035}, {546, 0.91999996}, {424, 0.62}});
}

}  // namespace
