// The noise gate: finds the noise in seven bands and outputs the part it
// removes (the chain subtracts it). Processing is not built yet: it removes
// nothing.
#pragma once

#include <cstdint>

#include "filters/spectral_band_stage.h"

class NoiseGate : public SpectralBandStage {
public:
    static constexpr int bands = 7;

    // `result_a` and `result_b` are the stage's two difference buffers.
    NoiseGate(const BusBuffer& bus, float* result_a, float* result_b);
    void load_defaults() override;
    // Drops the running per-band state so the next block starts from rest.
    void clear();
    // Writes the removed part of the interleaved block into `result_buffer`
    // (four floats per frame). Not built yet: nothing is removed.
    void process(const float* block);

    // Per band k = 1..7 (entry 0 unused).
    float noise_threshold[bands + 1] = {};
    float band_upspeed[bands + 1] = {};
    float band_downspeed[bands + 1] = {};
    float band_clip_factor[bands + 1] = {};
    float limit_compress = 1.0f;
    uint8_t clip_bands = 1;
    uint8_t flat_response = 1;
};
