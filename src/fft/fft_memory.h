// The FFT's own copy and zero fill, with argument-checking wrappers that
// return -8 for a null pointer and -6 for a count below 1.
#pragma once

int fft_zero_bytes_checked_p0(void* p, int bytes);
int fft_zero_checked_p0(float* data, int count);
int fft_zero_bytes_checked_p1(void* p, int bytes);
int fft_zero_checked_p1(float* data, int count);
int fft_copy_checked_p1(const void* src, void* dst, int bytes);
int fft_zero_bytes_checked_p2(void* p, int bytes);
int fft_zero_checked_p2(float* data, int count);
int fft_copy_checked_p2(const void* src, void* dst, int bytes);
// Paths 3 to 5: large fills and copies (from 4 MiB, beyond the second-level
// cache) use non-temporal stores, which keep them from evicting the data
// the transform works on.
void fft_zero_p345(void* p, int bytes);
void fft_copy_p345(const void* src, void* dst, int bytes);
int fft_zero_bytes_checked_p345(void* p, int bytes);
int fft_zero_checked_p345(float* data, int count);
int fft_copy_checked_p345(const void* src, void* dst, int bytes);
