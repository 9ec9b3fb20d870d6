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
    float band_clip_factor[bands] = {3, 3, 2.5f, 2, 2, 2, 2, 2, 2, 2};  // "MbClpB%02d"; 20 and more: no clipping
    // "MbFrqB%02d", Hz: the first eight are 44100/1024 x 1, 2, 4 ... 128.
    float band_frequency[bands] = {43.06640625f, 86.1328125f, 172.265625f, 344.53125f, 689.0625f,
                                   1378.125f,   2756.25f,    5512.5f,     10000.0f,   15000.0f};
    uint8_t clip_bands = 1;              // "MbEnClip"
    uint8_t flat_response = 1;           // "MbFlat"
    float voice_protection = 1.0f;       // "MbVoicPr"
    int32_t voice_first_band = 4;        // "MbVoicB1", band number
    int32_t voice_last_band = 7;         // "MbVoicB2", band number
    float lock_bands_12 = 0.0f;          // "MbLckB12"
    uint8_t post_filter = 0;             // "MbPost"
    float total_soft_limit = 1.0f;       // "MbFiMax"
    float total_down_speed = 0.0007f;    // "MbFiDow"
    float total_clip_level = 2.5f;       // "MbFiClp"
    uint8_t steepness_on = 1;            // "MbSteeOn"
    float max_steepness = 0.3f;          // "MbSteep"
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
