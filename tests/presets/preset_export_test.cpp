// A factory preset written to a settings file and read back into another
// engine: every setting the file covers holds the value it held under the
// preset, as far as its text in the file carries it, each curve point
// included. A curve's lowest points share their names in the file (points 0
// and 1 are both "PEQ 10 Hz"), so a preset must give them one value; a real
// beyond its item's limits is read as it stands.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "preset_fixture.h"
#include "support/audio_files.h"

namespace {

using preset_test::EngineAndRegistry;

// The texts the item gives each of its rows in a settings file: what the
// file can carry of its value (nine decimals of a real, seven of a curve
// point).
std::vector<std::string> file_texts(ParamItem* item) {
    std::vector<std::string> texts;
    for (int row = 0; row < item->rows(); ++row) texts.emplace_back(item->value_text(row));
    return texts;
}

// The settings a file covers whose texts differ between the two
// registries, as "section | key: preset text, read text" (a curve's first
// differing point).
std::vector<std::string> differences(ParameterRegistry& preset, ParameterRegistry& read) {
    std::vector<std::string> found;
    for (int32_t i = 0; i < preset.settings_count; ++i) {
        ParamItem* a = preset.item_at_index(i);
        ParamItem* b = read.item_at_index(i);
        if (!a->saved || !a->value_text(0)) continue;
        const std::vector<std::string> want = file_texts(a), got = file_texts(b);
        for (std::size_t row = 0; row < want.size(); ++row) {
            if (want[row] == got[row]) continue;
            found.push_back(a->section + " | " + a->name(static_cast<int>(row)) + ": " + want[row] + ", " +
                            got[row]);
            break;
        }
    }
    return found;
}

// Presets of each kind, among them those whose lowest curve points are
// shaped and those holding reals beyond their items' limits. (The acceptance
// run holds every factory preset's export to the preset's output bytes.)
struct Address {
    uint32_t category, entry;
    const char* why;
};
const Address addresses[] = {
    {0, 5, "list: three curves shaped at their lowest points"},
    {0, 17, "list: curves sampled at points 16 and 32, which share their names"},
    {1, 26, "list: the phase equaliser's curve shaped at its lowest points"},
    {0, 41, "direct body: a real beyond its item's maximum"},
    {0, 43, "direct body: a real beyond its item's maximum"},
    {2, 49, "inline run: the equaliser's curve shaped at its lowest points"},
    {3, 19, "FM US list"},
    {4, 1, "AM, inline direct writes"},
};

TEST(PresetExport, FactoryPresetsReadBackFromTheirSettingsFiles) {
    EngineAndRegistry& preset = preset_test::shared();
    EngineAndRegistry read;
    test_support::TempDir dir;
    const std::string file = dir.file("export.vxs");
    for (const Address& a : addresses) {
        preset_test::apply(a.category, a.entry);
        std::ofstream(file, std::ios::binary) << preset.registry.vxs_text();
        // Reals beyond their limits are read as they stand, each with a
        // warning: the check is on the values.
        ASSERT_TRUE(VxsLoadRequest().load(&read.engine, read.registry, file.c_str()));
        read.registry.pull_engine_into_registry(&read.engine);
        EXPECT_EQ(differences(preset.registry, read.registry), std::vector<std::string>{})
            << a.category << "/" << a.entry << ": " << a.why;
    }
}

}  // namespace
