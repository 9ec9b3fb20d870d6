/*
 * Holds the shared frame geometry and history ring of a processing stage. Setting a frame order
 * fixes a power-of-two frame size and derives hop, history, tail and ring lengths from it. Each
 * block's history floats are then copied in pairs into a ring that wraps around. A raised-cosine
 * ramp over one hop is built on request, and every construction raises the shared crossfade flag.
 */
#include "engine/processing_stage.h"

#include <algorithm>
#include <cmath>

std::atomic<bool> crossfade_tables_pending{false};

ProcessingStage::ProcessingStage() { crossfade_tables_pending.store(true); }

ProcessingStage::~ProcessingStage() = default;

void ProcessingStage::load_defaults() { reset_base(); }

void ProcessingStage::process_block(ScratchPool*, float*, float*, float*, float*, int, int, int, int) {}

void ProcessingStage::end_of_block() {
    if (!block_buffer || !history_ring || ring_length < 2) return;
    // Copies history_floats floats two at a time, wrapping ring_write at ring_length; an odd last
    // float is not copied.
    for (int i = 0; i + 1 < history_floats; i += 2) {
        history_ring[ring_write] = block_buffer[i];
        if (++ring_write >= ring_length) ring_write = 0;
        history_ring[ring_write] = block_buffer[i + 1];
        if (++ring_write >= ring_length) ring_write = 0;
    }
}

void ProcessingStage::reset_base() {
    run_flag = 0;
    overlap_count = 0;
    block_multiple = 0;
    run_count = 0;
}

void ProcessingStage::attach_bus(const BusBuffer& bus) {
    bus_region_a = bus.buffer;
    bus_region_b = bus.buffer ? bus.buffer + BusBuffer::region_b_offset : nullptr;
    bus_region_c = bus.buffer ? bus.buffer + BusBuffer::region_c_offset : nullptr;
    fft_work = bus.fft_work;
}

void ProcessingStage::set_frame_size(int k) {
    order = k;
    frame_size = 1 << k;
    frame_mask = frame_size - 1;
    half_size = frame_size / 2;
    half_mask = half_size - 1;
}

void ProcessingStage::set_frame_order(int k) {
    overlap_count = 0;
    block_multiple = 8;
    // The size must be set first, since layout_frames reads frame_size; overlap_count of 0 selects
    // its first branch.
    set_frame_size(k);
    layout_frames(hop_shift);
}

void ProcessingStage::layout_frames(int s) {
    const int n = frame_size;
    // For example, n = 4096 and s = 1 give hop 1024; with no overlap, input_offset is 8192,
    // history 6144, ring 6146 and tail 4096.
    hop = (n / 2) >> s;
    if (overlap_count == 0) {
        input_offset = 2 * n;
        history_floats = 2 * n - 2 * hop;
        ring_length = history_floats + 2;
        tail_floats = history_floats - 2 * hop;
    } else {
        const int a = (n / overlap_count) / 2;
        segment_length = a;
        history_floats = 2 * a;
        tail_floats = 2 * a;
        input_offset = 2 * block_multiple + 4 * a;
        ring_length = 2 * a + 2;
    }
    frame_pos = 0;
    ring_write = 0;
    ring_pos_a = ring_pos_b = ring_pos_c = 0;
    ring_end = ring_length - 1;
}

void ProcessingStage::build_crossfade_ramp() {
    if (!ramp_table) return;
    const float h = static_cast<float>(hop);
    const float start = ramp_steep ? 0.25f * h : 0.1f * h;
    const float width = ramp_steep ? 0.5f * h : 0.8f * h;
    for (int i = 0; i < hop; ++i) {
        // The ramp is 0 up to start and 1 from start + width; with hop 100, not steep, it rises
        // over i = 10 to 90.
        const float t = std::clamp((static_cast<float>(i) - start) / width, 0.0f, 1.0f);
        ramp_table[i] = 0.5f - 0.5f * std::cos(3.14159265358979f * t);
    }
}
