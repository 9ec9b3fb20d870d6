// The stereo image's amplifiers eight bins at a time, for processors with
// AVX: each lane does the one-bin form's operations in its order, the
// comparisons pick the operands std::min picks, and the separation and level
// sums take each group's bins one after another, so the bits are the same.
#pragma once

#include "filters/image_amplifier.h"

// True when the processor has AVX and the OS saves its registers.
bool image_amplifier_avx_runs();

// Bins from 0 in groups of eight while a group fits below `count`; returns
// the first bin not done.
int amplify_bins_8(const ImageAmplifier& a, float* packed, int count, float* separation, float* levels);
