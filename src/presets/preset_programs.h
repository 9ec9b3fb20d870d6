// The factory preset bodies that the data files define, by name. The table
// is generated from src/presets/data at build time, sorted by name.
#pragma once

#include <cstddef>
#include <span>

#include "presets/preset_op.h"

namespace presets {

extern const PresetProgram preset_program_table[];
extern const std::size_t preset_program_count;

// Every body, sorted by name.
std::span<const PresetProgram> preset_programs();

// The body with this name, or null when the data has none (yet).
const PresetProgram* find_preset_program(std::string_view name);

}  // namespace presets
