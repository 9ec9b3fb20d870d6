// The progress and level line, rewritten in place while audio is processed:
// the input processed so far, a two-row bar per multiband compressor band and
// two-row peak meters of the input and the output.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sample_run.h"

namespace console {

// The line: "%10lluK" of bytes / 1024, ten 4-cell band bars and two 7-cell
// meters, 77 columns, ending in a carriage return. Each cell is a block
// character in UTF-8: full, upper half, lower half, or a light line when dark.
// Written into `line`, whose storage is reused from call to call.
void format_level_line(std::string& line, std::uint64_t bytes_processed, const LevelReading& readings);

// The column header printed once before the first line, with the input's size
// in units of 1024 bytes (0 when unknown).
std::string format_level_header(std::uint64_t input_bytes);

// Whether a level-line tick prints: true when `accumulator` has reached 1.0,
// which it then lowers by 1.0. The accumulator then grows by `refresh_step`
// (unless `quiet`, in which case nothing prints but it still grows).
bool level_line_due(float& accumulator, float refresh_step, bool quiet);

}  // namespace console
