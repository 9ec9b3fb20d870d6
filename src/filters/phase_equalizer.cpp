#include "filters/phase_equalizer.h"

#include <cstring>

PhaseEqualizer::PhaseEqualizer(const LaneBusArray& buses) {
    attach_bus(buses.bus[0]);
    sample_rate = 0.0f;
    stored_rate = -1.0f;
    stored_counter = 0;
    stored_size = -1;
    load_defaults();
}

void PhaseEqualizer::load_defaults() {
    std::memset(curve.values, 0, sizeof curve.values);
    curve.spare = 10;
    ++curve.change_counter;
}

void PhaseEqualizer::process(BlockContext*, float*, int, int) {}
