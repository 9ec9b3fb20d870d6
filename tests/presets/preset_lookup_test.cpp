/*
 * Tests the lookup that turns the value of a -p or --preset option into a category and entry
 * index, a listing, or an ambiguity message. The look_up helper passes values one at a time to
 * look_up_preset with one shared catalogue. It joins their messages, keeps one selection across
 * all of them, and ends at the first result that asks to stop. Cases cover listings, selections
 * with their indices, ambiguity reports, and matching every catalogue preset by its lowercased
 * full text. They also check that a whole title beats a part of it, and that upper-casing is
 * ASCII-only.
 */
#include "presets/preset_lookup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

using presets::PresetCatalogue;
using presets::PresetSelection;

// Every lookup gets this banner, so each expected message that prints a header begins with
// "BANNER\n".
const std::string kBanner = "BANNER\n";

// The search resumes one character past the start of each hit, so overlapping hits count: "aaa"
// holds "aa" twice.
int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// stop comes from the last lookup run, messages joins the output of all runs, and selection is the
// one object every run writes into.
struct Outcome {
    bool stop = false;
    std::string messages;
    PresetSelection selection;
};

// Runs one preset option per value, as a command line would, until one stops.
Outcome look_up(const std::vector<std::optional<std::string>>& values, const std::string& option = "-p") {
    // Built once and shared by every call; the whole-text test builds its own default catalogue
    // and relies on it holding the same entries.
    static const PresetCatalogue catalogue;
    Outcome out;
    for (const auto& value : values) {
        // The selection is passed by reference, so a later value sees what an earlier one chose;
        // the two-value ambiguity case depends on this.
        const auto r = presets::look_up_preset(catalogue, option, value, kBanner, out.selection);
        out.messages += r.messages;
        out.stop = r.stop;
        if (r.stop) break;
    }
    return out;
}

// The catalogue order here (GENERIC 0, WEB 1, EUROPE 2, US 3, AM 4) is the category index the
// selection tests expect.
const std::string kCategoryList =
    "BANNER\n\n"
    "-p: No preset name specified, listing all preset categories.\n\n"
    "  GENERIC PRESETS/\n"
    "  WEB RADIO STATIONS/\n"
    "  FM RADIO STATIONS - EUROPE (50 us)/\n"
    "  FM RADIO STATIONS - US (75 us)/\n"
    "  AM RADIO STATIONS/\n";

TEST(PresetLookup, ListingsOfCategories) {
    // An option without a value gets the category list plus the usage example.
    EXPECT_EQ(look_up({std::nullopt}).messages,
              kCategoryList +
                  "\n"
                  "To select a preset, specify the category name and the preset name, separated\n"
                  "by a / . Preset names may be abbreviated, but must be unambiguous.\n"
                  "For example -p 75/Extreme resolves to preset\n"
                  "FM Radio Stations (US, 75 us)/FM Transmitter Extreme (US, Stereo)\n");
    // An empty category part gives only the list, with no example, and stops the run.
    for (const char* value : {"/", "/name", ""}) {
        const Outcome o = look_up({std::string(value)});
        EXPECT_TRUE(o.stop) << value;
        EXPECT_EQ(o.messages, kCategoryList) << value;
    }
    // The option's own spelling is echoed in the message.
    const Outcome long_form = look_up({std::nullopt}, "--preset");
    EXPECT_NE(long_form.messages.find("--preset: No preset name specified"), std::string::npos);
}

TEST(PresetLookup, ListingOfOneCategoryPassesOverSeparatorsAndSubHeadings) {
    struct Case {
        const char* value;
        const char* title;
        int presets;
    };
    // Category names match as case-insensitive parts of titles, so "75" finds the US title. In
    // listing mode "RADIO" lists WEB RADIO STATIONS, the first title holding it in catalogue
    // order, rather than reporting four matches. "generic/" with an empty preset name also lists.
    for (const Case& c : {Case{"web", "WEB RADIO STATIONS", 46}, Case{"generic/", "GENERIC PRESETS", 46},
                          Case{"75", "FM RADIO STATIONS - US (75 us)", 34}, Case{"AM", "AM RADIO STATIONS", 6},
                          Case{"RADIO", "WEB RADIO STATIONS", 46}}) {
        const Outcome o = look_up({std::string(c.value)});
        EXPECT_TRUE(o.stop) << c.value;
        const std::string head = "BANNER\n\nPreset name not specified; listing all presets in category.\n";
        ASSERT_EQ(o.messages.compare(0, head.size(), head), 0) << c.value;
        EXPECT_EQ(count_of(o.messages, std::string("  ") + c.title + "/"), c.presets) << c.value;
        // Three header lines (banner, blank, heading) plus one line per preset, so no line other
        // than the presets is printed.
        EXPECT_EQ(count_of(o.messages, "\n"), 3 + c.presets) << c.value;
        EXPECT_EQ(count_of(o.messages, "@"), 0) << c.value;
    }
    const Outcome generic = look_up({std::string("generic")});
    EXPECT_NE(generic.messages.find("  GENERIC PRESETS/  Same but reduced noise\n"), std::string::npos);
}

TEST(PresetLookup, SelectionsAndTheirIndices) {
    struct Case {
        const char* value;
        int category, entry;
    };
    const Case cases[] = {
        {"75/Extreme", 3, 5},
        {"generic/movie", 0, 48},
        {"GENERIC/boomstead v3", 0, 18},
        {"generic/IMMACULATE", 0, 41},
        {"generic/shover", 0, 28},
        {"web/Hymn To Q", 1, 41},
        {"web/MegaJ - Thin-Stream Tuner (aacPlus/MPEG)", 1, 47},
        {"europe/danube", 2, 33},
        {"am/soft am transmitter - north", 4, 7},
        // A whole name chooses its preset although longer names contain it.
        {"am/AM Transmitter - Europe", 4, 0},
        {"AM RADIO STATIONS/am transmitter - north america", 4, 2},
        {"xyz/abc", -1, -1},
        {"generic/latency", 0, -1},
        {"generic/Clarion  (soft)", 0, -1},
    };
    // A value that resolves, or fails to, neither stops nor prints. The index not found stays -1:
    // "xyz/abc" leaves both at -1, and "generic/latency" fills only the category. Entry indices
    // count every entry, not just presets: GENERIC lists 46 presets, yet "movie" is entry 48.
    for (const Case& c : cases) {
        const Outcome o = look_up({std::string(c.value)});
        EXPECT_FALSE(o.stop) << c.value;
        EXPECT_EQ(o.messages, "") << c.value;
        EXPECT_EQ(o.selection.category, c.category) << c.value;
        EXPECT_EQ(o.selection.entry, c.entry) << c.value;
    }
    // A category that matches nothing in listing mode: the message stays, the run goes on.
    const Outcome none = look_up({std::string("xyz")});
    // In listing mode an unknown category prints the heading but does not stop, and nothing is
    // chosen.
    EXPECT_FALSE(none.stop);
    EXPECT_EQ(none.messages, "BANNER\n\nPreset name not specified; listing all presets in category.\n");
    EXPECT_FALSE(none.selection.chosen());
}

TEST(PresetLookup, Ambiguities) {
    struct Case {
        std::vector<std::optional<std::string>> values;
        std::string messages;
    };
    const std::string category_head =
        "BANNER\n\nCategory name is ambiguous. Use -p without arguments to get a list of\navailable presets.\n";
    const std::string preset_head =
        "Preset name is ambiguous. Use -p without arguments to get a list of allowed\npresets.\n";
    // Only the first two matches are printed before " - Aborting", even where more titles match.
    // "US" matches "(50 us)" as well, since case is ignored, and "RADIO" matches four titles. A
    // preset ambiguity is preceded by a "Category ...:" line naming the category already resolved.
    const Case cases[] = {
        {{"US/Hot"},
         category_head + "Match: FM RADIO STATIONS - EUROPE (50 us)\nMatch: FM RADIO STATIONS - US (75 us) - Aborting\n"},
        {{"RADIO/x"}, category_head + "Match: WEB RADIO STATIONS\nMatch: FM RADIO STATIONS - EUROPE (50 us) - Aborting\n"},
        {{"fm/Transmitter Hot (Europe"},
         category_head + "Match: FM RADIO STATIONS - EUROPE (50 us)\nMatch: FM RADIO STATIONS - US (75 us) - Aborting\n"},
        {{"generic/movie", "generic/speech"},
         category_head + "Match: GENERIC PRESETS\nMatch: GENERIC PRESETS - Aborting\n"},
        // Short of the whole name, it is still an abbreviation of three.
        {{"am/AM Transmitter - Europ"},
         "BANNER\n\nCategory AM RADIO STATIONS:\n" + preset_head +
             "Match: AM Transmitter - Europe\nMatch: AM Transmitter - Europe - More bass - Aborting\n"},
        {{"generic/varlo"},
         "BANNER\n\nCategory GENERIC PRESETS:\n" + preset_head +
             "Match: Varlo - Quasar (soft)\nMatch: Varlo - Lumina (soft) - Aborting\n"},
        {{"generic/(SOFT)"},
         "BANNER\n\nCategory GENERIC PRESETS:\n" + preset_head +
             "Match: Varlo - Quasar (soft)\nMatch: Varlo - Lumina (soft) - Aborting\n"},
        {{"generic/orrick"},
         "BANNER\n\nCategory GENERIC PRESETS:\n" + preset_head +
             "Match: Orrick - Loomwork (soft)\nMatch: Orrick - Drifter (soft) - Aborting\n"},
        {{"generic/dunmore"},
         "BANNER\n\nCategory GENERIC PRESETS:\n" + preset_head +
             "Match: Dunmore - Zephyr (soft)\nMatch: Dunmore - Marigold V2 (soft) - Aborting\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = look_up(c.values);
        EXPECT_TRUE(o.stop) << *c.values.front();
        EXPECT_EQ(o.messages, c.messages) << *c.values.front();
    }
}

// Each preset is found by its own full text, in another letter case, under
// its exact title, the AM names that longer AM names contain included.
TEST(PresetLookup, EveryPresetIsFoundByItsFullText) {
    const PresetCatalogue catalogue;
    for (std::size_t c = 0; c < catalogue.categories.size(); ++c) {
        const auto& category = catalogue.categories[c];
        for (std::size_t e = 0; e < category.entries.size(); ++e) {
            // Separators and other non-preset entries are skipped; only presets must be reachable
            // by text.
            if (presets::entry_kind(category.entries[e]) != presets::EntryKind::preset) continue;
            std::string lower = category.title + "/" + category.entries[e];
            // The cast to unsigned char keeps tolower defined for bytes above 127.
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const Outcome o = look_up({lower});
            EXPECT_FALSE(o.stop) << lower;
            EXPECT_EQ(o.selection.category, static_cast<int>(c)) << lower;
            EXPECT_EQ(o.selection.entry, static_cast<int>(e)) << lower;
        }
    }
}

// The same rule for category titles, on a catalogue where one title is
// part of another: the whole title chooses, a part of both stays ambiguous.
TEST(PresetLookup, AWholeCategoryTitleChoosesItsCategory) {
    // "FM" is a part of "FM EXTRA", so "fm" matches both titles but is the whole of only one.
    PresetCatalogue catalogue;
    catalogue.categories = {{"FM EXTRA", {"Loud"}}, {"FM", {"Loud", "Louder"}}};
    struct Case {
        const char* value;
        bool stop;
        int category, entry;
    };
    const Case cases[] = {{"fm/loud", false, 1, 0}, {"FM/LOUDER", false, 1, 1}, {"fm extra/loud", false, 0, 0},
                          {"f/loud", true, 0, 0}};
    for (const Case& c : cases) {
        PresetSelection selection;
        // Called directly because look_up's static catalogue cannot be replaced by this one.
        const auto r = presets::look_up_preset(catalogue, "-p", std::string(c.value), kBanner, selection);
        EXPECT_EQ(r.stop, c.stop) << c.value;
        EXPECT_EQ(selection.category, c.category) << c.value;
        EXPECT_EQ(selection.entry, c.entry) << c.value;
        if (c.stop) {
            EXPECT_NE(r.messages.find("Category name is ambiguous"), std::string::npos) << c.value;
        }
    }
}

TEST(PresetLookup, UpperCasingTouchesOnlyAsciiLetters) {
    // Bytes above 127 and the punctuation just outside 'a'..'z' ('`' before, '{' after) pass
    // through unchanged.
    EXPECT_EQ(presets::upper_ascii("ab-z\xe9\xff{}`"), "AB-Z\xe9\xff{}`");
}

}  // namespace
