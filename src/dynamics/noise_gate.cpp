#include "dynamics/noise_gate.h"

#include <cstring>

NoiseGate::NoiseGate(const BusBuffer& bus, float* result_a, float* result_b) : SpectralBandStage(bus, result_a) {
    difference_buffers[1] = result_b;
    load_defaults();
}

void NoiseGate::load_defaults() {
    for (int k = 1; k <= bands; ++k) {
        noise_threshold[k] = 32.768f;
        band_upspeed[k] = 0.00015f;
        band_downspeed[k] = 0.2f;
        band_clip_factor[k] = 1.5f;
    }
    band_upspeed[1] = 0.0000125f;
    band_upspeed[2] = 0.000075f;
    band_downspeed[1] = 0.025f;
    band_downspeed[2] = 0.1f;
    band_clip_factor[1] = 20.0f;
    limit_compress = 1.0f;
    clip_bands = 1;
    flat_response = 1;
    block_length = 0;
}

void NoiseGate::clear() {}

void NoiseGate::process(const float*) {
    if (result_buffer) std::memset(result_buffer, 0, sizeof(float) * 4 * static_cast<size_t>(frame_size));
}
