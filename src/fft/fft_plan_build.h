// What distinguishes one path's plans: tier limits, large-tier tables and
// the twiddle layout. The size and init logic is shared.
#pragma once

#include "fft/fft_plan.h"
#include "fft/fft_tables.h"

struct FftPathLayout {
    int path;
    int small_max;     // orders with a bare header
    int medium_limit;  // largest half order with plain stage tables
    int row_limit;     // largest row half order in the large tier (vector paths)
    int blocked_from;  // half order from which bit reversal is tiled (vector paths)
    int (*split_order)(int h);
    int (*chunk_order)(int h);
    float* (*twiddle)(int log2m, const FftSine& sine, float* dst);
    int (*zero_bytes)(void* p, int bytes);
    // Twiddle-multiply table of a large-tier level (vector paths).
    float* (*twiddle_multiply)(int n, int a, int k, const FftSine& sine, float* dst);
};

int fft_plan_size_common(const FftPathLayout& layout, int order, int scale_flag, int hint, int* plan_bytes,
                         int* scratch_bytes, int* work_bytes);
int fft_plan_init_common(const FftPathLayout& layout, FftPlan** out, int order, int scale_flag, int hint,
                         void* memory, void* scratch);

int fft_plan_size_p0(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes);
int fft_plan_init_p0(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch);
