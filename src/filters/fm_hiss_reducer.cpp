#include "filters/fm_hiss_reducer.h"

FmHissReducer::FmHissReducer(const BusBuffer& bus, float* static_buffer) {
    difference_buffer = static_buffer;
    hop_shift = 0;
    attach_bus(bus);
    ramp_table = aligned_array<float>(max_ramp);
    set_order(10);
    load_defaults();
}

FmHissReducer::~FmHissReducer() { release_array(ramp_table); }

void FmHissReducer::load_defaults() {
    median_position = 25.0f;
    median_multiplier = 2.0f;
    reduction_strength = 150.0f;
    history_seconds = 2.5f;
    history_position = 7.5f;
}

void FmHissReducer::set_order(int k) {
    set_frame_order(k);
    if (frame_size <= 1024) build_crossfade_ramp();
    smoothed_estimate = 0.0f;
    probe_active = 1;
    probe_count = watch_count = suppress_count = 0;
}

void FmHissReducer::process_block(BlockContext*, float*, int, float**, uint8_t) {}
