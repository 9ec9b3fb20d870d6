// Natural dynamics: restores the dynamics of over-compressed material band by
// band. Processing is not built yet: the block passes unchanged.
#pragma once

#include <cstdint>

#include "filters/spectral_band_stage.h"

class NaturalDynamics : public SpectralBandStage {
public:
    static constexpr int groups = 9;

    NaturalDynamics(const BusBuffer& bus, float* static_buffer, int unused = 0);
    void load_defaults() override;
    // Drops the running per-band level state; the smoothing history stays.
    void clear();
    // Writes the processed interleaved block into `result_buffer` (left at
    // float 0, right at float 2 of each frame). Not built yet: a copy.
    void process(const float* block);

    float expected_input_level = 3.0f;  // "NdInput"
    float effect_strength = 1.0f;       // "NdMult"
    float smooth_time = 16.0f;          // "NdSmooTi"
    uint8_t keep_transients = 1;        // "NdKeepTr"
    float half_value_time = 0.15f;      // "NdHalfTi", seconds
    float max_boost[groups] = {};       // "NdMult%d"
    // "NdInpu%d", sample units: 1028 x (7.29, 7.29, 7.12, 7.12, 6.78, 5.42,
    // 3.56, 2.2, 1.19) for groups 1 to 9.
    float expected_max_volume[groups] = {7494.12f, 7494.12f, 7319.36f, 7319.36f, 6969.84f,
                                         5571.76f, 3659.68f, 2261.6f, 1223.32f};
    float preamp_gain = 1.0f;           // written by the chain: "MainPreA" + 1e-9
};
