#include "filters/stereo_boost_bands.h"

StereoBoostBands::StereoBoostBands(const BusBuffer& bus, float* static_buffer)
    : SpectralBandStage(bus, static_buffer) {
    load_defaults();
}

void StereoBoostBands::load_defaults() {
    for (int k = 1; k <= bands; ++k) {
        band_upspeed[k] = 0.00005f;
        band_downspeed[k] = 0.03f;
    }
    sb_strength = 1.0f;
    sb_max_amplification = 3.0f;
    sb_multiplier = 1.0f;
    sb_never_below = 1;
}
