// The plan block and the interfaces between the shared FFT logic (entry
// operations, plan building) and the code of each path.
#pragma once

#include <cstdint>

#include "fft/fft.h"

// A plan header of 21 32-bit words. Tables follow the header inside the same
// block; the header holds their byte offsets from the plan's start (0: none),
// so the header has the same size on every platform.
struct FftPlan {
    int32_t tag;            // 6 while valid
    int32_t order;
    int32_t scale_forward;  // 1 when the forward transform scales
    int32_t scale_inverse;  // 1 when the inverse transform scales
    float scale_factor;     // 1/N, 1/sqrt(N) or 0
    int32_t hint;           // stored, never read
    int32_t work_bytes;     // work area the transforms use; 0: none
    int32_t owned;          // 1 when fft_plan_free releases the block
    int32_t reserved8;
    uint32_t bitrev_table;
    uint32_t twiddle_table;
    uint32_t combine_twiddles;
    uint32_t reserved12;
    uint32_t split_forward;
    uint32_t split_inverse;
    uint32_t column_twiddles[3];
    uint32_t twiddle_multiply[3];
};
static_assert(sizeof(FftPlan) == 84, "the plan header is 21 words");

constexpr int32_t kFftPlanTag = 6;
constexpr int kFftMaxOrder = 27;

template <class T>
inline const T* plan_table(const FftPlan* plan, uint32_t offset) {
    return offset ? reinterpret_cast<const T*>(reinterpret_cast<const char*>(plan) + offset) : nullptr;
}

inline uintptr_t align32(uintptr_t p) { return (p + 31) & ~uintptr_t(31); }
inline int64_t roundup32(int64_t x) { return (x + 31) & ~int64_t(31); }

// Kernel signatures of the small-order table.
using FftKernel = void (*)(const float* src, float* dst);
using FftScaledKernel = void (*)(const float* src, float* dst, float factor);

struct FftKernelGroup;

// One path's routines and tier boundaries, read by the shared transform
// bodies. Half order h = order - 1, n = 2^h complex points.
struct FftPathOps {
    int small_real_max;  // real kernels for orders 0..small_real_max
    int kernel_h_min;    // complex kernels for half orders kernel_h_min..5
    int medium_h_max;    // complex FFT routine for half orders 6..medium_h_max
    int stages_h;        // bit reversal then stages at this half order (0: none)
    int medium_scales;   // 1: the complex FFT routine applies the plan's factor itself
    // Complete complex FFT, natural order in and out; src may equal dst.
    void (*medium_fwd)(const float* src, float* dst, int n, const FftPlan* plan, void* work);
    void (*medium_inv)(const float* src, float* dst, int n, const FftPlan* plan, void* work);
    void (*bitrev_copy)(const float* src, float* dst, int n, const int32_t* table);
    void (*bitrev_inplace)(float* data, int n, const int32_t* table);
    // Stages on bit-reversed data in place; interleave 1: interleaved output.
    void (*stages_fwd)(float* data, int n, const float* twiddles, void* work, int interleave);
    void (*stages_inv)(float* data, int n, const float* twiddles, void* work, int interleave);
    // Large tier: includes bit reversal and scaling.
    void (*large_fwd)(const FftPlan* plan, const float* src, float* dst, int h, void* work);
    void (*large_inv)(const FftPlan* plan, const float* src, float* dst, int h, void* work);
    void (*split)(float* data, int n, const float* table);
    void (*merge)(const float* src, float* dst, int n, const float* table);
    int (*scale)(float factor, float* data, int count);
    int (*plan_size)(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes);
    int (*plan_init)(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch);
    // The small-order kernels (direction 0 forward, 1 inverse).
    const FftKernelGroup& (*small_kernels)(int direction);
};

// The paths, by number.
extern const FftPathOps fft_path0_ops;
extern const FftPathOps fft_path1_ops;
extern const FftPathOps fft_path2_ops;
extern const FftPathOps fft_path3_ops;
extern const FftPathOps fft_path4_ops;
extern const FftPathOps fft_path5_ops;
const FftPathOps* fft_path_ops(int path);

// Processor detection and path selection (fft_cpu.cpp).
int fft_path_for_features(uint64_t mask);  // the path a feature mask qualifies for
int fft_highest_built_path();
int fft_select_path(int qualifying);  // the built path that serves a qualifying one
