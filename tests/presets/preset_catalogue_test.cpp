/*
 * Checks the fixed preset catalogue: five categories in order, each with its number of entries,
 * presets and separator positions, and exact texts at chosen indices. Entries are classed by
 * presets::entry_kind. An empty entry is a separator, and the entry right after one is a
 * sub-heading. Sister entries in other categories are compared after the local replace_all and
 * without_soft rewrites. Preset names are checked, case-insensitively, not to occur inside other
 * names of their category. The last test covers clear_categories.
 */
#include "presets/preset_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets/preset_lookup.h"

namespace {

using presets::EntryKind;
using presets::PresetCatalogue;

// The expected shape of one category: its title, its total entry count, its preset count, and the
// indices of its separators.
struct CategoryShape {
    const char* title;
    std::size_t entries;
    int presets;
    std::vector<std::size_t> separators;
};

TEST(PresetCatalogue, FiveCategoriesInFixedOrderWithTheirShapes) {
    // Each count splits into presets plus one separator and one sub-heading per separator: generic
    // 46 + 2 + 2 = 50, web 46 + 1 + 1 = 48, Europe 45 + 3 + 3 = 51, US 34 + 2 + 2 = 38, AM 6 + 1 +
    // 1 = 8.
    const CategoryShape shapes[] = {
        {"GENERIC PRESETS", 50, 46, {3, 46}},
        {"WEB RADIO STATIONS", 48, 46, {5}},
        {"FM RADIO STATIONS - EUROPE (50 us)", 51, 45, {8, 35, 47}},
        {"FM RADIO STATIONS - US (75 us)", 38, 34, {8, 34}},
        {"AM RADIO STATIONS", 8, 6, {4}},
    };
    const PresetCatalogue catalogue;
    // A fresh catalogue has no recent category, which is marked by -1.
    EXPECT_EQ(catalogue.recent_category_index, -1);
    ASSERT_EQ(catalogue.categories.size(), std::size(shapes));
    int total_entries = 0, total_presets = 0;
    for (std::size_t c = 0; c < std::size(shapes); ++c) {
        SCOPED_TRACE(shapes[c].title);
        const auto& category = catalogue.categories[c];
        EXPECT_EQ(category.title, shapes[c].title);
        // Every title stays under 64 bytes.
        EXPECT_LT(category.title.size(), 64u);
        ASSERT_EQ(category.entries.size(), shapes[c].entries);
        std::vector<std::size_t> separators;
        int presets = 0;
        for (std::size_t e = 0; e < category.entries.size(); ++e) {
            const EntryKind kind = presets::entry_kind(category.entries[e]);
            if (kind == EntryKind::preset) ++presets;
            if (kind == EntryKind::separator) separators.push_back(e);
            // A sub-heading follows a separator directly, and only there.
            const bool after_separator = e > 0 && category.entries[e - 1].empty();
            EXPECT_EQ(kind == EntryKind::sub_heading, after_separator) << "entry " << e;
        }
        EXPECT_EQ(presets, shapes[c].presets);
        EXPECT_EQ(separators, shapes[c].separators);
        // A category starts and ends with a preset, never with a separator or sub-heading.
        EXPECT_EQ(presets::entry_kind(category.entries.front()), EntryKind::preset);
        EXPECT_EQ(presets::entry_kind(category.entries.back()), EntryKind::preset);
        total_entries += static_cast<int>(category.entries.size());
        total_presets += presets;
    }
    // 50 + 48 + 51 + 38 + 8 entries and 46 + 46 + 45 + 34 + 6 presets.
    EXPECT_EQ(total_entries, 195);
    EXPECT_EQ(total_presets, 177);
}

TEST(PresetCatalogue, EntriesKeepTheirIndexAndExactText) {
    struct Case {
        int category, entry;
        const char* text;
    };
    // Texts are compared byte for byte, so the two leading spaces of entry 0/1 belong to it.
    // Sub-headings sit right after separators, such as 0/4 after the separator at 3.
    const Case cases[] = {
        {0, 0, "Constant volume, increased stereo"},
        {0, 1, "  Same but reduced noise"},
        {0, 4, "@GENERIC PRESETS - USER PRESETS"},
        {0, 5, "Varlo - Quasar (soft)"},
        {0, 28, "Tobin - Shover"},
        {0, 40, "Delacy - Hymn to Q 6.21 (soft)"},
        {0, 47, "@GENERIC PRESETS - LOW LATENCY"},
        {0, 48, "Watching a movie (12 ms)"},
        {0, 49, "Varlo - Pivotal (soft, 13 ms)"},
        {1, 0, "Web radio O-84 (Stereo)"},
        {1, 6, "@WEB RADIO - USER PRESETS"},
        {1, 41, "Delacy - Hymn To Q 6.21"},
        {1, 45, "LumenK - Steady Even Lift Mod3"},
        {1, 47, "MegaJ - Thin-Stream Tuner (aacPlus/MPEG)"},
        {2, 7, "Soft FM Transmitter (Reduced CPU, Europe, Stereo)"},
        {2, 36, "@FM EUROPE - BS412 PRESETS"},
        {2, 46, "Varlo - Thorium FM (Qel mod) (BS412, Stereo)"},
        {2, 50, "Varlo - Pivotal (13 ms, Europe, Stereo)"},
        {3, 5, "FM Transmitter Extreme (US, Stereo)"},
        {3, 35, "@FM US - LOW LATENCY"},
        {3, 37, "Varlo - Pivotal (13 ms, US, Stereo)"},
        {4, 5, "@AM RADIO - REDUCED CPU USAGE (SOFTER)"},
        {4, 6, "Soft AM Transmitter - Europe"},
        {4, 7, "Soft AM Transmitter - North America"},
    };
    const PresetCatalogue catalogue;
    for (const Case& c : cases) {
        EXPECT_EQ(catalogue.categories[c.category].entries[c.entry], c.text) << c.category << "/" << c.entry;
    }
}

// Each search resumes after the inserted text, so the replacement itself is never scanned again.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Removes " (soft)" only when it ends the text and something comes before it. Anything else is
// returned as is.
std::string without_soft(const std::string& text) {
    const std::string suffix = " (soft)";
    if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return text.substr(0, text.size() - suffix.size());
    }
    return text;
}

// Copies of one preset in several categories must agree, which catches a
// mistyped or shifted row.
TEST(PresetCatalogue, SisterEntriesAgreeAcrossCategories) {
    const PresetCatalogue catalogue;
    const auto& generic = catalogue.categories[0].entries;
    const auto& web = catalogue.categories[1].entries;
    const auto& europe = catalogue.categories[2].entries;
    const auto& us = catalogue.categories[3].entries;

    // Both spellings are replaced because the sub-headings are upper case (FM EUROPE) and the
    // names mixed case.
    for (int k = 0; k <= 32; ++k) {
        EXPECT_EQ(us[k], replace_all(replace_all(europe[k], "Europe", "US"), "EUROPE", "US")) << k;
    }
    // US entry 33 pairs with Europe entry 34, and US 34 is the separator.
    EXPECT_EQ(us[33], replace_all(europe[34], "Europe", "US"));
    EXPECT_EQ(us[34], "");
    // The last three US entries follow Europe 48 to 50 (offset 13). For example, US 37 comes from
    // Europe 50.
    for (int k = 35; k <= 37; ++k) EXPECT_EQ(us[k], replace_all(replace_all(europe[k + 13], "Europe", "US"), "EUROPE", "US"));

    for (int g = 5; g <= 45; ++g) {
        if (g == 28) continue;  // no web sister
        // Web has two more leading entries than generic up to 27, such as g = 5 going to w = 7.
        // From 29 on, the offset drops to one because generic 28 has no web sister, so g = 40 goes
        // to w = 41.
        const int w = g <= 27 ? g + 2 : g + 1;
        if (w == 41 || w == 45) continue;  // differ by more than the suffix
        EXPECT_EQ(web[w], without_soft(generic[g])) << g;
    }
    // Web 41 and generic 40 differ only in letter case, so they match upper-cased but not as
    // written.
    EXPECT_EQ(presets::upper_ascii(web[41]), presets::upper_ascii(without_soft(generic[40])));
    EXPECT_NE(web[41], without_soft(generic[40]));
    EXPECT_EQ(web[45], without_soft(generic[44]) + " Mod3");
}

// No preset text occurs inside another entry of its category, except the
// AM names that other AM names extend (-p takes those by their whole names).
TEST(PresetCatalogue, PresetTextsAreDistinctWithinTheirCategory) {
    const PresetCatalogue catalogue;
    for (std::size_t c = 0; c < catalogue.categories.size(); ++c) {
        const auto& entries = catalogue.categories[c].entries;
        for (std::size_t a = 0; a < entries.size(); ++a) {
            if (presets::entry_kind(entries[a]) != EntryKind::preset) continue;
            // AM entries 0 and 2 are each found in three names: their own and two longer ones.
            // Every other preset is found only in itself, since b also visits a.
            const bool am_stem = c == 4 && (a == 0 || a == 2);
            const std::string needle = presets::upper_ascii(entries[a]);
            int holders = 0;
            for (std::size_t b = 0; b < entries.size(); ++b) {
                if (presets::entry_kind(entries[b]) != EntryKind::preset) continue;
                // Both texts are upper-cased, so the search ignores letter case.
                if (presets::upper_ascii(entries[b]).find(needle) != std::string::npos) ++holders;
            }
            EXPECT_EQ(holders, am_stem ? 3 : 1) << c << "/" << a;
        }
    }
}

TEST(PresetCatalogue, ClearReleasesEverythingAndMayRunTwice) {
    PresetCatalogue catalogue;
    // The second call, on a catalogue already emptied, leaves it empty as well.
    catalogue.clear_categories();
    EXPECT_TRUE(catalogue.categories.empty());
    catalogue.clear_categories();
    EXPECT_TRUE(catalogue.categories.empty());
}

}  // namespace
