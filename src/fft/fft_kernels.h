// Straight-line transforms of 1 to 32 points, shared by every code path.
// Real forward kernels write the packed spectrum (X0, X(N/2), Re X1, Im X1,
// ..., Im X(N/2-1)); real inverse kernels read it and write the unscaled
// inverse. Complex kernels transform interleaved values in natural order.
// Every kernel may run with src == dst.
#pragma once

#include "fft/fft_plan.h"

struct FftKernelGroup {
    FftKernel real[6];
    FftScaledKernel real_scaled[6];
    FftKernel complex[6];
    FftScaledKernel complex_scaled[6];
};

// direction 0: forward, 1: inverse. Index by kernel order 0..5.
const FftKernelGroup& fft_small_kernels(int direction);
