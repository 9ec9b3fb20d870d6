// The band gain limiter's bin gains eight bins at a time, for processors
// with AVX: each lane does the one-bin form's operations in its order, so
// the bits are the same.
#pragma once

// True when the processor has AVX and the OS saves its registers.
bool band_gain_limits_avx_runs();

// The bins below `end` in groups of eight from bin 0 while a group fits;
// returns the first bin not done. Per bin of both packed stereo spectra:
// left re, im, right re, im. The floor of bin i is
// max(1 - floor_step i, i fs / top), `top` being the top frequency times N.
int band_gain_limits_8(const float* reference, float* processed, int end, float floor_step, float fs, float top);
