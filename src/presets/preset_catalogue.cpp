/*
 * Holds the factory preset names as constant string tables, one per category, and copies them into
 * a PresetCatalogue when one is built. The kCategories table fixes each category's title and
 * position, and each array's row order fixes the entry indices. Together these form the (category,
 * entry) address that lookup and dispatch share. The constructor turns every const char* row into
 * a std::string, so the catalogue owns its text and the tables are only read. entry_kind tells
 * presets, separators and sub-headings apart by their text alone, and lookup uses it to skip rows
 * that cannot be chosen.
 */
#include "presets/preset_catalogue.h"

#include <iterator>

namespace presets {

namespace {

// The entries of each category, one row per entry, in index order. Each
// entry's index is what selects its settings, so rows are never reordered.

// "GENERIC PRESETS": 50 entries.
constexpr const char* kGenericPresets[] = {
    "Constant volume, increased stereo",
    "  Same but reduced noise",
    "Speech",
    "",
    "@GENERIC PRESETS - USER PRESETS",
    "Varlo - Quasar (soft)",
    "Varlo - Lumina (soft)",
    "Orrick - Loomwork (soft)",
    "Orrick - Drifter (soft)",
    "Orrick - Retrograde (soft)",
    "Orrick - Tundra V3 (soft)",
    "Orrick - Monarch (soft)",
    "Orrick - Oddball (soft)",
    "Orrick - Hunch II (soft)",
    "Dunmore - Zephyr (soft)",
    "Dunmore - Marigold V2 (soft)",
    "Dunmore - Argon 1.0 (soft)",
    "Q.L.N. - Cairn (soft)",
    "Q.L.N. - Boomstead V3 (soft)",
    "Q.L.N. - Blaze 3 bands V2 (soft)",
    "Brandle - Clarion (soft)",
    "Fennimore - Overlord 0.3 (soft)",
    "Fennimore - Thrust 0.94 (soft)",
    "Stormvale - Granite 2 (soft)",
    "Corvin - Bedrock 1.1 (soft)",
    "Varlo - Rapture II (soft)",
    "Ilka - Limpid FX5.8 (soft)",
    "Varlo - Osaka Dynamic (soft)",
    "Tobin - Shover",
    "Tobin - Sterile Control (soft)",
    "Dunmore - Carpathia (soft)",
    "Fennimore - KRM Lantern 0.95 (soft)",
    "Tobin - Indigo (soft)",
    "Kestrel - Emblem (soft)",
    "Varlo - Veritas (soft)",
    "Varlo - Samarium (soft)",
    "Fennimore - KRM Marine (H2O) (soft)",
    "Tobin - TwistUp EQ rev 1 (soft)",
    "Varlo - Craving V11 (soft)",
    "Kestrel - ToneForge (Tobin mod) (soft)",
    "Delacy - Hymn to Q 6.21 (soft)",
    "Kestrel - Immaculate V6.1 (soft)",
    "Kestrel - Unit Nine (soft)",
    "Zzkrtw - Omnitude (soft)",
    "LumenK - Steady Even Lift (soft)",
    "Vkzz - Wobble Night (soft)",
    "",
    "@GENERIC PRESETS - LOW LATENCY",
    "Watching a movie (12 ms)",
    "Varlo - Pivotal (soft, 13 ms)",
};

// "WEB RADIO STATIONS": 48 entries.
constexpr const char* kWebRadioStations[] = {
    "Web radio O-84 (Stereo)",
    "Web radio Soft compression (Stereo)",
    "Web radio (Stereo)",
    "Web radio (Mono)",
    "Web radio Loud (Stereo)",
    "",
    "@WEB RADIO - USER PRESETS",
    "Varlo - Quasar",
    "Varlo - Lumina",
    "Orrick - Loomwork",
    "Orrick - Drifter",
    "Orrick - Retrograde",
    "Orrick - Tundra V3",
    "Orrick - Monarch",
    "Orrick - Oddball",
    "Orrick - Hunch II",
    "Dunmore - Zephyr",
    "Dunmore - Marigold V2",
    "Dunmore - Argon 1.0",
    "Q.L.N. - Cairn",
    "Q.L.N. - Boomstead V3",
    "Q.L.N. - Blaze 3 bands V2",
    "Brandle - Clarion",
    "Fennimore - Overlord 0.3",
    "Fennimore - Thrust 0.94",
    "Stormvale - Granite 2",
    "Corvin - Bedrock 1.1",
    "Varlo - Rapture II",
    "Ilka - Limpid FX5.8",
    "Varlo - Osaka Dynamic",
    "Tobin - Sterile Control",
    "Dunmore - Carpathia",
    "Fennimore - KRM Lantern 0.95",
    "Tobin - Indigo",
    "Kestrel - Emblem",
    "Varlo - Veritas",
    "Varlo - Samarium",
    "Fennimore - KRM Marine (H2O)",
    "Tobin - TwistUp EQ rev 1",
    "Varlo - Craving V11",
    "Kestrel - ToneForge (Tobin mod)",
    "Delacy - Hymn To Q 6.21",
    "Kestrel - Immaculate V6.1",
    "Kestrel - Unit Nine",
    "Zzkrtw - Omnitude",
    "LumenK - Steady Even Lift Mod3",
    "Vkzz - Wobble Night",
    "MegaJ - Thin-Stream Tuner (aacPlus/MPEG)",
};

// "FM RADIO STATIONS - EUROPE (50 us)": 51 entries.
constexpr const char* kFmEurope[] = {
    "FM Transmitter O-84 (Europe, Stereo)",
    "FM Transmitter Soft (Europe, Stereo)",
    "FM Transmitter (Europe, Stereo)",
    "FM Transmitter (Europe, Mono)",
    "FM Transmitter Loud (Europe, Stereo)",
    "FM Transmitter Extreme (Europe, Stereo)",
    "FM Transmitter Hot (Europe, Stereo)",
    "Soft FM Transmitter (Reduced CPU, Europe, Stereo)",
    "",
    "@FM EUROPE - USER PRESETS",
    "Varlo - Quasar FM (Europe, Stereo)",
    "Varlo - Lumina FM (Europe, Stereo)",
    "Pembry FM (Europe, Stereo)",
    "Orrick - Drifter FM (Europe, Stereo)",
    "Orrick - Retrograde FM (Europe, Stereo)",
    "Orrick - Tundra V3 FM (Europe, Stereo)",
    "Orrick - Monarch FM (Europe, Stereo)",
    "Orrick - Oddball FM (Europe, Stereo)",
    "Orrick - Hunch II FM (Europe, Stereo)",
    "Hollis - Oldgold FM (Europe, Stereo)",
    "Dunmore - Zephyr FM (Europe, Stereo)",
    "Q.L.N. - Cairn FM (Europe, Stereo)",
    "Q.L.N. - Boomstead V3 FM (Europe, Stereo)",
    "Q.L.N. - Blaze 3 bands V2 FM (Europe, Stereo)",
    "Brandle - Clarion FM (Europe, Stereo)",
    "Varlo - Rapture II FM (Europe, Stereo)",
    "Varlo - Boom-X FM (Europe, Stereo)",
    "Varlo - Thorium FM (Europe, Stereo)",
    "Varlo - Osaka Dynamic (Europe, Stereo)",
    "Varlo - Comet One (Europe, Stereo)",
    "Varlo - Samarium (Europe, Stereo)",
    "Varlo - Z-City 4 (Qel mod) (Europe, Stereo)",
    "Varlo - Craving V11 (Europe, Stereo)",
    "Varlo - Danube (Europe, Stereo)",
    "Vkzz - Wobble Night (Europe, Stereo)",
    "",
    "@FM EUROPE - BS412 PRESETS",
    "Orrick - Retrograde FM (BS412, Stereo)",
    "Orrick - Tundra V3 FM (BS412, Stereo)",
    "Q.L.N. - Boomstead V2 FM (BS412, Stereo)",
    "Q.L.N. - Blaze 3 bands FM (BS412, Stereo)",
    "WaveHound - Heavy Steady FM (BS412, Stereo)",
    "Qel - Harbourfest 2012 (BS412, Stereo)",
    "Arden - Stoneacre (BS412, Stereo)",
    "Varlo - Rapture II FM (Qel mod) (BS412, Stereo)",
    "Varlo - Boom-X FM (BS412, Stereo)",
    "Varlo - Thorium FM (Qel mod) (BS412, Stereo)",
    "",
    "@FM EUROPE - LOW LATENCY",
    "KLQ27 - Glimmer 7.1 (13 ms, Europe, Stereo)",
    "Varlo - Pivotal (13 ms, Europe, Stereo)",
};

// "FM RADIO STATIONS - US (75 us)": 38 entries.
constexpr const char* kFmUs[] = {
    "FM Transmitter O-84 (US, Stereo)",
    "FM Transmitter Soft (US, Stereo)",
    "FM Transmitter (US, Stereo)",
    "FM Transmitter (US, Mono)",
    "FM Transmitter Loud (US, Stereo)",
    "FM Transmitter Extreme (US, Stereo)",
    "FM Transmitter Hot (US, Stereo)",
    "Soft FM Transmitter (Reduced CPU, US, Stereo)",
    "",
    "@FM US - USER PRESETS",
    "Varlo - Quasar FM (US, Stereo)",
    "Varlo - Lumina FM (US, Stereo)",
    "Pembry FM (US, Stereo)",
    "Orrick - Drifter FM (US, Stereo)",
    "Orrick - Retrograde FM (US, Stereo)",
    "Orrick - Tundra V3 FM (US, Stereo)",
    "Orrick - Monarch FM (US, Stereo)",
    "Orrick - Oddball FM (US, Stereo)",
    "Orrick - Hunch II FM (US, Stereo)",
    "Hollis - Oldgold FM (US, Stereo)",
    "Dunmore - Zephyr FM (US, Stereo)",
    "Q.L.N. - Cairn FM (US, Stereo)",
    "Q.L.N. - Boomstead V3 FM (US, Stereo)",
    "Q.L.N. - Blaze 3 bands V2 FM (US, Stereo)",
    "Brandle - Clarion FM (US, Stereo)",
    "Varlo - Rapture II FM (US, Stereo)",
    "Varlo - Boom-X FM (US, Stereo)",
    "Varlo - Thorium FM (US, Stereo)",
    "Varlo - Osaka Dynamic (US, Stereo)",
    "Varlo - Comet One (US, Stereo)",
    "Varlo - Samarium (US, Stereo)",
    "Varlo - Z-City 4 (Qel mod) (US, Stereo)",
    "Varlo - Craving V11 (US, Stereo)",
    "Vkzz - Wobble Night (US, Stereo)",
    "",
    "@FM US - LOW LATENCY",
    "KLQ27 - Glimmer 7.1 (13 ms, US, Stereo)",
    "Varlo - Pivotal (13 ms, US, Stereo)",
};

// "AM RADIO STATIONS": 8 entries.
constexpr const char* kAmRadioStations[] = {
    "AM Transmitter - Europe",
    "AM Transmitter - Europe - More bass",
    "AM Transmitter - North America",
    "AM Transmitter - North America - More bass",
    "",
    "@AM RADIO - REDUCED CPU USAGE (SOFTER)",
    "Soft AM Transmitter - Europe",
    "Soft AM Transmitter - North America",
};
// A category's rows as a half-open range of pointers into one of the arrays above: first is its
// first row and last is one past its final row, so for kGenericPresets, first + 50 == last.
struct CategoryRows {
    const char* title;
    const char* const* first;
    const char* const* last;
};

// A category's position here is its category index: GENERIC PRESETS is 0 and the US FM category is
// 3. Reordering or inserting a row shifts every later index and so changes which settings an
// address selects. std::begin and std::end take each array's bounds from its declared length, so
// adding a name to an array needs no count written here.
constexpr CategoryRows kCategories[] = {
    {"GENERIC PRESETS", std::begin(kGenericPresets), std::end(kGenericPresets)},
    {"WEB RADIO STATIONS", std::begin(kWebRadioStations), std::end(kWebRadioStations)},
    {"FM RADIO STATIONS - EUROPE (50 us)", std::begin(kFmEurope), std::end(kFmEurope)},
    {"FM RADIO STATIONS - US (75 us)", std::begin(kFmUs), std::end(kFmUs)},
    {"AM RADIO STATIONS", std::begin(kAmRadioStations), std::end(kAmRadioStations)},
};

}  // namespace

// The empty check comes first so entry[0] is never read on an empty string. Only the first
// character counts, so a name that began with '@' would be taken for a sub-heading. A row such as
// "  Same but reduced noise", which begins with spaces, is a preset.
EntryKind entry_kind(const std::string& entry) {
    if (entry.empty()) return EntryKind::separator;
    if (entry[0] == '@') return EntryKind::sub_heading;
    return EntryKind::preset;
}

PresetCatalogue::PresetCatalogue() {
    // Built aside and handed over whole, so a failed allocation never leaves
    // a partly built catalogue behind.
    std::vector<PresetCategory> built;
    // Reserving the five slots up front means the push_back calls below never reallocate, so each
    // category is moved in only once.
    built.reserve(std::size(kCategories));
    for (const CategoryRows& rows : kCategories) {
        PresetCategory category;
        category.title = rows.title;
        // assign copies each row into a new std::string, so after construction the catalogue no
        // longer points into the arrays; a separator row becomes an empty string, which entry_kind
        // reads as a separator.
        category.entries.assign(rows.first, rows.last);
        // Moving hands over the title and the entry vector without copying their strings a second
        // time.
        built.push_back(std::move(category));
    }
    // One move assignment replaces the empty member vector with the finished one; if any copy
    // above throws, construction fails and no PresetCatalogue exists.
    categories = std::move(built);
}

// Leaves categories empty, so afterwards lookups match no category and every index into this
// vector is out of range.
void PresetCatalogue::clear_categories() {
    categories.clear();
    // clear destroys the elements but keeps the capacity; shrink_to_fit asks the vector to release
    // that capacity too, a request the standard lets the library ignore.
    categories.shrink_to_fit();
}

}  // namespace presets
