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

// The chain's geometry at 44.1 kHz: blocks of 2^order frames overlapping by
// an eighth of the block, times the quality, in whole groups of eight.
inline void set_chain_geometry(BlockContext& context, int order, float quality = 1.0f) {
    const int n = 1 << order;
    set_block_geometry(context, order, 8 * static_cast<int>(static_cast<float>(n / 16) * quality));
    context.quality = quality;
    context.rate = 44100.0f;
    context.update_windows(0, 0);
}

// Blocks of 2^order frames overlapping by `length` frames at 44.1 kHz and
// quality 1, with their window tables built.
inline void set_overlap_windows(BlockContext& context, int order, int length) {
    set_block_geometry(context, order, length);
    context.rate = 44100.0f;
    context.quality = 1.0f;
    context.update_windows(0, 0);
}
