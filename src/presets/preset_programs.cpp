/*
 * Finds bodies by name with a binary search over the generated table, which must stay sorted by
 * byte-wise name order for lower_bound to find them.
 */
#include "presets/preset_programs.h"

#include <algorithm>

namespace presets {

std::span<const PresetProgram> preset_programs() { return {preset_program_table, preset_program_count}; }

const PresetProgram* find_preset_program(std::string_view name) {
    const std::span<const PresetProgram> all = preset_programs();
    const auto it = std::lower_bound(all.begin(), all.end(), name,
                                     [](const PresetProgram& p, std::string_view n) { return p.name < n; });
    return it != all.end() && it->name == name ? &*it : nullptr;
}

}  // namespace presets
