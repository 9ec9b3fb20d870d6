/*
 * Equalises planar lanes in the frequency domain. process takes the block's rate and order,
 * resizes the frame when the order changes, then has rebuild_curve turn the curve into one linear
 * gain per bin. Each lane is transformed forward, every bin is scaled by its gain and the lane is
 * transformed back.
 */
#include "filters/fft_equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/curve_sampling.h"
#include "fft/fft.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/sample_blocks.h"

FftEqualizer::FftEqualizer(const LaneBusArray& buses) {
    attach_bus(buses.bus[0]);
    equaliser_peak_gain = 1.0f;
    load_defaults();
    sample_rate = 0.0f;
    // With -1 stored, the first rebuild_curve never matches the cache, even when the rate is still
    // 0, so the gains are always computed once.
    stored_rate = -1.0f;
    stored_counter = 0;
    stored_n = -1;
    set_frame_size(max_order);
}

void FftEqualizer::load_defaults() {
    std::memset(curve.values, 0, sizeof curve.values);
    // The new counter value makes the next rebuild from the own curve recompute, even at the same
    // rate and frame size.
    ++curve.change_counter;
}

void FftEqualizer::rebuild_curve(const CurveRecord* c) {
    if (sample_rate == stored_rate && c->change_counter == stored_counter && frame_size == stored_n) return;
    stored_rate = sample_rate;
    stored_counter = c->change_counter;
    stored_n = frame_size;
    const int count = std::max(half_size, 1);
    sample_curve_at_bins(*c, sample_rate, count, curve_gain_reach_db, bin_curve_db);
    // Sampling fills bins 0 to half_size - 1, and the Nyquist bin repeats the last one: at N =
    // 1024, bin 512 takes bin 511's dB.
    bin_curve_db[half_size] = bin_curve_db[std::max(half_size - 1, 0)];
    limit_curve_slope(bin_curve_db, count, max_step_db);
    // dB to a linear gain: 10^(dB / 20).
    float peak = 0.0f;
    for (int j = 0; j <= half_size; ++j) {
        bin_gain[j] = std::pow(10.0f, 0.05f * bin_curve_db[j]);
        peak = std::max(peak, bin_gain[j]);
    }
    equaliser_peak_gain = peak;
}

void FftEqualizer::process(BlockContext* context, float* lanes, int channels, const CurveRecord* c) {
    if (!context || !lanes) return;
    sample_rate = context->rate;
    // The lanes hold N + 2 floats of spectrum at most: orders up to 12.
    if (context->order < 1 || context->order > max_order) return;
    // The frame size must be current before rebuild_curve, which compares it with stored_n.
    if (context->order != order) set_frame_size(context->order);
    rebuild_curve(c ? c : &curve);
    const FftPlan* plan = fft_plan(order);
    const int rows = std::min(channels, max_planar_rows);
    for (int ch = 0; ch < rows; ++ch) {
        float* lane = lanes + ch * planar_row_stride;
        fft_forward_real_inplace(lane, plan, fft_work);
        for (int j = 0; j <= half_size; ++j) {
            // Bin j's real and imaginary parts sit at 2j and 2j + 1. Scaling both by one real gain
            // changes only the magnitude.
            lane[2 * j] *= bin_gain[j];
            lane[2 * j + 1] *= bin_gain[j];
        }
        fft_inverse_real_inplace(lane, plan, fft_work);
    }
}
