#include "presets/preset_lookup.h"

namespace presets {

namespace {

bool contains_ignoring_case(const std::string& text, const std::string& upper_part) {
    return upper_ascii(text).find(upper_part) != std::string::npos;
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

    const std::string wanted_category = upper_ascii(category_part);
    const std::string wanted_preset = upper_ascii(preset_part);
    for (std::size_t c = 0; c < catalogue.categories.size(); ++c) {
        const PresetCategory& category = catalogue.categories[c];
        if (!contains_ignoring_case(category.title, wanted_category)) continue;

        if (selection.category != -1) {
            out += banner;
            out += "\n";
            out += "Category name is ambiguous. Use -p without arguments to get a list of\n";
            out += "available presets.\n";
            out += "Match: " + catalogue.categories[selection.category].title + "\n";
            out += "Match: " + category.title + " - Aborting\n";
            result.stop = true;
            return result;
        }
        selection.category = static_cast<int>(c);

        for (std::size_t e = 0; e < category.entries.size(); ++e) {
            const std::string& entry = category.entries[e];
            if (entry_kind(entry) != EntryKind::preset) continue;
            if (listing) {
                out += "  " + category.title + "/" + entry + "\n";
                continue;
            }
            if (!contains_ignoring_case(entry, wanted_preset)) continue;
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
        if (listing) {
            result.stop = true;
            return result;
        }
    }
    return result;
}

}  // namespace presets
