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
    float preamp_gain = 1.0f;           // written by the chain: "MainPreA" + 1e-9
};
