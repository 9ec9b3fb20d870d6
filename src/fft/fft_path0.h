// The portable code path's complex core, real split and merge, and scaling.
#pragma once

#include <cstdint>

#include "fft/fft_plan.h"

void cfft_bitrev_copy_p0(const float* src, float* dst, int n, const int32_t* table);
void cfft_bitrev_inplace_p0(float* data, int n, const int32_t* table);
// Stages on bit-reversed data, 4 <= n <= 4096, unscaled.
void cfft_fwd_stages_p0(float* data, int n, const float* twiddles);
void cfft_inv_stages_p0(float* data, int n, const float* twiddles);
void rfft_fwd_split_p0(float* data, int n, const float* table);
void rfft_inv_merge_p0(const float* src, float* dst, int n, const float* table);
int fft_scale_p0(float factor, float* data, int count);

void cfft_fwd_large_p0(const FftPlan* plan, const float* src, float* dst, int h, void* work);
void cfft_inv_large_p0(const FftPlan* plan, const float* src, float* dst, int h, void* work);
void cfft_fwd_radix2_combine(float* data, int n, int block, const float* twiddles, int segment_floats);
void cfft_inv_radix2_combine(float* data, int n, int block, const float* twiddles, int segment_floats);

// Split order of the portable large tier by half order (0: no split).
int fft_split_order_p0(int h);
