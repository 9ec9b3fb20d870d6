// Real-input FFT of single-precision floats, sizes 2^0 .. 2^27.
//
// A forward transform of N = 2^order reals yields the half spectrum as N+2
// floats: X0.re, 0, X1.re, X1.im, ..., X(N/2).re, 0. The inverse reads that
// layout (ignoring the two zero slots) and writes N reals. Every operation
// returns an FftStatus and never throws.
#pragma once

#include <cstdint>

enum FftStatus : int {
    FftOk = 0,
    FftBadSize = -6,
    FftNullPointer = -8,
    FftNoMemory = -9,
    FftBadOrder = -15,
    FftBadScaleFlag = -16,
    FftNotPlan = -17,
};

enum FftScaleFlag : int {
    ScaleForward = 1,   // forward times 1/N, inverse unscaled
    ScaleInverse = 2,   // inverse times 1/N (what the processor uses)
    ScaleSqrtBoth = 4,  // both directions times 1/sqrt(N)
    ScaleNone = 8,
};

struct FftPlan;  // opaque; immutable once created

// Processor detection: picks the fastest code path this processor runs.
// Runs once before the first plan; returns 0 on a "GenuineIntel" processor
// with CPUID, else 20 (the path is chosen from the features either way).
int fft_cpu_init();

// The code path in use (0 portable, 1 SSE2, 2 SSE3, 3 SSSE3, 4 SSE4.1, 5 AVX class).
int fft_cpu_path();

// Tests and benchmarks only: run the given path (clamped to the paths that
// are built). Never call while plans exist: a plan's tables belong to the
// path that built it.
void fft_force_path(int path);

int fft_forward_real(const float* src, float* dst, const FftPlan* plan, void* work);
int fft_inverse_real(const float* src, float* dst, const FftPlan* plan, void* work);
int fft_forward_real_inplace(float* buf, const FftPlan* plan, void* work);
int fft_inverse_real_inplace(float* buf, const FftPlan* plan, void* work);
void* fft_aligned_alloc(int bytes);
void fft_aligned_free(void* p);
int fft_plan_free(FftPlan* plan);
int fft_plan_create(FftPlan** out, int order, int scale_flag, int hint);
int fft_work_size(const FftPlan* plan, int* out_bytes);
