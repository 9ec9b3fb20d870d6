// The classic multiband compressor: ten bands with soft limits, band
// equaliser and an embedded stereo boost. Processing is not built yet: the
// block passes unchanged.
#pragma once

#include <cstdint>

#include "filters/spectral_band_stage.h"

class ClassicMultiband : public SpectralBandStage {
public:
    static constexpr int bands = 10;

    ClassicMultiband(const BusBuffer& bus, float* static_buffer, int unused = 0);
    void load_defaults() override;
    // Drops the running per-band level and gain state.
    void clear();
    // Writes the processed interleaved block into `result_buffer` (left at
    // float 0, right at float 2 of each frame). Not built yet: a copy.
    void process(const float* block);

    // Per band, index 0 = band 1.
    float band_soft_limit[bands] = {};   // "MbMaxB%02d"
    float band_upspeed[bands] = {};      // "MbUp_B%02d"
    float band_downspeed[bands] = {};    // "MbDowB%02d"
    float band_eq[bands] = {};           // "MbEquB%02d", linear
    uint8_t eq_enabled = 0;              // "MbEnEq"
    uint8_t eq_after = 0;                // "MbEnEqBf"
    float limit_compress = 1.0f;         // "MbComLim"
    float sb_strength = 1.0f;            // "StBoStr"
    float sb_max_amplification = 3.0f;   // "StBoMxIn" (maximum amplification)
    float sb_multiplier = 1.0f;          // "StBoMxIn" (stereo multiplier)
    uint8_t sb_never_below = 1;          // "StBoAbov"
    // Written by reconfiguration.
    uint8_t lowpass_active = 0;
    float lowpass_edge = 0.0f;           // Hz
    uint8_t stereo_boost_inside = 0;
    // Kept up to date by the processing: per band, the current gain of each
    // channel and the band's level.
    float band_gain[bands][2] = {};
    float band_level[bands] = {};
};
