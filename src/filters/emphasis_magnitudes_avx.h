// The emphasis filter's bin magnitudes four bins at a time, for processors
// with AVX: each bin's parts widened to double, squared and added, the root
// taken and rounded to float, as the one-bin form does, so the bits are the
// same.
#pragma once

// True when the processor has AVX and the OS saves its registers.
bool emphasis_magnitudes_avx_runs();

// |X_b| of the first bins of one channel of a packed stereo spectrum, four
// at a time while a bin follows the four (the loads reach into it): bin b's
// parts at p[4 b] and p[4 b + 1], p[4 b + 2] and p[4 b + 3] the other
// channel's. Returns the number of bins done, a multiple of four.
int emphasis_magnitudes_4(const float* p, int count, float* out);
