// Factory presets through the real program: -p applies the preset and -x
// exports what the engine then holds (a sample from every category), a
// preset whose settings are not all in the program says which body is
// missing, and a preset takes the place of any settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "params/parameter_registry.h"
#include "program_runner.h"
#include "settings_text.h"

namespace {

using namespace test_support;
using e2e::ProgramResult;
using e2e::run_aurivox;

using e2e::parse_settings;
using e2e::SettingsText;

// The settings-file section and name of each parameter, from the program's
// own table.
struct ParameterNames {
    Engine engine{1};
    ParameterRegistry registry{engine};
    std::pair<std::string, std::string> of(int32_t id) {
        ParamItem* item = registry.item_at_id(id);
        if (!item) return {};
        return {item->section, item->name(0)};
    }
};

ParameterNames& names() {
    static ParameterNames instance;
    return instance;
}

// A stated value: a number, or (for a choice) the option's file text.
struct Stated {
    int32_t id;
    const char* value;
};

void expect_exported(const SettingsText& file, const std::string& preset, std::initializer_list<Stated> values) {
    for (const Stated& v : values) {
        const auto [section, name] = names().of(v.id);
        const auto s = file.find(section);
        ASSERT_NE(s, file.end()) << preset << " #" << v.id << " section " << section;
        const auto n = s->second.find(name);
        ASSERT_NE(n, s->second.end()) << preset << " #" << v.id << " " << name;
        char* end = nullptr;
        const double want = std::strtod(v.value, &end);
        if (*end != '\0') {
            EXPECT_EQ(n->second, v.value) << preset << " #" << v.id;
        } else {
            // The file keeps nine decimals.
            EXPECT_NEAR(std::strtod(n->second.c_str(), nullptr), want, 5e-10 + std::fabs(want) * 2e-7)
                << preset << " #" << v.id << " " << name << "=" << n->second;
        }
    }
}

SettingsText export_preset(TempDir& dir, const std::string& preset, ProgramResult* result = nullptr) {
    const std::string out = dir.file("preset.vxs");
    std::filesystem::remove(out);  // a run that fails leaves no file to read
    const ProgramResult r = run_aurivox({{"-q", "-p", preset, "-x", out}, {}, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0) << preset << "\n" << r.err;
    if (result) *result = r;
    return parse_settings(text_of(read_file(out)));
}

TEST(ProgramPresets, EachCategoryExportsItsPresetsValues) {
    TempDir dir;
    ProgramResult r;
    SettingsText f = export_preset(dir, "generic/speech", &r);
    EXPECT_EQ(r.err, "");  // complete presets say nothing, even without -q's silence on warnings
    expect_exported(f, "0/2",
                    {{35, "3900"},
                     {39, "8310"},
                     {44, "1020"},
                     {75, "0.7"},
                     {76, "0.8"},
                     {10, "1"},
                     {105, "1"},
                     {90, "1"},
                     {6, "10"},
                     {7, "0.93"},
                     {94, "0.002"}});
    f = export_preset(dir, "web/thin-stream");
    expect_exported(f, "1/47",
                    {{13, "7.5"},
                     {220, "1.5000002"},
                     {254, "3"},
                     {65, "20"},
                     {70, "0.8018018"},
                     {107, "1.5"},
                     {280, "0.10069999"},
                     {539, "0"},
                     {258, "3500"},
                     {261, "0.98099995"}});
    f = export_preset(dir, "europe/extreme (europe");
    expect_exported(
        f, "2/5",
        {{529, "0.6"}, {8, "4"}, {228, "8"}, {107, "0.85"}, {111, "50"}, {65, "2.2"}, {109, "1"}, {110, "1"}});
    f = export_preset(dir, "europe/rapture ii fm (europe");
    expect_exported(f, "2/25", {{424, "0.9"}, {409, "9"}, {311, "0.89"}, {8, "1.4"}, {243, "Yes"}, {99, "16200"}});
    f = export_preset(dir, "75/soft fm");
    expect_exported(f, "3/7", {{8, "0.86956525"}, {107, "1.2"}, {242, "0"}, {257, "0"}, {111, "75"}, {443, "0.075"}});
    f = export_preset(dir, "75/extreme");
    expect_exported(f, "3/5", {{8, "3.3333333"}, {529, "0.6"}, {107, "0.8"}});
    f = export_preset(dir, "am/soft am transmitter - north");
    expect_exported(f, "4/7", {{99, "5000"}, {105, "1"}, {107, "1.5"}, {257, "0"}, {8, "1"}, {6, "40"}, {27, "30000"}});
}

// A whole preset name chooses that preset even where longer names contain it:
// the AM transmitters export their own settings, not their "More bass"
// variants'.
TEST(ProgramPresets, AWholeNameChoosesThePresetThatLongerNamesContain) {
    TempDir dir;
    const std::string out = dir.file("preset.vxs");
    struct Case {
        const char* value;
        const char* chosen;
        std::initializer_list<Stated> values;
    };
    const Case cases[] = {
        {"AM/AM Transmitter - Europe", "AM Transmitter - Europe", {{244, "0"}, {99, "4500"}, {6, "40"}}},
        {"am/am transmitter - europe - more bass", "AM Transmitter - Europe - More bass",
         {{244, "1"}, {99, "4500"}, {6, "40"}}},
        {"AM RADIO STATIONS/AM TRANSMITTER - NORTH AMERICA", "AM Transmitter - North America",
         {{244, "0"}, {99, "5000"}}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(out);
        const ProgramResult r = run_aurivox({{"-p", c.value, "-x", out}, {}, dir.file(""), {}});
        EXPECT_EQ(r.exit_code, 0) << c.value << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("\nusing preset AM RADIO STATIONS/") + c.chosen + "\n"), std::string::npos)
            << r.err;
        expect_exported(parse_settings(text_of(read_file(out))), c.value, c.values);
    }
}

TEST(ProgramPresets, AContributedListAppliesWithItsCategoryAdjustments) {
    TempDir dir;
    const std::string out = dir.file("preset.vxs");
    const ProgramResult r = run_aurivox({{"-p", "generic/quasar", "-x", out}, {}, dir.file(""), {}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    // The list's own values, then the category's adjustments over them.
    expect_exported(parse_settings(text_of(read_file(out))), "0/5",
                    {{6, "19.942"}, {27, "47600.125"}, {829, "7"}, {878, "Peak"}, {99, "18500"},
                     {107, "0.61"}, {7, "0.95"}, {105, "1"}, {10, "0"}, {539, "0"}});
}

// A preset takes the place of a settings file, whichever comes first on the
// command line, and of the per-user file; without -p the file is read.
TEST(ProgramPresets, APresetWinsOverEverySettingsFile) {
    TempDir dir;
    const std::string file = dir.file("mine.vxs"), out = dir.file("out.vxs");
    const std::string settings = "[Common]\r\nPre amplifier=7\r\n";
    write_file(file, Bytes(settings.begin(), settings.end()));
    write_file(dir.file("dsp_aurivox.ini"), Bytes(settings.begin(), settings.end()));
    const std::vector<std::vector<std::string>> orders = {
        {"-p", "am/transmitter - europe - more", "-s", file, "-x", out},
        {"-s", file, "-p", "am/transmitter - europe - more", "-x", out},
        {"-p", "am/transmitter - europe - more", "-x", out},
    };
    for (const auto& args : orders) {
        const ProgramResult r = run_aurivox({args, {}, dir.file(""), {}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("\nusing preset AM RADIO STATIONS/AM Transmitter - Europe - More bass\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("using settings from"), std::string::npos);
        expect_exported(parse_settings(text_of(read_file(out))), args[0], {{6, "40"}, {244, "1"}});
    }
    const ProgramResult plain = run_aurivox({{"-s", file, "-x", out}, {}, dir.file(""), {}});
    EXPECT_EQ(plain.exit_code, 0);
    expect_exported(parse_settings(text_of(read_file(out))), "-s", {{6, "7"}});
}

}  // namespace
