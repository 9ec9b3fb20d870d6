// The band processor of the stereo boost: five bands (up to about 65 to
// 215 Hz, then two octaves each, the last from about 4 to 14 kHz upward).
// In every band but the lowest the side signal (L - R)/2 is raised by the
// ratio of two gains that follow the band's level and its side level with
// the same soft compression: a band whose side is weak against its level
// compresses its level more than its side, and the ratio lifts the side, up
// to the largest amplification times the multiplier. The mid (L + R)/2
// passes unchanged, and the bands add up to the input where nothing is
// boosted. The limits and speeds are the classic multiband compressor's,
// two of its bands to one of these (the reconfiguration copies them).
#pragma once

#include <cstdint>

#include "filters/spectral_band_stage.h"

class StereoBoostBands : public SpectralBandStage {
public:
    static constexpr int bands = 5;

    StereoBoostBands(const BusBuffer& bus, float* static_buffer);
    // The defaults; the side and mid gains are kept at or below 1, the
    // envelopes cleared and the release ramps open.
    void load_defaults() override;
    // Writes the boosted block into `result_buffer` (four floats per frame).
    void process(const float* block) override;

    // Per band k = 1..5 (entry 0 unused).
    float band_limit[bands + 1] = {};        // level limit, sample units
    float band_upspeed[bands + 1] = {};      // release speed
    float band_downspeed[bands + 1] = {};    // attack speed
    float limit_compress = 0.0f;             // copy of "MbComLim"
    float sb_strength = 1.0f;                // copy of "StBoStr": detector scaling
    float sb_max_amplification = 3.0f;       // copy of "StBoMxIn" (maximum amplification; negative: none)
    float sb_multiplier = 1.0f;              // copy of "StBoMxIn" (stereo multiplier)
    uint8_t sb_never_below = 1;              // copy of "StBoAbov"
    uint8_t boost_active = 1;
    // The values whose change rebuilds the band table (nothing writes them).
    float band_shaping[bands] = {};
    float band_shaping_copy[bands] = {};

    // State per band (index k - 1): the peak envelope of the band's level,
    // the mid (0) and side (1) gains and their release ramps; and the same
    // saved where the next block begins.
    float sb_envelope[bands] = {};
    float sb_gain[bands][2] = {};
    float sb_ramp[bands][2] = {};
    float saved_envelope[bands] = {};
    float saved_gain[bands][2] = {};
    float saved_ramp[bands][2] = {};
    // Boosts the four upper bands at once in vector lanes (the same result
    // to the bit as one band at a time, which tests compare it with).
    uint8_t lanes_across_bands = 1;

private:
    void check_band_table();
    // One sample of band k (2..5): the boosted pair for the raw band samples
    // (sl, sr) with the detector samples (a, b).
    void boost_sample(int k, float sl, float sr, float a, float b, float* out_left, float* out_right);
    // Every sample of band k (2..5), one band at a time.
    void boost_band(int k);
    void boost_bands_in_lanes();
};
