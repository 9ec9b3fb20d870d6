// The FFT emphasis filter: a fixed magnitude weight per bin, applied in the
// FFT domain. The weight is FM pre-emphasis sqrt(1 + (2 pi f tau)^2) (or its
// reciprocal, de-emphasis) for a 50 us, 75 us or custom time constant, or a
// loudness-style weighting curve, optionally shaped further by a 256-point
// dB curve. The weights form a mask of one real gain per bin, rebuilt only
// when something it depends on changes. Optionally the filter also lowers a
// channel whose spectral magnitude is carried by a few strong peaks between
// 300 and 1500 Hz (the peak reduction).
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "filters/curve_record.h"

class FftEmphasisFilter : public ProcessingStage {
public:
    static constexpr int mask_bins = 2048;  // bounds the frame: N at most 4096

    // The constructor's `preemphasis`: weight by the emphasis or by its
    // reciprocal.
    enum Direction : uint8_t { de_emphasis = 0, pre_emphasis = 1 };

    // `preemphasis` 1 weights by the emphasis, 0 by its reciprocal.
    FftEmphasisFilter(const BusBuffer& bus, uint8_t preemphasis, int unused, float* shared);
    FftEmphasisFilter(const BusBuffer& bus, Direction direction, float* shared)
        : FftEmphasisFilter(bus, direction, 0, shared) {}
    ~FftEmphasisFilter() override;

    void load_defaults() override;
    // Order k, N and masks, the record of the last mask build invalidated,
    // then the zero-overlap frame layout with the filter's hop shift.
    void set_order(int k);

    // Rebuilds the mask when the time constant, the rate, a weighting byte,
    // the curve flag, the curve's change counter (with the curve flag) or N
    // differ from the last build. `curve` null means the filter's own curve.
    void update_mask(const CurveRecord* curve = nullptr);
    // The mask on bins 0 .. N/2 - 1 of both channels of a packed spectrum
    // (bin N/2 is left as it is), then the peak reduction when its strength
    // is above 0. `curve` null means the filter's own curve.
    void emphasis_step(float* packed, const CurveRecord* curve);
    // The filtered block of N frames from `in` into `out` (out may be in);
    // `work` holds N/2 + 1 packed bins; the five ints are not read.
    void process_stereo(float* work, const float* in, float* out, int, int, int, int, int,
                        const CurveRecord* curve = nullptr);
    // The same without the five values that are not read.
    void process_stereo(float* work, const float* in, float* out) { process_stereo(work, in, out, 0, 0, 0, 0, 0); }
    // The filtered lanes (N samples, 4128 floats apart) from `source` into
    // `destination` (which may be the source), with the own curve.
    void apply_blocks(const float* source, float* destination, int count, int unused = 0);

    // Mask entries in use: N/2, at most mask_bins.
    int mask_count() const;
    // |X| of bins 0 .. count - 1 of one channel of a packed stereo spectrum,
    // bit for bit what std::hypot gives: the library forms it in double
    // (exact squares, one rounded sum, a rounded root), done here inline
    // instead of a library call per bin; only a result that is not finite is
    // asked of the library, for its infinity and NaN rules.
    static void bin_magnitudes(const float* packed, int channel, int count, float* out);

    int time_constant_choice = 0;        // "FmPreTm": 0 50 us, 1 75 us, other: none
    uint8_t weighting_flag = 0;          // the weighting curve instead of the emphasis
    uint8_t high_weighting = 0;          // weighting above 300 Hz, rising to 1.57
    uint8_t low_weighting = 0;           // weighting below 300 Hz, falling to 0.02 at 0 Hz
    uint8_t weighting_deemphasis = 0;    // with the weighting: times the de-emphasis
    float peak_reduction = 0.0f;         // strength; above 0 the peak reduction runs
    uint8_t custom_time_on = 0;          // use custom_time_us instead of the choice
    float custom_time_us = 25.0f;        // the engine copies "LoTime" into it
    uint8_t curve_flag = 0;              // multiply the weight by the curve
    CurveRecord own_curve;
    float magnitudes[mask_bins] = {};    // scratch of the peak reduction
    float bin_curve_db[mask_bins * 2] = {};  // the curve per bin, N/2 entries used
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
    int mask_builds = 0;                 // how often the mask was built

private:
    float tau_square() const;
    void build_bin_curve(const CurveRecord& curve);
    void reduce_peaks(float* packed, int channel);
};
