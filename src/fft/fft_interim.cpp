// Interim transform behind the FFT interface: straightforward and slow, so the
// rest of the processor can be built and tested before the real code paths
// land. The real FFT replaces this file.
#include "fft/fft.h"

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <vector>

// Plan state: tag is 6 while the plan is live, order is log2 of N, and the two flags choose which
// directions multiply by scale_factor, which stays 0 under ScaleNone.
struct FftPlan {
    int tag;
    int order;
    int scale_forward;
    int scale_inverse;
    float scale_factor;
};

namespace {
int forced_path = 0;

// Unnormalized complex FFT in place: bit-reversal permutation, then radix-2 butterflies of
// doubling length with exp(-2πik/len) forward and the conjugate for the inverse, all in double.
void dft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    // j tracks i bit-reversed over log2(n) bits; for n = 8, i = 1 gives j = 4 and i = 3 gives j =
    // 6, and swapping only when i < j exchanges each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w(std::cos(ang * double(k)), std::sin(ang * double(k)));
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

int check(const FftPlan* plan, const void* src, const void* dst) {
    if (!plan) return FftNullPointer;
    // A live plan is recognised by tag 6; anything else gives FftNotPlan.
    if (plan->tag != 6) return FftNotPlan;
    if (!src || !dst) return FftNullPointer;
    return FftOk;
}
}  // namespace

int fft_cpu_init() { return 0; }
int fft_cpu_path() { return forced_path; }
void fft_force_path(int) { forced_path = 0; }

int fft_forward_real(const float* src, float* dst, const FftPlan* plan, void*) {
    if (int s = check(plan, src, dst)) return s;
    const size_t n = size_t(1) << plan->order;
    // The whole input is copied into a before dst is written, so the in-place form with src == dst
    // works; dst needs n + 2 floats.
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) a[i] = src[i];
    dft(a, false);
    const double f = plan->scale_forward ? plan->scale_factor : 1.0;
    if (n == 1) {
        dst[0] = float(a[0].real() * f);
        dst[1] = 0;
        return FftOk;
    }
    for (size_t k = 0; k <= n / 2; ++k) {
        dst[2 * k] = float(a[k].real() * f);
        dst[2 * k + 1] = float(a[k].imag() * f);
    }
    // For a real input the imaginary parts of X0 and X(N/2) are zero up to rounding; writing 0
    // keeps the documented layout exact.
    dst[1] = 0;
    dst[n + 1] = 0;
    return FftOk;
}

int fft_inverse_real(const float* src, float* dst, const FftPlan* plan, void*) {
    if (int s = check(plan, src, dst)) return s;
    const size_t n = size_t(1) << plan->order;
    const double f = plan->scale_inverse ? plan->scale_factor : 1.0;
    if (n == 1) {
        dst[0] = float(src[0] * f);
        return FftOk;
    }
    std::vector<std::complex<double>> a(n);
    // Only X0.re and X(N/2).re are read, from src[0] and src[n]; filling a[n-k] = conj a[k] makes
    // the result real, so just its real part is kept.
    a[0] = src[0];
    a[n / 2] = src[n];
    for (size_t k = 1; k < n / 2; ++k) {
        a[k] = {src[2 * k], src[2 * k + 1]};
        a[n - k] = std::conj(a[k]);
    }
    dft(a, true);
    for (size_t i = 0; i < n; ++i) dst[i] = float(a[i].real() * f);
    return FftOk;
}

int fft_forward_real_inplace(float* buf, const FftPlan* plan, void* work) {
    return fft_forward_real(buf, buf, plan, work);
}
int fft_inverse_real_inplace(float* buf, const FftPlan* plan, void* work) {
    return fft_inverse_real(buf, buf, plan, work);
}

void* fft_aligned_alloc(int bytes) {
    if (bytes <= 0) return nullptr;
    // std::aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become
    // 128.
    return std::aligned_alloc(32, (size_t(bytes) + 31) & ~size_t(31));
}
void fft_aligned_free(void* p) { std::free(p); }

int fft_plan_free(FftPlan* plan) {
    if (!plan) return FftNullPointer;
    if (plan->tag != 6) return FftNotPlan;
    plan->tag = 0;
    delete plan;
    return FftOk;
}

int fft_plan_create(FftPlan** out, int order, int scale_flag, int) {
    if (!out) return FftNullPointer;
    if (order < 0 || order > 27) return FftBadOrder;
    if (scale_flag != 1 && scale_flag != 2 && scale_flag != 4 && scale_flag != 8) return FftBadScaleFlag;
    // ScaleNone sets neither flag, so factor 0 is never applied; order 10 with flag 4 gives
    // 1/sqrt(1024) = 1/32 both ways.
    auto* p = new FftPlan{6, order, 0, 0, 0.0f};
    const double n = double(1 << order);
    if (scale_flag == 1) { p->scale_forward = 1; p->scale_factor = float(1 / n); }
    if (scale_flag == 2) { p->scale_inverse = 1; p->scale_factor = float(1 / n); }
    if (scale_flag == 4) { p->scale_forward = p->scale_inverse = 1; p->scale_factor = float(1 / std::sqrt(n)); }
    *out = p;
    return FftOk;
}

int fft_work_size(const FftPlan* plan, int* out_bytes) {
    if (!out_bytes || !plan) return FftNullPointer;
    if (plan->tag != 6) return FftNotPlan;
    *out_bytes = plan->order <= 6 ? 0 : (1 << (plan->order - 1)) * 8 + 32;
    return FftOk;
}
