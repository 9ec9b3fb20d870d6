// The SSE2 code path (path 1); the SSE3 path reuses its bit reversals, real
// split and merge and scaling.
#pragma once

#include <cstdint>

#include "fft/fft_plan.h"

void cfft_bitrev_copy_p1(const float* src, float* dst, int n, const int32_t* table);
void cfft_bitrev_inplace_p1(float* data, int n, const int32_t* table);
void rfft_fwd_split_p1(float* data, int n, const float* table);
void rfft_inv_merge_p1(const float* src, float* dst, int n, const float* table);
int fft_scale_p1(float factor, float* data, int count);
void fft_mul_scalar_p1(float factor, float* data, int count);

int fft_split_order_p1(int h);
int fft_column_chunk_p1(int h);

extern const FftPathOps fft_path1_ops;
