#include "dynamics/natural_dynamics.h"

NaturalDynamics::NaturalDynamics(const BusBuffer& bus, float* static_buffer, int) : SpectralBandStage(bus, static_buffer) {
    load_defaults();
}

void NaturalDynamics::load_defaults() {
    expected_input_level = 3.0f;
    effect_strength = 1.0f;
    smooth_time = 16.0f;
    keep_transients = 1;
    half_value_time = 0.15f;
    for (float& b : max_boost) b = 1.0f;
}

void NaturalDynamics::clear() {}

void NaturalDynamics::process(const float* block) {
    if (!result_buffer || !block) return;
    for (int f = 0; f < frame_size; ++f) {
        result_buffer[4 * f] = block[2 * f];
        result_buffer[4 * f + 2] = block[2 * f + 1];
    }
}
