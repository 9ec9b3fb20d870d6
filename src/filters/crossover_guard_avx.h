// The spectral guard's bin gains eight bins at a time, for processors with
// AVX: each lane does the one-bin form's operations in its order, and the
// comparisons pick the operands std::min, std::max and std::clamp pick, so
// the bits are the same.
#pragma once

#include "filters/crossover_guard.h"

// True when the processor has AVX and the OS saves its registers.
bool guard_bins_avx_runs();

// Bins from `from` on in groups of eight while a group fits below `to`;
// returns the first bin not done.
int guard_bins_8(const GuardBins& g, float* work, int from, int to);
