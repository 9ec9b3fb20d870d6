#include "filters/fft_emphasis_filter.h"

#include <cstring>

#include "engine/sample_blocks.h"

FftEmphasisFilter::FftEmphasisFilter(const BusBuffer& bus, uint8_t preemphasis_flag, int, float*) {
    attach_bus(bus);
    hop_shift = 0;
    preemphasis = preemphasis_flag;
    mask = aligned_array<float>(mask_bins);
    set_order(11);
    load_defaults();
    stored_tau_square = -1.0f;
    stored_rate = -1.0f;
    high_weighting = low_weighting = weighting_deemphasis = 0;
    ramp_steep = 0;
}

FftEmphasisFilter::~FftEmphasisFilter() { release_array(mask); }

void FftEmphasisFilter::load_defaults() {
    time_constant_choice = 0;
    weighting_flag = 0;
    peak_reduction = 0.0f;
    custom_time_on = 0;
    custom_time_us = 25.0f;
    curve_flag = 0;
    std::memset(own_curve.values, 0, sizeof own_curve.values);
    ++own_curve.change_counter;
}

void FftEmphasisFilter::set_order(int k) {
    set_frame_size(k);
    stored_rate = -1.0f;
    stored_n = -1;
    stored_curve_flag = 0;
    stored_curve_counter = 0;
    stored_high_weighting = stored_low_weighting = stored_weighting_deemphasis = 0;
    layout_frames(hop_shift);
}

void FftEmphasisFilter::process_stereo(float*, const float* in, float* out, int, int, int, int, int,
                                       const CurveRecord*) {
    if (in != out) std::memmove(out, in, sizeof(float) * 2 * frame_size);
}

void FftEmphasisFilter::apply_blocks(const float* source, float* destination, int count, int) {
    if (source == destination) return;
    for (int r = 0; r < count && r < max_planar_rows; ++r)
        std::memmove(destination + r * planar_row_stride, source + r * planar_row_stride,
                     sizeof(float) * frame_size);
}

void FftEmphasisFilter::update_mask() {
    for (int b = 0; b < half_size && b < mask_bins; ++b) mask[b] = 1.0f;
}
