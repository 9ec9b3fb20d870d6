#include "composite/test_tone_generator.h"

TestToneGenerator::TestToneGenerator(const BusBuffer& bus, int, int) {
    attach_bus(bus);
    hop_shift = 0;
    ramp_table = aligned_array<float>(size_t(1) << (max_order - 1));
    load_defaults();
}

TestToneGenerator::~TestToneGenerator() { release_array(ramp_table); }

void TestToneGenerator::load_defaults() {
    for (int i = 0; i < 19; ++i) {
        phase_points[i] = 0.0f;
        gain_points[i] = 1.0f;
    }
    tone_index = 0;
    tone_mode = 0;
    tone_phase = 0.0;
}

void TestToneGenerator::set_order(int k) {
    if (k > max_order) k = max_order;
    set_frame_size(k);
    layout_frames(hop_shift);
    build_crossfade_ramp();
}
