// Code paths 3 (SSSE3), 4 (SSE4.1) and 5 (AVX class). The processor's
// features only choose the path: all three run one set of kernels written
// with SSE and SSE2 operations on four single-precision lanes, so their
// results agree bit for bit wherever their plans agree. They differ only in
// the large tier's recursion tables (path 3 from half order 21).
//
// Routines shared by the three paths end in _p345; those that read a
// path's own recursion tables exist per path. None of the kernels checks
// its arguments: the transform bodies validate plans and pointers first.
#pragma once

#include <cstdint>

#include "fft/fft_kernels.h"
#include "fft/fft_plan.h"
#include "fft/fft_tables.h"

// --- Bit reversal of complex values (y[i] = x[rev(i)]) ---

// n = 8 (the table is not read) or a power of two from 16; table: the
// plan's bit-reversal index table for n.
void cfft_bitrev_inplace_p345(float* data, int n, const int32_t* table);
// Out of place; src is left unchanged and must not overlap dst.
void cfft_bitrev_copy_p345(const float* src, float* dst, int n, const int32_t* table);
// The 12-bit reversal of 4096 values held as two rows of row_floats / 2
// values (row_floats = 4096), driven by the pair list; row_floats below 4
// does nothing.
void cfft_bitrev_block_p345(float* data, int row_floats, const int32_t* pairs);

// --- Medium tier: complete complex transforms, natural order in and out ---

// n = 8 or a power of two from 16; src may equal dst; work: 8n bytes on a
// 16-byte boundary (untouched when dst differs from src and is 16-byte
// aligned). Unscaled; the inverse has the positive exponent.
void cfft_fwd_medium_p345(const float* src, float* dst, int n, const float* twiddles, const int32_t* bitrev,
                          float* work);
void cfft_inv_medium_p345(const float* src, float* dst, int n, const float* twiddles, const int32_t* bitrev,
                          float* work);

// The same, with every result multiplied by the factor as it is stored
// (the values a separate scaling pass would give).
void cfft_medium_scaled_p345(bool inverse, const float* src, float* dst, int n, const float* twiddles,
                             const int32_t* bitrev, float* work, float factor);

// Stage passes: data holds the input in bit-reversed order and receives the
// transform in natural order, interleaved when interleaved_output is 1,
// else in the split-quad layout. n a power of two from 32; work (8n bytes,
// 16-byte aligned) is used only when data is not 16-byte aligned.
void cfft_fwd_stages_p345(float* data, int n, const float* twiddles, float* work, int interleaved_output);
void cfft_inv_stages_p345(float* data, int n, const float* twiddles, float* work, int interleaved_output);

// --- Real split, merge and scaling ---

// Forward split of the complex spectrum of the sample pairs into bins 1 to
// n-1 of the real spectrum, in place; bin 0 is left to the caller.
void rfft_fwd_split_p345(float* data, int n, const float* table);
// Inverse merge of bins 1 to n-1 of a half spectrum; src may equal dst.
void rfft_inv_merge_p345(const float* src, float* dst, int n, const float* table);
// 0, -8 (null data) or -6 (count below 1); a factor of 1 changes nothing,
// a factor of 0 zero-fills.
int fft_scale_p345(float factor, float* data, int count);
void fft_mul_scalar_p345(float factor, float* data, int count);

// --- Small kernels (orders 0 to 5) for the kernel table ---

const FftKernelGroup& fft_small_kernels_p345(int direction);

// --- Plan set-up ---

// Recursion tables of the large tier by half order h (0: no split).
int fft_split_order_p3(int h);
int fft_column_block_p3(int h);
int fft_split_order_p45(int h);
int fft_column_block_p45(int h);

// Stage twiddle table of 2^h points (sections for the radix-4 stages of
// length 16, 64, ..., a closing radix-2 section for odd h); reserves 8 x 2^h
// bytes and returns the 32-byte boundary after the reservation. Path 3's
// and paths 4 and 5's builders give the same values.
float* cfft_twiddle_table_p3(int h, const FftSine& sine, float* dst);
float* cfft_twiddle_table_p45(int h, const FftSine& sine, float* dst);
int32_t* cfft_bitrev_index_table_p345(int h, int32_t* dst);
int32_t* cfft_bitrev_pair_table_p345(int bits, int32_t* dst);
int32_t* cfft_bitrev_block_table_p345(int h, int block_order, int32_t* dst);

int fft_plan_size_p3(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes);
int fft_plan_size_p4(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes);
int fft_plan_size_p5(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes);
int fft_plan_init_p3(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch);
int fft_plan_init_p4(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch);
int fft_plan_init_p5(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch);

// --- Large tier (half orders 18 to 26), bit reversal and scaling included ---

void cfft_fwd_large_p3(const FftPlan* plan, const float* src, float* dst, int h, void* work);
void cfft_inv_large_p3(const FftPlan* plan, const float* src, float* dst, int h, void* work);
void cfft_fwd_large_p45(const FftPlan* plan, const float* src, float* dst, int h, void* work);
void cfft_inv_large_p45(const FftPlan* plan, const float* src, float* dst, int h, void* work);

extern const FftPathOps fft_path3_ops;
extern const FftPathOps fft_path4_ops;
extern const FftPathOps fft_path5_ops;
