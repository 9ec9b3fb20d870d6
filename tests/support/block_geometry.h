// Block geometry for the tests of the window tables and of the stages that
// read them.
#pragma once

#include "stage/block_context.h"

// Blocks of 2^order frames whose first `length` frames overlap the previous
// block.
inline void set_block_geometry(BlockContext& context, int order, int length) {
    context.frames = 1 << order;
    context.length = length;
    context.overlap = length;
    context.order = order;
}
