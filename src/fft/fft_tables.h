// Builders of the plan tables. Every table comes from one float sine table
// by index arithmetic, so trigonometric functions run only while that table
// is built. Each builder writes at dst and returns the next 32-byte boundary
// after what it wrote.
#pragma once

#include <cstdint>

// sin(2*pi*k/1024) for k = 0..256.
extern const float sine_table_1024[257];

inline int64_t bit_reverse(int64_t k, int bits) {
    int64_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
    return r;
}

// A quarter-wave sine table: s[J] = sin(2*pi*J / 2^order), J = 0..2^order/4.
struct FftSine {
    const float* s;
    int order;
    // W_m^j = exp(-2*pi*i*j/m), m = 2^log2m <= 2^order, by quadrant symmetry.
    void root(int64_t j, int log2m, float* re, float* im) const;
};

// The sine source of a plan's order (the static table up to order 10).
FftSine fft_sine_for(int order, float* scratch_table);

float* fft_sine_table(int order, float* dst);

// Real split and merge tables of N = 2^order points: portable layout (pairs
// in order) and vector layout (groups of four lanes k = 4g+2, 4g+1, 4g+4,
// 4g+3, first values then second values).
float* rfft_fwd_split_table_p0(int order, const FftSine& sine, float* dst);
float* rfft_inv_split_table_p0(int order, const FftSine& sine, float* dst);
float* rfft_fwd_split_table_p12(int order, const FftSine& sine, float* dst);
float* rfft_inv_split_table_p12(int order, const FftSine& sine, float* dst);

// Radix-4 table of 2^log2m points: records i = 0..m/4 of W^i, W^2i, W^3i.
float* cfft_twiddle_table_p0(int log2m, const FftSine& sine, float* dst);
// Stage tables of the vector paths (four-lane records of 24 floats; path 2
// closes odd sizes with a radix-2 section of 8-float records).
float* cfft_twiddle_table_p1(int log2m, const FftSine& sine, float* dst);
float* cfft_twiddle_table_p2(int log2m, const FftSine& sine, float* dst);

// Bit-reversal tables of h-bit indices.
int32_t* cfft_bitrev_pair_table_p0(int h, int32_t* dst);
int32_t* cfft_bitrev_index_table_p12(int h, int32_t* dst);
int32_t* cfft_bitrev_block_table_p12(int h, int block_exponent, int32_t* dst);

// Large tier tables.
float* fft_combine_twiddles(int log2n, const FftSine& sine, float* dst);
// Portable: for each group of four columns, each row p, each of the four
// columns: W_(2^n)^(rev_b(p) * column), as (re, im) pairs.
float* fft_twiddle_multiply_p0(int n, int b, const FftSine& sine, float* dst);
// Vector paths: per column chunk, the factors of each column pass in the
// order the passes read them, four-lane records.
float* fft_twiddle_multiply_p12(int n, int a, int k, const FftSine& sine, float* dst);

template <class T>
inline T* next_boundary(const void* p) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
}
