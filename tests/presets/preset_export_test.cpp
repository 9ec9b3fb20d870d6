// A factory preset written to a settings file and read back into another
// engine: every setting the file covers holds the value it held under the
// preset, each curve point included, so the file processes like the preset.
// A curve's lowest points share their names in the file (points 0 and 1 are
// both "PEQ 10 Hz"), so a preset must give them one value; a real beyond
// its item's limits is read as it stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "preset_fixture.h"
#include "presets/preset_catalogue.h"
#include "support/audio_files.h"

namespace {

using preset_test::EngineAndRegistry;

// The item's values exactly: reals and curve points by their bits (in hex
// float), the others by their settings-file text, which is exact for them.
std::vector<std::string> exact_values(ParamItem* item) {
    std::vector<std::string> values;
    char text[64];
    if (auto* curve = dynamic_cast<CurveParam*>(item)) {
        for (float v : curve->curve.values) {
            std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
            values.emplace_back(text);
        }
    } else if (auto* real = dynamic_cast<FloatParam*>(item)) {
        std::snprintf(text, sizeof text, "%a", static_cast<double>(real->get_value()));
        values.emplace_back(text);
    } else {
        values.emplace_back(item->value_text(0));
    }
    return values;
}

// The settings a file covers that differ between the two registries, as
// "section | key: preset value, read value" (a curve's first differing
// point).
std::vector<std::string> differences(ParameterRegistry& preset, ParameterRegistry& read) {
    std::vector<std::string> found;
    for (int32_t i = 0; i < preset.settings_count; ++i) {
        ParamItem* a = preset.item_at_index(i);
        ParamItem* b = read.item_at_index(i);
        if (!a->saved || !a->value_text(0)) continue;
        const std::vector<std::string> want = exact_values(a), got = exact_values(b);
        for (std::size_t row = 0; row < want.size(); ++row) {
            if (want[row] == got[row]) continue;
            found.push_back(a->section + " | " + a->name(static_cast<int>(row)) + ": " + want[row] + ", " +
                            got[row]);
            break;
        }
    }
    return found;
}

TEST(PresetExport, EveryFactoryPresetReadsBackFromItsSettingsFile) {
    EngineAndRegistry& preset = preset_test::shared();
    EngineAndRegistry read;
    test_support::TempDir dir;
    const std::string file = dir.file("export.vxs");
    const presets::PresetCatalogue catalogue;
    int presets_checked = 0;
    for (uint32_t c = 0; c < catalogue.categories.size(); ++c) {
        const presets::PresetCategory& category = catalogue.categories[c];
        for (uint32_t e = 0; e < category.entries.size(); ++e) {
            if (presets::entry_kind(category.entries[e]) != presets::EntryKind::preset) continue;
            ++presets_checked;
            preset_test::apply(c, e);
            std::ofstream(file, std::ios::binary) << preset.registry.vxs_text();
            // Reals beyond their limits are read as they stand, each with a
            // warning: the check is on the values.
            ASSERT_TRUE(VxsLoadRequest().load(&read.engine, read.registry, file.c_str()));
            read.registry.pull_engine_into_registry(&read.engine);
            EXPECT_EQ(differences(preset.registry, read.registry), std::vector<std::string>{})
                << c << "/" << e << " " << category.entries[e];
        }
    }
    EXPECT_EQ(presets_checked, 177);
}

}  // namespace
