// The declipper's display rows, shared by the declipper's pages: every
// display shows the declipper stage's snapshot of its latest block.
#pragma once

#include "params/table_pass.h"

// Which half of the snapshot's traces a display shows.
enum class DeclipperHalf { left = 0, right = 1 };

// A declipper display of three traces, or five when `fourth` and `fifth` are
// given (>= 0). `followed_id` names the display whose reading it follows; a
// display registered later is not found, and this one then reads the
// snapshot's ready flag itself.
TablePass::Row<DeclipperDisplay> declipper_display(TablePass& t, int32_t id, DeclipperHalf half, int first,
                                                   int second, int third, int fourth, int fifth,
                                                   int32_t followed_id, uint8_t first_byte, uint8_t last_byte);
