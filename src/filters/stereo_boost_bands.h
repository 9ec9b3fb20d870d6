// The band processor of the stereo boost: five bands whose limits and speeds
// the reconfiguration takes from the classic multiband compressor's ten.
#pragma once

#include <cstdint>

#include "filters/spectral_band_stage.h"

class StereoBoostBands : public SpectralBandStage {
public:
    static constexpr int bands = 5;

    StereoBoostBands(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;

    // Per band k = 1..5 (entry 0 unused).
    float band_limit[bands + 1] = {};        // level limit, sample units
    float band_upspeed[bands + 1] = {};      // release speed
    float band_downspeed[bands + 1] = {};    // attack speed
    float limit_compress = 0.0f;             // copy of "MbComLim"
    float sb_strength = 1.0f;                // copy of "StBoStr"
    float sb_max_amplification = 3.0f;       // copy of "StBoMxIn" (maximum amplification)
    float sb_multiplier = 1.0f;              // copy of "StBoMxIn" (stereo multiplier)
    uint8_t sb_never_below = 1;              // copy of "StBoAbov"
    uint8_t boost_active = 1;
};
