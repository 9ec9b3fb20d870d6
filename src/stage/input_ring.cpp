/*
 * Keeps the newest N samples of each input channel, N being 2^order from the block context, and
 * gathers them once per block into windowed planar rows, oldest first. write moves the shared
 * position on after the last channel; reset_if_resized restarts it when N × oversampling or the
 * channel count changes.
 */
#include "stage/input_ring.h"

#include <cstring>

#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "stage/window_masks.h"

InputRing::InputRing() { ring_rows = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats); }

InputRing::~InputRing() { release_array(ring_rows); }

void InputRing::load_defaults() {
    oversampling_factor = 1;
    ring_write_pos = 0;
}

void InputRing::set_block_context(const BlockContext& context) {
    // An order is taken only if 2^order fits a row: 16512 floats allow up to order 14 (16384), so
    // N stays a power of two for the masks.
    if (context.order != ring_order && context.order > 0 && (1 << context.order) <= row_floats) {
        ring_order = context.order;
        ring_frames = 1 << context.order;
    }
    window = context.windows ? context.windows->analysis_window : nullptr;
}

void InputRing::reset_if_resized() {
    const int length = ring_frames * oversampling_factor;
    if (length == stored_length && channels == stored_channels) return;
    stored_length = length;
    stored_channels = channels;
    ring_write_pos = 0;
    std::memset(ring_rows, 0, sizeof(float) * 2 * row_floats);
}

void InputRing::gather_block(float* planar) const {
    if (ring_frames <= 0 || !window) return;
    const int mask = ring_frames - 1;
    const int rows = channels < max_planar_rows ? channels : max_planar_rows;
    for (int c = 0; c < rows; ++c) {
        const float* ring = ring_rows + c * row_floats;
        float* row = planar + c * planar_row_stride;
        // The write position is the oldest slot, the next to be overwritten: with N = 4 and
        // position 1, entries read slots 1, 2, 3, 0.
        for (int i = 0; i < ring_frames; ++i) row[i] = ring[(ring_write_pos + i) & mask] * window[2 * i];
    }
}
