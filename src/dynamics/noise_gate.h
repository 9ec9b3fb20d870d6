// The noise gate: splits each block into seven bands (below about 500 Hz,
// five octaves, above about 16 kHz) and follows in every band and channel
// the share of the band that is noise: far below its threshold nearly all
// of it, at the threshold half, far above it about a threshold's worth. It
// outputs that removed part; the chain subtracts it from the block (or, with
// Difference on, outputs it alone). The gate opens fast and closes slowly
// after a hold. The removed parts are joined through the spectrum, so the
// band edges cross over smoothly.
#pragma once

#include <cstdint>

#include "filters/spectral_band_stage.h"

class NoiseGate : public SpectralBandStage {
public:
    static constexpr int bands = 7;

    // `result_a` and `result_b` are the stage's two difference buffers.
    NoiseGate(const BusBuffer& bus, float* result_a, float* result_b);
    // The defaults; the band gains are kept at or below 1 and the release
    // ramps open.
    void load_defaults() override;
    // The next block starts from the current gains with the release ramps
    // closed.
    void clear();
    // Writes the removed part of the interleaved block into `result_buffer`
    // (four floats per frame).
    void process(const float* block) override;

    // Per band k = 1..7 (entry 0 unused).
    float noise_threshold[bands + 1] = {};   // sample units; the parameter pass writes it
    float band_upspeed[bands + 1] = {};      // closing (release) speed per sample
    float band_downspeed[bands + 1] = {};    // opening (attack) speed per sample
    float band_clip_factor[bands + 1] = {};  // removal limit / threshold; 20 or more: no limit
    float limit_compress = 1.0f;             // share of the threshold added to the detector
    uint8_t clip_bands = 1;                  // limit the removed part per sample
    uint8_t flat_response = 1;               // fourth-root band edges, joined with the matching weights
    // The values whose change rebuilds the band table (nothing writes them).
    float band_shaping[bands] = {};
    float band_shaping_copy[bands] = {};

    // State per band and channel: the removed share g (1 removes all) and
    // the release ramp.
    float band_gain[bands + 1][2] = {};
    float gain_ramp[bands + 1][2] = {};
    float saved_band_gain[bands + 1][2] = {};
    float saved_gain_ramp[bands + 1][2] = {};

    uint8_t band_meter_read[2][bands + 1][2] = {};
    uint8_t sb_meter_read[2] = {};
    // Follows two bands by two channels at once in vector lanes (the same
    // result to the bit as one band and channel at a time, which tests
    // compare it with).
    uint8_t lanes_across_bands = 1;

private:
    void check_band_table();
    // Every band's and channel's removed share through the block, into the
    // band outputs, the state saved where the next block begins.
    void follow_bands_in_lanes();
    void follow_bands_one_by_one();
};
