// Further kernels of paths 3 to 5 that no transform of the engine calls:
// bit-reversal permutations of other element widths and table forms,
// complex transforms on planar data, single radix-4 passes, planar column
// copies and transforms of two signals at once. They complete the kernel
// set as a library; each equals, bit for bit, the live kernel it varies
// wherever both compute the same thing. None checks its arguments.
#pragma once

#include <cstdint>

// --- Bit-reversal permutations of n elements of 4, 8 or 16 bytes ---
//
// Index-table forms (the plan's index table for n): n = 8 (table not read)
// or a power of two from 16. Pair-list forms (the list of
// cfft_bitrev_pair_table_p345 for log2 n bits): in place any n (below 4
// nothing), out of place any n from 1 (below 8 the list is not read).
// Out of place, source and destination must not overlap.
void fft_bitrev_index_inplace_w4_p345(void* data, int n, const int32_t* table);
void fft_bitrev_index_copy_w4_p345(const void* src, void* dst, int n, const int32_t* table);
void fft_bitrev_index_inplace_w16_p345(void* data, int n, const int32_t* table);
void fft_bitrev_index_copy_w16_p345(const void* src, void* dst, int n, const int32_t* table);
void fft_bitrev_pairs_inplace_w4_p345(void* data, int n, const int32_t* pairs);
void fft_bitrev_pairs_inplace_w8_p345(void* data, int n, const int32_t* pairs);
void fft_bitrev_pairs_inplace_w16_p345(void* data, int n, const int32_t* pairs);
void fft_bitrev_pairs_copy_w4_p345(const void* src, void* dst, int n, const int32_t* pairs);
void fft_bitrev_pairs_copy_w8_p345(const void* src, void* dst, int n, const int32_t* pairs);

// --- Planar complex transforms (real parts in one array, imaginary parts
// in another) ---

// Complete transforms, natural order in and out, unscaled: n = 8 or a power
// of two from 16 (tables for n, not read at 8); the outputs may be the
// inputs; work: 8n bytes on a 16-byte boundary.
void cfft_fwd_medium_planar_p345(const float* re_in, const float* im_in, float* re_out, float* im_out, int n,
                                 const float* twiddles, const int32_t* bitrev, float* work);
void cfft_inv_medium_planar_p345(const float* re_in, const float* im_in, float* re_out, float* im_out, int n,
                                 const float* twiddles, const int32_t* bitrev, float* work);
// Stage passes on data in bit-reversed order, result in natural order in
// place: n a power of two from 32; work as above, always used.
void cfft_fwd_stages_planar_p345(float* re, float* im, int n, const float* twiddles, float* work);
void cfft_inv_stages_planar_p345(float* re, float* im, int n, const float* twiddles, float* work);

// --- Single radix-4 passes ---
//
// src (16-byte aligned) holds four transforms of length m in the split-quad
// layout, the transform of phase q (x[4j + q]) from value q*m. The pass
// joins them into the 4m-point transform: X[p + k m] for p below count
// (rounded up to a multiple of 4, at least 4), with the twiddle groups of a
// radix-4 section for length 4m (24 floats per four positions: W^p, W^2p,
// W^3p). Interleaved output at dst, or planar at re_dst and im_dst.
void cfft_fwd_radix4_pass_p345(const float* src, float* dst, int m, int count, const float* twiddles);
void cfft_inv_radix4_pass_p345(const float* src, float* dst, int m, int count, const float* twiddles);
void cfft_fwd_radix4_pass_planar_p345(const float* src, float* re_dst, float* im_dst, int m, int count,
                                      const float* twiddles);
void cfft_inv_radix4_pass_planar_p345(const float* src, float* re_dst, float* im_dst, int m, int count,
                                      const float* twiddles);

// --- Planar column copies ---
//
// Gather: for each of `rows` rows (row r at element r*stride of re and im),
// groups of eight consecutive elements (columns rounded up to a multiple of
// 8, at least 8) go to the contiguous, 16-byte aligned block as two
// split-quad groups. Scatter: the reverse.
void cfft_col_gather_planar_p345(const float* re, const float* im, float* block, int stride, int rows, int columns);
void cfft_col_scatter_planar_p345(float* re, float* im, const float* block, int stride, int rows, int columns);

// --- Two transforms of s points at once ---
//
// Sample t of signal a is complex value 4t of src, that of signal b value
// 4t + 1 (values 4t + 2 and 4t + 3 are not read). dst receives a's
// transform in the split-quad layout, then b's (2s values). s a power of
// two from 32, tables for s; work (16s bytes, 16-byte aligned) is used
// unless dst differs from src and is 16-byte aligned; dst must not overlap
// src. Each result equals cfft_*_medium_p345 of that signal alone, bit for
// bit.
void cfft_fwd_medium_pair_p345(const float* src, float* dst, int s, const float* twiddles, const int32_t* bitrev,
                               float* work);
void cfft_inv_medium_pair_p345(const float* src, float* dst, int s, const float* twiddles, const int32_t* bitrev,
                               float* work);
// The same from planar input: sample t of a is (re_in[4t], im_in[4t]), of b
// (re_in[4t+1], im_in[4t+1]); buffer (16s bytes, 16-byte aligned) is the
// working storage and receives the result.
void cfft_fwd_medium_planar_pair_p345(const float* re_in, const float* im_in, float* buffer, int s,
                                      const float* twiddles, const int32_t* bitrev);
void cfft_inv_medium_planar_pair_p345(const float* re_in, const float* im_in, float* buffer, int s,
                                      const float* twiddles, const int32_t* bitrev);
