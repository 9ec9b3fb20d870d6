// The FFT emphasis filter: FM pre-emphasis (or its inverse) per bin, with a
// custom time constant for the lossy-codec emphasis and an optional curve.
// Processing is not built yet: blocks pass unchanged.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"
#include "filters/curve_record.h"

class FftEmphasisFilter : public ProcessingStage {
public:
    static constexpr int mask_bins = 2048;

    // `preemphasis` 1 weights by the emphasis, 0 by its reciprocal.
    FftEmphasisFilter(const BusBuffer& bus, uint8_t preemphasis, int unused, float* shared);
    ~FftEmphasisFilter() override;

    void load_defaults() override;
    // Order k, N and masks, the record of the last mask build invalidated,
    // then the zero-overlap frame layout with the filter's hop shift.
    void set_order(int k);

    // Rebuilds `mask` (bins 0 .. N/2 - 1) when the time constant, the rate,
    // the curve or N changed since the last build. Not built yet: a flat
    // mask of 1.
    void update_mask();
    // The filtered block of N frames from `in` into `out` (out may be in);
    // the five ints are not read. Not built yet: `in` is copied.
    void process_stereo(float* work, const float* in, float* out, int, int, int, int, int,
                        const CurveRecord* curve = nullptr);
    // The filtered lanes (4128 floats apart) from `source` into
    // `destination`. Not built yet: the lanes are copied.
    void apply_blocks(const float* source, float* destination, int count, int unused = 0);

    int time_constant_choice = 0;        // "FmPreTm": 0 50 us, 1 75 us
    uint8_t weighting_flag = 0;
    uint8_t high_weighting = 0;
    uint8_t low_weighting = 0;
    uint8_t weighting_deemphasis = 0;
    float peak_reduction = 0.0f;
    uint8_t custom_time_on = 0;          // use custom_time_us instead of the choice
    float custom_time_us = 25.0f;        // the engine copies "LoTime" into it
    uint8_t curve_flag = 0;
    CurveRecord own_curve;
    uint8_t preemphasis = 0;
    // The inputs of the last mask build.
    float stored_tau_square = -1.0f;
    float stored_rate = -1.0f;
    uint8_t stored_curve_flag = 0;
    int32_t stored_curve_counter = 0;
    int32_t stored_n = -1;
    uint8_t stored_high_weighting = 0;
    uint8_t stored_low_weighting = 0;
    uint8_t stored_weighting_deemphasis = 0;
    float* mask = nullptr;               // one gain per bin, bins 0 .. N/2 - 1
};
