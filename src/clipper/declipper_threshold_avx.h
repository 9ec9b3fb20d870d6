// The declipper's soft threshold on eight bins at a time, for processors
// with AVX. Each bin goes through the operations of the four-lane form in
// the same order, so the results are bit for bit the same.
#pragma once

// True when the processor has AVX and the OS saves its registers.
bool declipper_avx_runs();

// soft_threshold_bins (declipper_reconstruction.h) on eight lanes; call it
// only where declipper_avx_runs() is true.
void soft_threshold_bins_8(float* bins, int count, float theta, float restore_largest, float gain_limit);
