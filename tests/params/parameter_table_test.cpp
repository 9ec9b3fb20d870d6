// The parameter table's rows and passes: the registry it builds (compared
// with a checked-in dump verified against the tables), the positions every
// pass fetches, and the settling of the enabled states.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/build_paths.h"
#include "table_dump.h"
#include "table_fixture.h"
#include "test_registry.h"

using table_fixture::enabled_flags;

namespace {

// The reference dump is read from the source tree through build_paths::source_dir, so the test
// finds the same file whichever folder the build runs in.
std::string expected_dump_path() {
    return std::string(build_paths::source_dir) + "/tests/params/parameter_table_dump.txt";
}

}  // namespace

TEST(ParameterTable, RegistryMatchesTheCheckedInDump) {
    Engine engine(1);
    ParameterRegistry r(engine);
    std::string actual = table_dump::dump(r, engine);
    // When AURIVOX_TABLE_DUMP_OUT is set, the current dump is written to that path before the
    // comparison. A changed table can then be inspected and checked against the tables before the
    // reference file is replaced.
    if (const char* out = std::getenv("AURIVOX_TABLE_DUMP_OUT")) std::ofstream(out) << actual;
    std::string expected = test_registry::read_bytes(expected_dump_path());
    // An empty result means the reference file was not read or holds nothing. The failure message
    // names the path that was tried.
    ASSERT_FALSE(expected.empty()) << expected_dump_path();
    std::istringstream a(actual), x(expected);
    std::string la, lx;
    int line = 0;
    // Both streams are read line by line in step. The loop ends only when both are exhausted, and
    // the first unequal pair stops the test with its 1-based line number.
    while (true) {
        bool more_a = static_cast<bool>(std::getline(a, la));
        bool more_x = static_cast<bool>(std::getline(x, lx));
        ++line;
        if (!more_a && !more_x) break;
        ASSERT_EQ(la, lx) << "first difference at line " << line;
    }
}

TEST(ParameterTable, EveryIdMapsToThePositionItsRowTakes) {
    Engine engine(1);
    ParameterRegistry r(engine);
    int aliases = 0;
    for (int32_t i = 0; i < r.item_count(); ++i) {
        ParamItem* item = r.item_at_index(i);
        // Rows with id -1 have no id entry and can only be reached by position.
        if (item->id == -1) continue;
        // An alias repeats the id of the item it stands for, but the id lookup never returns the
        // alias itself.
        if (item->type_code == type_alias_item) {
            ++aliases;
            EXPECT_NE(r.item_at_id(item->id), item) << "alias of " << item->id;
            continue;
        }
        EXPECT_EQ(r.index_of(item->id), i) << "id " << item->id;
    }
    // At least one alias must exist, so the alias branch above is really exercised.
    EXPECT_GT(aliases, 0);
    // The console edition has no "Sound cards" page and no plug-in rows.
    for (int32_t id : {526, 10439, 10185, 232, 233}) EXPECT_EQ(r.item_at_id(id), nullptr) << id;
    EXPECT_STREQ(static_cast<WarningItem*>(r.item_at_id(10428))->title, "FM Transmitter Synchronization warning");
}

// Each case sets the edition flags and expects its extra rows beyond the plain console registry.
// Standalone adds 6 rows, and the player or VST plug-in adds 2. With both plug-in flags set there
// are still 2 extra rows, and the row carries the player's host text.
TEST(ParameterTable, EditionsAddTheirRowsAndKeepTheOthersInOrder) {
    struct Case { uint8_t standalone, player, vst; int extra; const char* host_row; const char* warning; };
    const Case cases[] = {
        {1, 0, 0, 6, nullptr, "Sound card synchronization warning"},
        {0, 1, 0, 2, "Winamp bug fix|%s", "FM Transmitter Synchronization warning"},
        {0, 0, 1, 2, "VST workaround|%s", "FM Transmitter Synchronization warning"},
        {0, 1, 1, 2, "Winamp bug fix|%s", "FM Transmitter Synchronization warning"},
    };
    Engine plain_engine(1);
    ParameterRegistry plain(plain_engine);
    for (const Case& c : cases) {
        Engine engine(1);
        engine.edition_standalone = c.standalone;
        engine.edition_player_plugin = c.player;
        engine.edition_vst_plugin = c.vst;
        ParameterRegistry r(engine);
        // The extra rows count toward settings_count as well as item_count, so they fall inside
        // the saved settings range.
        EXPECT_EQ(r.item_count(), plain.item_count() + c.extra);
        EXPECT_EQ(r.settings_count, plain.settings_count + c.extra);
        if (c.host_row) {
            EXPECT_EQ(r.item_at_id(232)->labels.texts[1], c.host_row);
        }
        EXPECT_STREQ(static_cast<WarningItem*>(r.item_at_id(10428))->title, c.warning);
        // Every pass fetches the item its row created: no row logs a mismatch.
        for (TablePassMode mode : {update_enabled, items_to_engine, engine_to_items, keep_frequency_order,
                                   update_shown, apply_ui_level_pass, TablePassMode(2)})
            r.table_pass(engine, mode);
        // Item 10383 is a ScopeMarker in every edition, including those that add rows.
        EXPECT_EQ(r.item_at_id(10383)->type_code, type_scope_marker);
    }
}

TEST(ParameterTable, EnabledStatesSettleWithinTheRefresh) {
    // Random switch settings: after the refresh's three passes a fourth
    // changes no enabled flag.
    std::mt19937 random(7);
    // The generator's fixed seed of 7 gives the same 40 rounds on every run.
    for (int round = 0; round < 40; ++round) {
        Engine engine(1);
        ParameterRegistry r(engine);
        for (int32_t i = 0; i < r.item_count(); ++i) {
            ParamItem* item = r.item_at_index(i);
            if (auto* b = dynamic_cast<BoolParam*>(item)) b->set_value(random() % 2);
            if (auto* c = dynamic_cast<ChoiceParam*>(item); c && c->option_count > 0)
                c->set_key(c->options[random() % c->option_count].key);
            // random() % 3 gives 0, 1 or 2, and halving it puts a float at its minimum, midpoint
            // or maximum. For limits 0..10 that is 0, 5 or 10.
            if (auto* f = dynamic_cast<FloatParam*>(item)) f->set_value(f->minimum + (f->maximum - f->minimum) * (random() % 3) / 2.0f);
            if (auto* n = dynamic_cast<IntParam*>(item)) n->set_value(random() % 2 ? n->minimum : n->maximum);
        }
        r.refresh_parameters(&engine);
        // The flags captured after the refresh must be reproduced exactly by one more
        // update_enabled pass.
        std::vector<uint8_t> settled = enabled_flags(r);
        r.table_pass(engine, update_enabled);
        ASSERT_EQ(enabled_flags(r), settled) << "round " << round;
    }
}

TEST(ParameterTable, OtherModesChangeOnlyWhatTheirStepsChange) {
    Engine engine(1);
    ParameterRegistry r(engine);
    // The dump and the cleared flags fix the starting point. After the three passes, the changed
    // flags show only what these passes raised.
    std::string before = table_dump::dump(r, engine);
    table_fixture::forget_changes(r);
    // Mode 2 and any unknown mode run only the chained setters; a second
    // engine-to-items pass over unchanged values raises no value flag except
    // at choice items, whose key setter raises at every match.
    for (TablePassMode mode : {TablePassMode(2), TablePassMode(42), engine_to_items}) {
        r.table_pass(engine, mode);
        for (int32_t i = 0; i < r.item_count(); ++i) {
            ParamItem* item = r.item_at_index(i);
            // take_changed reads observer 2's flag and clears it. Each mode's check therefore sees
            // only the flags raised by that mode's pass.
            bool changed = item->take_changed(2, 0.0f);
            bool choice = item->type_code == type_choice_param;
            // Display and warning items are left out of the check, which applies only to the other
            // rows.
            if (dynamic_cast<OneShotDisplay*>(item) || dynamic_cast<TimedDisplay*>(item) ||
                dynamic_cast<MonoMeterDisplay*>(item) || dynamic_cast<StereoMeterDisplay*>(item) ||
                dynamic_cast<DeclipperDisplay*>(item) || dynamic_cast<RfSpectrumDisplay*>(item) ||
                item->type_code == type_warning_item)
                continue;
            // The only expected flags are those of choice items in the engine_to_items round.
            EXPECT_EQ(changed, mode == engine_to_items && choice) << "mode " << mode << " item " << item->id;
        }
    }
    // The whole dump must be unchanged: limits, defaults, visibility levels, shown and enabled
    // states.
    EXPECT_EQ(table_dump::dump(r, engine), before);
}
