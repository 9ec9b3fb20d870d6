// Natural dynamics: gives back to each of 18 frequency bands the peaks that
// earlier gain riding has flattened. Samples whose level lies near a band's
// expected maximum are boosted; in the upper 16 bands the boost is smoothed
// over time (held ratios over windows of several lengths, a peak hold with
// a half-value release), every band's boost reaches its neighbours, and the
// bands are joined through the spectrum so that what a band adds stays in
// its own frequencies. It never reduces a band: every factor is 1 or more.
#pragma once

#include <cstdint>

#include "filters/spectral_band_stage.h"

class NaturalDynamics : public SpectralBandStage {
public:
    static constexpr int groups = 9;        // settings groups: group s serves bands 2s - 1 and 2s
    static constexpr int bands = 18;
    static constexpr int passes = 4;        // smoothing passes with divisors 1, 2, 4, 8

    NaturalDynamics(const BusBuffer& bus, float* static_buffer, int unused = 0);
    ~NaturalDynamics() override;
    // The defaults; the smoothing history and holds and the band signals
    // start from zero.
    void load_defaults() override;
    // Run by the reconfiguration; keeps the smoothing history, so a
    // reconfiguration does not restart the stage.
    void clear();
    // Writes the processed interleaved block into `result_buffer` (left at
    // float 0, right at float 2 of each frame).
    void process(const float* block) override;

    float expected_input_level = 3.0f;      // "NdInput", linear
    float effect_strength = 1.0f;           // "NdMult"
    float smooth_time = 16.0f;              // "NdSmooTi"
    uint8_t keep_transients = 1;            // "NdKeepTr"
    float half_value_time = 0.15f;          // "NdHalfTi", seconds
    float expected_max_volume[groups] = {}; // "NdInpu%d", index 0 = group 1; sample units
    float max_boost[groups] = {};           // "NdMult%d", index 0 = group 1
    float preamp_gain = 1.0f;               // written by the chain: "MainPreA" + 1e-9

    // Band frequencies (Hz) of bands 1..18, fixed; and those the band table
    // was built for.
    float band_frequency[bands + 1] = {};
    float table_frequency[bands + 1] = {};

    uint8_t band_meter_read[2][bands + 1][2] = {};
    uint8_t sb_meter_read[2] = {};

private:
    void check_band_table();
    // Band k's instantaneous boost factor for its sample x at frame i.
    float instant_boost(int k, float x, int i) const;
    // The smoothing passes of band k (3..18), channel c.
    void smooth_band(int k, int c, float release);

    float* history(int pass, int k) {
        ratio_history_written = true;
        return ratio_history + (static_cast<long>(pass) * (bands + 1) + k) * band_floats;
    }
    float* gains(int k) { return boost_gain + static_cast<long>(k) * band_floats; }

    // Per pass, band and frame (interleaved channels): the held ratio of the
    // last block; per band, pass and channel: the hold where the next block
    // begins.
    float* ratio_history = nullptr;
    bool ratio_history_written = false;  // only then has `load_defaults` anything to clear
    float pass_hold[bands + 1][passes][2] = {};
    // Work of one call: the boost each band asks for per frame; one band's
    // boosted samples; the running window ratios and excesses of one pass.
    float* boost_gain = nullptr;
    float* boosted = nullptr;
    float* window_ratio = nullptr;
    float* boost_excess = nullptr;
};
