// The FFT equaliser: a 256-point gain curve in dB, resampled to the bins of
// the block, limited to 2 dB between neighbouring bins and applied as a
// real gain to every bin of each planar lane (phases untouched).
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "filters/curve_record.h"

struct BlockContext;

class FftEqualizer : public ProcessingStage {
public:
    static constexpr int max_order = 12;
    static constexpr int max_bins = (1 << max_order) / 2 + 1;
    // Neighbouring bins differ by at most this many dB.
    static constexpr float max_step_db = 2.0f;

    // Works on the first bus of the array.
    explicit FftEqualizer(const LaneBusArray& buses);
    void load_defaults() override;
    // Equalises the planar lanes (4128 floats apart, N + 2 floats each) in
    // place with `curve` (null: the own curve), circularly over the block.
    void process(BlockContext* context, float* lanes, int channels, const CurveRecord* curve = nullptr);
    // Rebuilds the per-bin gains when the rate, N or the curve's change
    // counter changed.
    void rebuild_curve(const CurveRecord* curve);

    CurveRecord curve;                 // "EqPeq": gain in dB per curve point
    float equaliser_peak_gain = 1.0f;  // largest linear bin gain of the last rebuild
    float bin_curve_db[max_bins] = {};
    float bin_gain[max_bins] = {};
    int32_t stored_counter = 0;
    float stored_rate = -1.0f;
    int32_t stored_n = -1;
};
