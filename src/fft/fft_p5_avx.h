// Path 5's AVX form: the medium tier (complete transforms and stage
// passes) and the real split and merge of paths 3 to 5 on eight lanes
// instead of four. Every value goes through the same
// single-precision operations in the same grouping as in the four-lane
// code, so results are bit for bit those of paths 3 and 4; only the number
// of values per instruction and the working layout differ.
//
// Call these only where fft_avx_runs() is true; path 5 selects this form by
// itself (fft_path_ops) and falls back to the four-lane code otherwise.
#pragma once

#include <cstdint>

#include "fft/fft_plan.h"

// True when the processor has AVX and the OS saves its registers.
bool fft_avx_runs();

// cfft_fwd_medium_p345 / cfft_inv_medium_p345 / cfft_medium_scaled_p345 with
// the same contracts (n = 8 or a power of two from 16; src may equal dst;
// work: 8n bytes on a 16-byte boundary, untouched when dst differs from src
// and is 16-byte aligned). factor: null, or the factor every result is
// multiplied by as it is stored.
void cfft_medium_p5_avx(bool inverse, const float* src, float* dst, int n, const float* twiddles,
                        const int32_t* bitrev, float* work, const float* factor);

// cfft_fwd_stages_p345 / cfft_inv_stages_p345, same contracts (n a power
// of two from 32; work used only when data is not 16-byte aligned).
void cfft_stages_p5_avx(bool inverse, float* data, int n, const float* twiddles, float* work,
                        int interleaved_output);

// rfft_fwd_split_p345 and rfft_inv_merge_p345, same contracts (n from 16).
void rfft_fwd_split_p5_avx(float* data, int n, const float* table);
void rfft_inv_merge_p5_avx(const float* src, float* dst, int n, const float* table);

// Path 5's operations with the AVX routines above; plans and every other
// routine are path 5's own.
extern const FftPathOps fft_path5_avx_ops;
