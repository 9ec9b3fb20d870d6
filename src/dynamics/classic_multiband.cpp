#include "dynamics/classic_multiband.h"

namespace {
constexpr float soft_limits[ClassicMultiband::bands] = {6270, 7290, 7290, 7120, 7120, 6780, 5420, 3560, 2200, 1190};
}

ClassicMultiband::ClassicMultiband(const BusBuffer& bus, float* static_buffer, int) : SpectralBandStage(bus, static_buffer) {
    load_defaults();
    limit_compress = 1.0f;  // 0 after a later reset to defaults
    for (auto& g : band_gain) g[0] = g[1] = 1.0f;
}

void ClassicMultiband::load_defaults() {
    for (int k = 0; k < bands; ++k) {
        band_soft_limit[k] = soft_limits[k];
        band_upspeed[k] = 0.00005f;
        band_downspeed[k] = 0.0004f;
        band_eq[k] = 1.0f;
    }
    eq_enabled = 0;
    eq_after = 0;
    limit_compress = 0.0f;
    sb_strength = 1.0f;
    sb_max_amplification = 3.0f;
    sb_multiplier = 1.0f;
    sb_never_below = 1;
}

void ClassicMultiband::clear() {}

void ClassicMultiband::process(const float* block) {
    if (!result_buffer || !block) return;
    for (int f = 0; f < frame_size; ++f) {
        result_buffer[4 * f] = block[2 * f];
        result_buffer[4 * f + 2] = block[2 * f + 1];
    }
}
