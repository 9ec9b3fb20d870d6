/*
 * Straight-line DFTs of 1 to 32 points, unrolled at compile time by template recursion. Real
 * forward kernels split samples into evens and odds down to 2-point butterflies and merge the half
 * spectra with factors from root(); real inverse kernels run the same split backwards on a
 * Hermitian spectrum; complex kernels use radix-2 decimation in time. Each kernel works in local
 * arrays and writes dst last, which is what lets src equal dst. kGroups gathers them into function
 * tables by direction and order.
 */
#include "fft/fft_kernels.h"

namespace {

// cos(pi*j/16) for j = 0..8 as single-precision constants: every factor a
// transform of up to 32 points needs, by symmetry.
constexpr float kCos16[9] = {1.0f,       0.98078525f, 0.9238795f,  0.8314696f, 0.70710677f,
                             0.55557024f, 0.38268343f, 0.19509032f, 0.0f};

// W_N^k = exp(-2*pi*i*k/N) for N <= 32 and 0 <= k < N/2.
struct Root {
    float re, im;
};
constexpr Root root(int n, int k) {
    // k*32/n maps W_n^k onto the 32-point circle, and cos/sin symmetry reads both parts from
    // kCos16; n = 16, k = 6 gives j = 12 and (-0.7071, -0.7071) = exp(-3πi/4).
    const int j = k * 32 / n;
    return j <= 8 ? Root{kCos16[j], -kCos16[8 - j]} : Root{-kCos16[16 - j], -kCos16[j - 8]};
}

// Forward real DFT of N samples read with a stride, split into evens and
// odds down to 2-point butterflies (the first stage, where a scale factor
// goes in). Writes bins 0..N/2.
template <int N, bool Scaled>
inline void real_dft(const float* x, int stride, float* re, float* im, float f) {
    if constexpr (N == 1) {
        re[0] = Scaled ? x[0] * f : x[0];
        im[0] = 0.0f;
    } else if constexpr (N == 2) {
        float s = x[0] + x[stride], d = x[0] - x[stride];
        if constexpr (Scaled) {
            s = s * f;
            d = d * f;
        }
        re[0] = s;
        re[1] = d;
        im[0] = im[1] = 0.0f;
    } else {
        // Each half has N/2 points, so bins 0..N/4 describe its whole Hermitian spectrum.
        float er[N / 4 + 1], ei[N / 4 + 1], orr[N / 4 + 1], oi[N / 4 + 1];
        real_dft<N / 2, Scaled>(x, 2 * stride, er, ei, f);
        real_dft<N / 2, Scaled>(x + stride, 2 * stride, orr, oi, f);
        re[0] = er[0] + orr[0];
        re[N / 2] = er[0] - orr[0];
        im[0] = im[N / 2] = 0.0f;
#pragma GCC unroll 8
        // With T = W^k·O[k], X[k] = E[k] + T, and Hermitian symmetry gives X[N/2-k] = conj(E[k] -
        // T), hence re = er - tr and im = ti - ei.
        for (int k = 1; k < N / 4; ++k) {
            constexpr int n = N;
            const Root w = root(n, k);
            const float tr = orr[k] * w.re - oi[k] * w.im;
            const float ti = oi[k] * w.re + orr[k] * w.im;
            re[k] = er[k] + tr;
            im[k] = ei[k] + ti;
            re[N / 2 - k] = er[k] - tr;
            im[N / 2 - k] = ti - ei[k];
        }
        // W^(N/4) = -i, and the middle bins of the halves are real.
        re[N / 4] = er[N / 4];
        im[N / 4] = -orr[N / 4];
    }
}

template <int Order, bool Scaled>
void real_forward(const float* src, float* dst, float f) {
    constexpr int N = 1 << Order;
    if constexpr (N == 1) {
        dst[0] = Scaled ? src[0] * f : src[0];
    } else {
        float re[N / 2 + 1], im[N / 2 + 1];
        real_dft<N, Scaled>(src, 1, re, im, f);
        dst[0] = re[0];
        // Packed layout: X(N/2).re takes the slot that X0.im would use, since both imaginary parts
        // are zero.
        dst[1] = re[N / 2];
        for (int k = 1; k < N / 2; ++k) {
            dst[2 * k] = re[k];
            dst[2 * k + 1] = im[k];
        }
    }
}

// Unscaled inverse real DFT of a Hermitian spectrum given as bins 0..N/2:
// the even samples are the inverse of X[k] + X[k+N/2], the odd ones of
// (X[k] - X[k+N/2])·W^-k, both Hermitian of half the size. The 2-point
// butterflies at the bottom take the scale factor.
template <int N, bool Scaled>
inline void real_idft(const float* re, const float* im, float* x, int stride, float f) {
    if constexpr (N == 1) {
        x[0] = Scaled ? re[0] * f : re[0];
    } else if constexpr (N == 2) {
        float s = re[0] + re[1], d = re[0] - re[1];
        if constexpr (Scaled) {
            s = s * f;
            d = d * f;
        }
        x[0] = s;
        x[stride] = d;
    } else {
        float er[N / 4 + 1], ei[N / 4 + 1], orr[N / 4 + 1], oi[N / 4 + 1];
        // At k = 0 both X0 and X(N/2) are real, so even gets their sum and odd their difference
        // with W^0 = 1.
        er[0] = re[0] + re[N / 2];
        orr[0] = re[0] - re[N / 2];
        ei[0] = oi[0] = 0.0f;
#pragma GCC unroll 8
        for (int k = 1; k < N / 4; ++k) {
            constexpr int n = N;
            const Root w = root(n, k);
            // A = X[k], B = conj X[N/2-k] (= X[k+N/2]).
            const float ar = re[k], ai = im[k], br = re[N / 2 - k], bi = -im[N / 2 - k];
            er[k] = ar + br;
            ei[k] = ai + bi;
            const float dr = ar - br, di = ai - bi;
            // times conj(W^k)
            orr[k] = dr * w.re + di * w.im;
            oi[k] = di * w.re - dr * w.im;
        }
        // At k = N/4, X[3N/4] = conj X[N/4], so the sum is 2·Re X[N/4] and (2i·Im X[N/4])·conj(-i)
        // = -2·Im X[N/4].
        er[N / 4] = re[N / 4] + re[N / 4];
        ei[N / 4] = 0.0f;
        orr[N / 4] = -(im[N / 4] + im[N / 4]);
        oi[N / 4] = 0.0f;
        // The scale factor is applied once per sample at the N = 1 or 2 base, which by linearity
        // equals scaling the output.
        real_idft<N / 2, Scaled>(er, ei, x, 2 * stride, f);
        real_idft<N / 2, Scaled>(orr, oi, x + stride, 2 * stride, f);
    }
}

template <int Order, bool Scaled>
void real_inverse(const float* src, float* dst, float f) {
    constexpr int N = 1 << Order;
    if constexpr (N == 1) {
        dst[0] = Scaled ? src[0] * f : src[0];
    } else {
        float re[N / 2 + 1], im[N / 2 + 1];
        re[0] = src[0];
        im[0] = 0.0f;
        re[N / 2] = src[1];
        im[N / 2] = 0.0f;
        for (int k = 1; k < N / 2; ++k) {
            re[k] = src[2 * k];
            im[k] = src[2 * k + 1];
        }
        float out[N];
        // Going through out keeps src intact until every input value is read, so src == dst works.
        real_idft<N, Scaled>(re, im, out, 1, f);
        for (int i = 0; i < N; ++i) dst[i] = out[i];
    }
}

// Complex DFT by radix-2 decimation in time; the inverse uses conjugate
// factors.
template <int N, bool Inverse>
inline void complex_dft(const float* x, int stride, float* re, float* im) {
    if constexpr (N == 1) {
        re[0] = x[0];
        im[0] = x[1];
    } else {
        float er[N / 2], ei[N / 2], orr[N / 2], oi[N / 2];
        complex_dft<N / 2, Inverse>(x, 2 * stride, er, ei);
        // stride counts complex values, two floats each, so the odd half starts 2*stride floats
        // in.
        complex_dft<N / 2, Inverse>(x + 2 * stride, 2 * stride, orr, oi);
#pragma GCC unroll 16
        for (int k = 0; k < N / 2; ++k) {
            constexpr int n = N;
            float tr, ti;
            // W^0 = 1 and W^(N/4) = -i (forward) or +i (inverse) are applied as swaps and sign
            // changes, with no rounding from multiplying by 0 or 1.
            if (k == 0) {
                tr = orr[0];
                ti = oi[0];
            } else if (4 * k == n) {
                tr = Inverse ? -oi[k] : oi[k];
                ti = Inverse ? orr[k] : -orr[k];
            } else {
                const Root w = root(n, k);
                const float wi = Inverse ? -w.im : w.im;
                tr = orr[k] * w.re - oi[k] * wi;
                ti = oi[k] * w.re + orr[k] * wi;
            }
            re[k] = er[k] + tr;
            im[k] = ei[k] + ti;
            re[k + N / 2] = er[k] - tr;
            im[k + N / 2] = ei[k] - ti;
        }
    }
}

template <int Order, bool Inverse, bool Scaled>
void complex_kernel(const float* src, float* dst, float f) {
    constexpr int N = 1 << Order;
    float re[N], im[N];
    complex_dft<N, Inverse>(src, 1, re, im);
    for (int k = 0; k < N; ++k) {
        dst[2 * k] = Scaled ? re[k] * f : re[k];
        dst[2 * k + 1] = Scaled ? im[k] * f : im[k];
    }
}

template <int Order>
void rf(const float* s, float* d) { real_forward<Order, false>(s, d, 1.0f); }
template <int Order>
void rfs(const float* s, float* d, float f) { real_forward<Order, true>(s, d, f); }
template <int Order>
void ri(const float* s, float* d) { real_inverse<Order, false>(s, d, 1.0f); }
template <int Order>
void ris(const float* s, float* d, float f) { real_inverse<Order, true>(s, d, f); }
template <int Order, bool Inverse>
void cf(const float* s, float* d) { complex_kernel<Order, Inverse, false>(s, d, 1.0f); }
template <int Order, bool Inverse>
void cfs(const float* s, float* d, float f) { complex_kernel<Order, Inverse, true>(s, d, f); }

// Row 0 holds forward kernels, row 1 inverse ones; each array is indexed by order 0..5, that is 1
// to 32 points.
const FftKernelGroup kGroups[2] = {
    {{rf<0>, rf<1>, rf<2>, rf<3>, rf<4>, rf<5>},
     {rfs<0>, rfs<1>, rfs<2>, rfs<3>, rfs<4>, rfs<5>},
     {cf<0, false>, cf<1, false>, cf<2, false>, cf<3, false>, cf<4, false>, cf<5, false>},
     {cfs<0, false>, cfs<1, false>, cfs<2, false>, cfs<3, false>, cfs<4, false>, cfs<5, false>}},
    {{ri<0>, ri<1>, ri<2>, ri<3>, ri<4>, ri<5>},
     {ris<0>, ris<1>, ris<2>, ris<3>, ris<4>, ris<5>},
     {cf<0, true>, cf<1, true>, cf<2, true>, cf<3, true>, cf<4, true>, cf<5, true>},
     {cfs<0, true>, cfs<1, true>, cfs<2, true>, cfs<3, true>, cfs<4, true>, cfs<5, true>}},
};

}  // namespace

// direction indexes kGroups directly, so it must be 0 or 1.
const FftKernelGroup& fft_small_kernels(int direction) { return kGroups[direction]; }
