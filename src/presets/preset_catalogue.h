// The factory preset catalogue: five categories of preset names, addressed
// by (category index, entry index). It carries names only; the settings
// behind each entry belong to the preset dispatch.
#pragma once

#include <string>
#include <vector>

namespace presets {

// One category: its title and its entries in fixed order. An entry is a
// preset name, an empty text (a separator) or a sub-heading beginning with
// '@'; the entry index counts all three kinds.
struct PresetCategory {
    std::string title;
    std::vector<std::string> entries;
};

enum class EntryKind { preset, separator, sub_heading };

// The kind of an entry, told by its text alone.
EntryKind entry_kind(const std::string& entry);

class PresetCatalogue {
public:
    // Builds the five factory categories in their fixed order. The
    // recent-files category of other editions is never built here.
    PresetCatalogue();

    // Position of the recent-files category; always -1 (there is none).
    int recent_category_index = -1;

    // The categories; a category's position is its category index. Readers
    // use it directly and never change it.
    std::vector<PresetCategory> categories;

    // Releases every category with its entries; a second call does nothing.
    void clear_categories();
};

}  // namespace presets
