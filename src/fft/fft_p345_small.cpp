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

#include <emmintrin.h>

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

// --- Complex kernels ---
//
// Order 2 is one four-point butterfly. Order 3 (N = 8): four-point
// butterflies over the two interleaved subsequences, the twiddle pass (the
// eighth turns with the complex sum taken first, then one product per
// part), then two-point transforms across them.
template <int Order, bool Inv>
[[gnu::always_inline]] inline void complex_network(const Cx* x, Cx* y) {
    if constexpr (Order == 0) {
        y[0] = x[0];
    } else if constexpr (Order == 1) {
        y[0] = x[0] + x[1];
        y[1] = x[0] - x[1];
    } else if constexpr (Order == 2) {
        bf4<Inv>(x[0], x[1], x[2], x[3], y);
    } else {
        static_assert(Order == 3);
        Cx b0[4], b1[4];
        bf4<Inv>(x[0], x[2], x[4], x[6], b0);
        bf4<Inv>(x[1], x[3], x[5], x[7], b1);
        const Cx z1 = b1[1], z3 = b1[3];
        b1[1] = Inv ? Cx{kC4 * (z1.re - z1.im), kC4 * (z1.im + z1.re)} : Cx{kC4 * (z1.re + z1.im), kC4 * (z1.im - z1.re)};
        b1[2] = Inv ? times_plus_i(b1[2]) : times_minus_i(b1[2]);
        b1[3] = Inv ? Cx{-kC4 * (z3.re + z3.im), -kC4 * (z3.im - z3.re)}
                    : Cx{-kC4 * (z3.re - z3.im), -kC4 * (z3.im + z3.re)};
        for (int m = 0; m < 4; ++m) {
            y[m] = b0[m] + b1[m];
            y[m + 4] = b0[m] - b1[m];
        }
    }
}

// Orders 4 and 5 with two points per register. The first pass carries the
// neighbouring subsequences r and r+1 in the two halves; the twiddle pass
// rotates both halves at once as c*z + s*(-+i*z), with the constants laid
// out per half (an unrotated half takes c = 1, s = 0, a quarter turn
// c = 0, s = 1); then the halves are regrouped so that a register holds
// outputs m and m+1 of one subsequence, and the last pass runs across the
// subsequences.
using V = __m128;

inline V vadd(V a, V b) { return _mm_add_ps(a, b); }
inline V vsub(V a, V b) { return _mm_sub_ps(a, b); }
inline V vmul(V a, V b) { return _mm_mul_ps(a, b); }
inline V swap_parts(V z) { return _mm_shuffle_ps(z, z, _MM_SHUFFLE(2, 3, 0, 1)); }

// -i*z per point, or +i*z: a swap of the parts and a sign change.
template <bool Plus>
inline V quarter_turn(V z) {
    const V sign = Plus ? _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000), 0, int(0x80000000)))
                        : _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), 0, int(0x80000000), 0));
    return _mm_xor_ps(swap_parts(z), sign);
}

template <bool Inv>
inline void bf4v(V u0, V u1, V u2, V u3, V out[4]) {
    const V s0 = vadd(u0, u2), d0 = vsub(u0, u2), s1 = vadd(u1, u3);
    const V d1 = quarter_turn<Inv>(vsub(u1, u3));
    out[0] = vadd(s0, s1);
    out[1] = vadd(d0, d1);
    out[2] = vsub(s0, s1);
    out[3] = vsub(d0, d1);
}

// Rotation of the two points by e^(-+2 pi i e/N) with exponents e0 and e1.
template <int N, bool Inv>
inline V rotate_pair(V z, int e0, int e1) {
    const int j0 = e0 * (32 / N), j1 = e1 * (32 / N);
    const float c0 = cos16(j0), s0 = Inv ? -sin16(j0) : sin16(j0);
    const float c1 = cos16(j1), s1 = Inv ? -sin16(j1) : sin16(j1);
    return vadd(vmul(_mm_setr_ps(c0, c0, c1, c1), z), vmul(_mm_setr_ps(s0, -s0, s1, -s1), swap_parts(z)));
}

template <int Order, bool Inv, bool Scale>
[[gnu::always_inline]] inline void complex_kernel_vector(const float* src, float* dst, float f) {
    constexpr int N = 1 << Order, P = N / 4, R = P / 2;  // R registers per quarter
    V x[N / 2];
#pragma GCC unroll 16
    for (int j = 0; j < N / 2; ++j) x[j] = _mm_loadu_ps(src + 4 * j);
    V a[R][4];  // a[rp][m] = (A_2rp[m], A_2rp+1[m])
#pragma GCC unroll 4
    for (int rp = 0; rp < R; ++rp) {
        bf4v<Inv>(x[rp], x[rp + R], x[rp + 2 * R], x[rp + 3 * R], a[rp]);
#pragma GCC unroll 3
        for (int m = 1; m < 4; ++m) a[rp][m] = rotate_pair<N, Inv>(a[rp][m], 2 * rp * m, (2 * rp + 1) * m);
    }
    V b[P][2];  // b[r][mp] = (B_r[2mp], B_r[2mp+1])
#pragma GCC unroll 4
    for (int rp = 0; rp < R; ++rp)
#pragma GCC unroll 2
        for (int mp = 0; mp < 2; ++mp) {
            b[2 * rp][mp] = _mm_movelh_ps(a[rp][2 * mp], a[rp][2 * mp + 1]);
            b[2 * rp + 1][mp] = _mm_movehl_ps(a[rp][2 * mp + 1], a[rp][2 * mp]);
        }
    const V factor = _mm_set1_ps(f);
    auto put = [&](int k, V v) { _mm_storeu_ps(dst + 2 * k, Scale ? vmul(v, factor) : v); };
#pragma GCC unroll 2
    for (int mp = 0; mp < 2; ++mp) {
        const int m = 2 * mp;
        if constexpr (P == 4) {
            V o[4];
            bf4v<Inv>(b[0][mp], b[1][mp], b[2][mp], b[3][mp], o);
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) put(m + 4 * q, o[q]);
        } else {
            V e[4], o[4];
            bf4v<Inv>(b[0][mp], b[2][mp], b[4][mp], b[6][mp], e);
            bf4v<Inv>(b[1][mp], b[3][mp], b[5][mp], b[7][mp], o);
            const V t[4] = {o[0], rotate_pair<8, Inv>(o[1], 1, 1), quarter_turn<Inv>(o[2]),
                            rotate_pair<8, Inv>(o[3], 3, 3)};
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                put(m + 4 * q, vadd(e[q], t[q]));
                put(m + 4 * q + 16, vsub(e[q], t[q]));
            }
        }
    }
}

template <int Order, bool Inv, bool Scale>
void complex_kernel(const float* src, float* dst, float f) {
    if constexpr (Order >= 4) {
        complex_kernel_vector<Order, Inv, Scale>(src, dst, f);
    } else {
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

// From order 2; at orders 0 and 1 the inverse is the forward kernel.
template <int Order, bool Scale>
void real_inverse(const float* src, float* dst, float f) {
    static_assert(Order >= 2);
    constexpr int N = 1 << Order;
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
