// Straight-line transforms of 1 to 32 points for paths 3 to 5, with the
// exact networks that fix their rounding: every sum, difference and product
// is one single-precision operation in the grouping written here, so the
// three paths (which share these kernels) agree bit for bit. Each kernel
// reads all of its input before it writes, so source and destination may
// be the same array.
//
// Real forward kernels write the packed spectrum (X0, X(N/2), Re X1, Im X1,
// ...); real inverse kernels read it. Complex kernels work on interleaved
// points in natural order.
#include "fft/fft_p345.h"

namespace {

struct Cx {
    float re, im;
};
inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx times_minus_i(Cx a) { return {a.im, -a.re}; }
inline Cx times_plus_i(Cx a) { return {-a.im, a.re}; }
inline Cx scaled(Cx a, float f) { return {a.re * f, a.im * f}; }

// cos(j pi/16), j = 0..8, as the floats nearest the exact values.
constexpr float kCos16[9] = {1.0f,        0.980785251f, 0.923879504f, 0.831469595f, 0.707106769f,
                             0.555570245f, 0.382683426f, 0.195090324f, 0.0f};
constexpr float kC4 = 0.707106769f;  // cos(pi/4)

// cos and sin of j pi/16 for any j, by symmetry from the first quadrant.
constexpr float cos16(int j) {
    j &= 31;
    return j <= 8 ? kCos16[j] : j <= 16 ? -kCos16[16 - j] : j <= 24 ? -kCos16[j - 16] : kCos16[32 - j];
}
constexpr float sin16(int j) { return cos16(8 - j); }

// z rotated by e^(-+2 pi i e/N) (upper sign forward): the quarter turns
// exactly, any other angle as c*z -+ s*(-i*z) with both products rounded
// first (forward: re c*a + s*b, im c*b - s*a; inverse: re c*a - s*b,
// im c*b + s*a).
template <int N, bool Inv>
inline Cx rotate(Cx z, int e) {
    e %= N;
    if (e == 0) return z;
    if (4 * e == N) return Inv ? times_plus_i(z) : times_minus_i(z);
    if (2 * e == N) return Cx{-z.re, -z.im};
    if (4 * e == 3 * N) return Inv ? times_minus_i(z) : times_plus_i(z);
    const int j = e * (32 / N);
    const float c = cos16(j), s = sin16(j);
    if constexpr (Inv) return Cx{c * z.re - s * z.im, c * z.im + s * z.re};
    return Cx{c * z.re + s * z.im, c * z.im - s * z.re};
}

// The four-point butterfly: s0 = u0 + u2, d0 = u0 - u2, s1 = u1 + u3,
// d1 = -+i(u1 - u3); out = (s0 + s1, d0 + d1, s0 - s1, d0 - d1). Scaled,
// the four first sums and differences are multiplied by the factor.
template <bool Inv, bool Scale = false>
inline void bf4(Cx u0, Cx u1, Cx u2, Cx u3, Cx out[4], float f = 1.0f) {
    Cx s0 = u0 + u2, d0 = u0 - u2, s1 = u1 + u3, dd = u1 - u3;
    if constexpr (Scale) {
        s0 = scaled(s0, f);
        d0 = scaled(d0, f);
        s1 = scaled(s1, f);
        dd = scaled(dd, f);
    }
    const Cx d1 = Inv ? times_plus_i(dd) : times_minus_i(dd);
    out[0] = s0 + s1;
    out[1] = d0 + d1;
    out[2] = s0 - s1;
    out[3] = d0 - d1;
}

// --- Complex kernels, N = 4P points ---

// Four-point butterflies over the P interleaved subsequences, the twiddle
// pass, then P-point transforms across them (the 8-point one from two
// four-point butterflies and a radix-2 step with W8).
template <int Order, bool Inv>
[[gnu::always_inline]] inline void complex_network(const Cx* x, Cx* y) {
    constexpr int N = 1 << Order;
    if constexpr (N == 1) {
        y[0] = x[0];
    } else if constexpr (N == 2) {
        y[0] = x[0] + x[1];
        y[1] = x[0] - x[1];
    } else if constexpr (N == 4) {
        bf4<Inv>(x[0], x[1], x[2], x[3], y);
    } else {
        constexpr int P = N / 4;
        Cx b[P][4];
        #pragma GCC unroll 32
        for (int r = 0; r < P; ++r) bf4<Inv>(x[r], x[r + P], x[r + 2 * P], x[r + 3 * P], b[r]);
        #pragma GCC unroll 32
        for (int r = 1; r < P; ++r)
            #pragma GCC unroll 32
            for (int m = 1; m < 4; ++m) {
                if (N == 8) {
                    // Eighth turns with the sum taken first, then one product.
                    const Cx z = b[r][m];
                    if (m == 1)
                        b[r][m] = Inv ? Cx{kC4 * (z.re - z.im), kC4 * (z.im + z.re)}
                                      : Cx{kC4 * (z.re + z.im), kC4 * (z.im - z.re)};
                    else if (m == 2)
                        b[r][m] = Inv ? times_plus_i(z) : times_minus_i(z);
                    else
                        b[r][m] = Inv ? Cx{-kC4 * (z.re + z.im), -kC4 * (z.im - z.re)}
                                      : Cx{-kC4 * (z.re - z.im), -kC4 * (z.im + z.re)};
                } else {
                    b[r][m] = rotate<N, Inv>(b[r][m], r * m);
                }
            }
        #pragma GCC unroll 32
        for (int m = 0; m < 4; ++m) {
            if constexpr (P == 2) {
                y[m] = b[0][m] + b[1][m];
                y[m + 4] = b[0][m] - b[1][m];
            } else if constexpr (P == 4) {
                Cx o[4];
                bf4<Inv>(b[0][m], b[1][m], b[2][m], b[3][m], o);
                #pragma GCC unroll 32
                for (int q = 0; q < 4; ++q) y[m + 4 * q] = o[q];
            } else {
                Cx e[4], o[4];
                bf4<Inv>(b[0][m], b[2][m], b[4][m], b[6][m], e);
                bf4<Inv>(b[1][m], b[3][m], b[5][m], b[7][m], o);
                #pragma GCC unroll 32
                for (int q = 0; q < 4; ++q) {
                    const Cx t = rotate<8, Inv>(o[q], q);
                    y[m + 4 * q] = e[q] + t;
                    y[m + 4 * q + 16] = e[q] - t;
                }
            }
        }
    }
}

template <int Order, bool Inv, bool Scale>
void complex_kernel(const float* src, float* dst, float f) {
    constexpr int N = 1 << Order;
    Cx x[N], y[N];
    #pragma GCC unroll 32
    for (int i = 0; i < N; ++i) x[i] = Cx{src[2 * i], src[2 * i + 1]};
    complex_network<Order, Inv>(x, y);
    #pragma GCC unroll 32
    for (int i = 0; i < N; ++i) {
        dst[2 * i] = Scale ? y[i].re * f : y[i].re;
        dst[2 * i + 1] = Scale ? y[i].im * f : y[i].im;
    }
}

// --- Real forward network: N samples to bins 0..N/2 ---
//
// a[n] = x[n] + x[n+N/2] gives the even bins through the network of half
// the size; b[n] = x[n] - x[n+N/2] gives the odd ones through
// t[n] = (b[n] - i b[n+N/4]) e^(-2 pi i n/N) and a forward DFT of N/4 points.
// The eighth turn is taken sum-first in the kernel's own network and as two
// products in the networks below it. Scaled, the first stage's values of
// the kernel's own size are multiplied by the factor.
template <int N, bool Top, bool Scale>
[[gnu::always_inline]] inline void real_forward_net(const float* x, Cx* X, float f) {
    if constexpr (N == 2) {
        X[0] = Cx{x[0] + x[1], 0.0f};
        X[1] = Cx{x[0] - x[1], 0.0f};
    } else {
        constexpr int H = N / 2, Q = N / 4;
        float a[H], b[H];
        #pragma GCC unroll 32
        for (int n = 0; n < H; ++n) {
            a[n] = x[n] + x[n + H];
            b[n] = x[n] - x[n + H];
            if constexpr (Top && Scale) {
                a[n] = a[n] * f;
                b[n] = b[n] * f;
            }
        }
        Cx even[Q + 1];
        real_forward_net<H, false, false>(a, even, f);
        #pragma GCC unroll 32
        for (int m = 0; m <= Q; ++m) X[2 * m] = even[m];
        Cx t[Q];
        #pragma GCC unroll 32
        for (int n = 0; n < Q; ++n) {
            const float p = b[n], q = b[n + Q];
            if (n == 0) {
                t[n] = Cx{p, -q};
            } else if (8 * n == N) {
                t[n] = Top ? Cx{kC4 * (p - q), -(kC4 * (p + q))} : Cx{kC4 * p - kC4 * q, -(kC4 * p + kC4 * q)};
            } else {
                const float c = cos16(n * (32 / N)), s = sin16(n * (32 / N));
                t[n] = Cx{c * p - s * q, -(s * p + c * q)};
            }
        }
        Cx T[Q];
        if constexpr (Q == 1) {
            T[0] = t[0];
        } else if constexpr (Q == 2) {
            T[0] = t[0] + t[1];
            T[1] = t[0] - t[1];
        } else if constexpr (Q == 4) {
            bf4<false>(t[0], t[1], t[2], t[3], T);
        } else {
            Cx e[4], o[4];
            bf4<false>(t[0], t[2], t[4], t[6], e);
            bf4<false>(t[1], t[3], t[5], t[7], o);
            const Cx r[4] = {o[0], Cx{kC4 * o[1].re + kC4 * o[1].im, kC4 * o[1].im - kC4 * o[1].re},
                             times_minus_i(o[2]),
                             Cx{kC4 * o[3].im - kC4 * o[3].re, -(kC4 * o[3].im + kC4 * o[3].re)}};
            #pragma GCC unroll 32
            for (int q = 0; q < 4; ++q) {
                T[q] = e[q] + r[q];
                T[q + 4] = e[q] - r[q];
            }
        }
        #pragma GCC unroll 32
        for (int q = 0; q < Q; ++q) {
            const int k = 4 * q + 1;
            if (k < H)
                X[k] = T[q];
            else
                X[N - k] = Cx{T[q].re, -T[q].im};
        }
    }
}

template <int Order, bool Scale>
void real_forward(const float* src, float* dst, float f) {
    constexpr int N = 1 << Order;
    if constexpr (N == 1) {
        dst[0] = Scale ? src[0] * f : src[0];
    } else if constexpr (N == 2) {
        const float s = src[0] + src[1], d = src[0] - src[1];
        dst[0] = Scale ? s * f : s;
        dst[1] = Scale ? d * f : d;
    } else {
        float x[N];
        #pragma GCC unroll 32
        for (int i = 0; i < N; ++i) x[i] = src[i];
        Cx X[N / 2 + 1];
        real_forward_net<N, true, Scale>(x, X, f);
        dst[0] = X[0].re;
        dst[1] = X[N / 2].re;
        #pragma GCC unroll 32
        for (int k = 1; k < N / 2; ++k) {
            dst[2 * k] = X[k].re;
            dst[2 * k + 1] = X[k].im;
        }
    }
}

// --- Real inverse network: bins 0..N/2 to N samples (unscaled inverse) ---
//
// The even bins give u through the network of half the size, the odd bins
// (as the N/4 values T[q] = X[4q+1], or the conjugate of their mirror) give
// v through an inverse DFT of N/4 points and the rotation by
// e^(2 pi i n/N); x[n] = u[n] + v[n], x[n+N/2] = u[n] - v[n]. Scaled, the
// factor multiplies each value produced by the first operation on the
// input at every size.
inline float twice(float v) { return v + v; }

template <int N, bool Scale>
[[gnu::always_inline]] inline void real_inverse_net(const Cx* X, float* x, float f) {
    if constexpr (N == 2) {
        float s = X[0].re + X[1].re, d = X[0].re - X[1].re;
        if constexpr (Scale) {
            s = s * f;
            d = d * f;
        }
        x[0] = s;
        x[1] = d;
    } else {
        constexpr int H = N / 2, Q = N / 4;
        Cx even[Q + 1];
        #pragma GCC unroll 32
        for (int m = 0; m <= Q; ++m) even[m] = X[2 * m];
        float u[H];
        real_inverse_net<H, Scale>(even, u, f);
        Cx T[Q];
        #pragma GCC unroll 32
        for (int q = 0; q < Q; ++q) {
            const int k = 4 * q + 1;
            T[q] = k < H ? X[k] : Cx{X[N - k].re, -X[N - k].im};
        }
        float v[H];
        // w = t[n] e^(2 pi i n/N); v[n] = 2 Re w, v[n+Q] = -2 Im w.
        auto emit = [&](int n, Cx w) {
            v[n] = twice(w.re);
            v[n + Q] = -twice(w.im);
        };
        auto eighth = [](Cx t) { return Cx{kC4 * (t.re - t.im), kC4 * (t.re + t.im)}; };
        auto general = [](Cx t, int j) {  // times e^(i j pi/16)
            const float c = cos16(j), s = sin16(j);
            return Cx{c * t.re - s * t.im, s * t.re + c * t.im};
        };
        if constexpr (Q == 1) {
            emit(0, Scale ? scaled(T[0], f) : T[0]);
        } else if constexpr (Q == 2) {
            Cx t0 = T[0] + T[1], t1 = T[0] - T[1];
            if constexpr (Scale) {
                t0 = scaled(t0, f);
                t1 = scaled(t1, f);
            }
            emit(0, t0);
            emit(1, eighth(t1));
        } else if constexpr (Q == 4) {
            Cx t[4];
            bf4<true, Scale>(T[0], T[1], T[2], T[3], t, f);
            emit(0, t[0]);
            emit(1, general(t[1], 2));
            emit(2, eighth(t[2]));
            emit(3, general(t[3], 6));
        } else {
            // The 8-point inverse DFT fused with the rotation.
            Cx e[4], o[4];
            bf4<true, Scale>(T[0], T[2], T[4], T[6], e, f);
            bf4<true, Scale>(T[1], T[3], T[5], T[7], o, f);
            #pragma GCC unroll 32
            for (int n = 0; n < 4; ++n) {
                const Cx A = n == 0 ? e[0] : general(e[n], n);
                const Cx B = n == 0 ? o[0] : general(o[n], 5 * n);
                const Cx P = A + B, M = A - B;
                v[n] = twice(P.re);
                v[n + 8] = -twice(P.im);
                v[n + 4] = twice(kC4 * (M.re - M.im));
                v[n + 12] = -twice(kC4 * (M.re + M.im));
            }
        }
        #pragma GCC unroll 32
        for (int n = 0; n < H; ++n) {
            x[n] = u[n] + v[n];
            x[n + H] = u[n] - v[n];
        }
    }
}

template <int Order, bool Scale>
void real_inverse(const float* src, float* dst, float f) {
    constexpr int N = 1 << Order;
    if constexpr (N == 1) {
        dst[0] = Scale ? src[0] * f : src[0];
    } else if constexpr (N == 2) {
        const float s = src[0] + src[1], d = src[0] - src[1];
        dst[0] = Scale ? s * f : s;
        dst[1] = Scale ? d * f : d;
    } else {
        Cx X[N / 2 + 1];
        X[0] = Cx{src[0], 0.0f};
        X[N / 2] = Cx{src[1], 0.0f};
        #pragma GCC unroll 32
        for (int k = 1; k < N / 2; ++k) X[k] = Cx{src[2 * k], src[2 * k + 1]};
        float x[N];
        real_inverse_net<N, Scale>(X, x, f);
        #pragma GCC unroll 32
        for (int i = 0; i < N; ++i) dst[i] = x[i];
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
template <int Order, bool Inv>
void cf(const float* s, float* d) { complex_kernel<Order, Inv, false>(s, d, 1.0f); }
template <int Order, bool Inv>
void cfs(const float* s, float* d, float f) { complex_kernel<Order, Inv, true>(s, d, f); }

// Orders 0 and 1 are the same in both directions.
const FftKernelGroup kGroups[2] = {
    {{rf<0>, rf<1>, rf<2>, rf<3>, rf<4>, rf<5>},
     {rfs<0>, rfs<1>, rfs<2>, rfs<3>, rfs<4>, rfs<5>},
     {cf<0, false>, cf<1, false>, cf<2, false>, cf<3, false>, cf<4, false>, cf<5, false>},
     {cfs<0, false>, cfs<1, false>, cfs<2, false>, cfs<3, false>, cfs<4, false>, cfs<5, false>}},
    {{rf<0>, rf<1>, ri<2>, ri<3>, ri<4>, ri<5>},
     {rfs<0>, rfs<1>, ris<2>, ris<3>, ris<4>, ris<5>},
     {cf<0, false>, cf<1, false>, cf<2, true>, cf<3, true>, cf<4, true>, cf<5, true>},
     {cfs<0, false>, cfs<1, false>, cfs<2, true>, cfs<3, true>, cfs<4, true>, cfs<5, true>}},
};

}  // namespace

const FftKernelGroup& fft_small_kernels_p345(int direction) { return kGroups[direction]; }
