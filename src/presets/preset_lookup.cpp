/*
 * Parses a preset option's value and matches its category part against the catalogue titles, then
 * its preset part against that category's preset entries. Listing and error text goes into the
 * result instead of being printed. Both parts go through matches_of, which compares upper_ascii
 * copies, so matching ignores case only for ASCII letters. The chosen indices build up in the
 * caller's PresetSelection, and a second candidate for a slot that is already set ends the lookup
 * as ambiguous.
 */
#include "presets/preset_lookup.h"

#include <vector>

namespace presets {

namespace {

// The names a value matches, by index: every name that contains it, ignoring
// case; but a name that equals it whole is chosen alone, so that a name that
// is part of longer names can still be chosen. `name_at(k)` gives the k-th
// name, or null where there is nothing to choose.
template <class NameAt>
std::vector<std::size_t> matches_of(std::size_t count, NameAt name_at, const std::string& upper_part) {
    std::vector<std::size_t> containing, equal;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string* name = name_at(k);
        if (!name) continue;
        const std::string upper = upper_ascii(*name);
        if (upper.find(upper_part) == std::string::npos) continue;
        containing.push_back(k);
        if (upper == upper_part) equal.push_back(k);
    }
    // Two names that both equal the part leave two indices in equal, which the caller reports as
    // ambiguous. Example: "75" is contained only in "FM RADIO STATIONS - US (75 us)", giving {3},
    // while "us" upper-cased is contained in both FM titles, giving {2, 3}.
    return equal.empty() ? containing : equal;
}

void append_category_list(const PresetCatalogue& catalogue, const std::string& option,
                          const std::string& banner, std::string& out) {
    out += banner;
    out += "\n";
    out += option + ": No preset name specified, listing all preset categories.\n";
    out += "\n";
    for (const PresetCategory& category : catalogue.categories) out += "  " + category.title + "/\n";
}

}  // namespace

std::string upper_ascii(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

PresetLookupResult look_up_preset(const PresetCatalogue& catalogue, const std::string& option,
                                  const std::optional<std::string>& value, const std::string& banner,
                                  PresetSelection& selection) {
    PresetLookupResult result;
    std::string& out = result.messages;

    if (!value) {
        append_category_list(catalogue, option, banner, out);
        out += "\n";
        out += "To select a preset, specify the category name and the preset name, separated\n";
        out += "by a / . Preset names may be abbreviated, but must be unambiguous.\n";
        out += "For example -p 75/Extreme resolves to preset\n";
        out += "FM Radio Stations (US, 75 us)/FM Transmitter Extreme (US, Stereo)\n";
        result.stop = true;
        return result;
    }

    // Without a slash, substr(0, npos) takes the whole value as the category part and the preset
    // part stays empty, so "75" alone lists the US category's presets, while "/Extreme" gives an
    // empty category part.
    const std::string::size_type slash = value->find('/');
    const std::string category_part = value->substr(0, slash);
    const std::string preset_part = slash == std::string::npos ? std::string() : value->substr(slash + 1);

    if (category_part.empty()) {
        append_category_list(catalogue, option, banner, out);
        result.stop = true;
        return result;
    }

    const bool listing = preset_part.empty();
    if (listing) {
        out += banner;
        out += "\n";
        out += "Preset name not specified; listing all presets in category.\n";
    }

    const auto& categories = catalogue.categories;
    const auto title_at = [&](std::size_t c) { return &categories[c].title; };
    for (const std::size_t c : matches_of(categories.size(), title_at, upper_ascii(category_part))) {
        const PresetCategory& category = categories[c];

        // This fires for a second matching category in this value, and also when an earlier option
        // already set selection.category; in that case the first Match line names the earlier
        // category.
        if (selection.category != -1) {
            out += banner;
            out += "\n";
            out += "Category name is ambiguous. Use -p without arguments to get a list of\n";
            out += "available presets.\n";
            out += "Match: " + categories[selection.category].title + "\n";
            out += "Match: " + category.title + " - Aborting\n";
            result.stop = true;
            return result;
        }
        selection.category = static_cast<int>(c);

        const auto preset_at = [&](std::size_t e) {
            const std::string& entry = category.entries[e];
            return entry_kind(entry) == EntryKind::preset ? &entry : nullptr;
        };
        // Listing returns after the first matching category, so with several matches only the
        // first is listed and no ambiguity is reported.
        if (listing) {
            for (std::size_t e = 0; e < category.entries.size(); ++e)
                if (preset_at(e)) out += "  " + category.title + "/" + category.entries[e] + "\n";
            result.stop = true;
            return result;
        }
        // Example: "75/Extreme" reaches this loop with category 3 and matches only entry 5, "FM
        // Transmitter Extreme (US, Stereo)", so selection becomes {3, 5}. When nothing matches,
        // entry stays -1 and the result goes on with stop false.
        for (const std::size_t e : matches_of(category.entries.size(), preset_at, upper_ascii(preset_part))) {
            const std::string& entry = category.entries[e];
            if (selection.entry != -1) {
                out += banner;
                out += "\n";
                out += "Category " + category.title + ":\n";
                out += "Preset name is ambiguous. Use -p without arguments to get a list of allowed\n";
                out += "presets.\n";
                out += "Match: " + category.entries[selection.entry] + "\n";
                out += "Match: " + entry + " - Aborting\n";
                result.stop = true;
                return result;
            }
            selection.entry = static_cast<int>(e);
        }
    }
    return result;
}

}  // namespace presets
