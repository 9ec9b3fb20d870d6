// Building blocks of the vector code paths. Inside the complex FFT every
// four consecutive complex values are held as their four real parts and
// then their four imaginary parts (the split-block layout, 32 bytes in the
// place of the four interleaved values), so every butterfly works on four
// positions with plain vector arithmetic. Every routine uses unaligned
// accesses on caller buffers; results never depend on alignment.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace fft_sse {

using V = __m128;

struct CV {
    V re, im;
};

inline V add(V a, V b) { return _mm_add_ps(a, b); }
inline V sub(V a, V b) { return _mm_sub_ps(a, b); }
inline V mul(V a, V b) { return _mm_mul_ps(a, b); }

// Split group at complex index p (a multiple of 4).
inline CV load_group(const float* d, int64_t p) { return CV{_mm_loadu_ps(d + 2 * p), _mm_loadu_ps(d + 2 * p + 4)}; }
inline void store_group(float* d, int64_t p, CV v) {
    _mm_storeu_ps(d + 2 * p, v.re);
    _mm_storeu_ps(d + 2 * p + 4, v.im);
}
// The same four values stored interleaved.
inline void store_interleaved(float* d, int64_t p, CV v) {
    _mm_storeu_ps(d + 2 * p, _mm_unpacklo_ps(v.re, v.im));
    _mm_storeu_ps(d + 2 * p + 4, _mm_unpackhi_ps(v.re, v.im));
}
// The closing stages' output: interleaved or split.
inline void store_out(float* d, int64_t p, CV v, bool interleave) {
    if (interleave)
        store_interleaved(d, p, v);
    else
        store_group(d, p, v);
}
inline CV load_interleaved(const float* d, int64_t p) {
    const V a = _mm_loadu_ps(d + 2 * p), b = _mm_loadu_ps(d + 2 * p + 4);
    return CV{_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

// x * w, or x * conj(w) for the inverse: (wr*x - wi*y) + i(y*wr + x*wi).
template <bool Inv>
inline CV cmul(CV x, V wr, V wi) {
    if constexpr (Inv) return CV{add(mul(wr, x.re), mul(wi, x.im)), sub(mul(x.im, wr), mul(x.re, wi))};
    return CV{sub(mul(wr, x.re), mul(wi, x.im)), add(mul(x.im, wr), mul(x.re, wi))};
}

// The 4-point transform (y0, y1, y2, y3) -> ((y0+y1) + (y2+y3),
// (y0-y1) -+ i(y2-y3), (y0+y1) - (y2+y3), (y0-y1) +- i(y2-y3)) on four
// positions per vector: the radix-4 butterfly without factors.
template <bool Inv>
inline void four_point(CV& a, CV& b, CV& c, CV& d) {
    const CV u{add(a.re, b.re), add(a.im, b.im)}, v{sub(a.re, b.re), sub(a.im, b.im)};
    const CV s{add(c.re, d.re), add(c.im, d.im)}, t{sub(c.re, d.re), sub(c.im, d.im)};
    a = CV{add(u.re, s.re), add(u.im, s.im)};
    c = CV{sub(u.re, s.re), sub(u.im, s.im)};
    if constexpr (Inv) {
        b = CV{sub(v.re, t.im), add(v.im, t.re)};  // v + i*t
        d = CV{add(v.re, t.im), sub(v.im, t.re)};
    } else {
        b = CV{add(v.re, t.im), sub(v.im, t.re)};  // v - i*t
        d = CV{sub(v.re, t.im), add(v.im, t.re)};
    }
}

// A 24-float record of the stage tables: re/im of W^k, W^2k, W^3k for four
// positions.
inline void load_tw(const float* w, V out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = _mm_load_ps(w + 4 * i);
}

// Radix-4 butterfly of decimation in time on bit-reversed input: the leg at
// 2s takes W^k, the leg at s W^2k, the leg at 3s W^3k (w: a loaded record).
template <bool Inv>
inline void radix4(CV& a, CV& b, CV& c, CV& d, const V w[6]) {
    c = cmul<Inv>(c, w[0], w[1]);
    b = cmul<Inv>(b, w[2], w[3]);
    d = cmul<Inv>(d, w[4], w[5]);
    four_point<Inv>(a, b, c, d);
}
template <bool Inv>
inline void radix4(CV& a, CV& b, CV& c, CV& d, const float* w) {
    V tw[6];
    load_tw(w, tw);
    radix4<Inv>(a, b, c, d, tw);
}

// Radix-2 butterfly: a + b*w, a - b*w (w: record of 8 floats).
template <bool Inv>
inline void radix2(CV& a, CV& b, V wr, V wi) {
    const CV t = cmul<Inv>(b, wr, wi);
    b = CV{sub(a.re, t.re), sub(a.im, t.im)};
    a = CV{add(a.re, t.re), add(a.im, t.im)};
}

// four_point on registers holding two interleaved complex values (re, im,
// re, im): -i*t is (t.im, -t.re) per value.
template <bool Inv>
inline void four_point_pairs(V y0, V y1, V y2, V y3, V out[4]) {
    const V odd_sign = _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), 0, int(0x80000000), 0));
    const V u = add(y0, y1), v = sub(y0, y1), s = add(y2, y3), t = sub(y2, y3);
    const V rot = _mm_xor_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 0, 1)), odd_sign);  // -i*t
    out[0] = add(u, s);
    out[2] = sub(u, s);
    if constexpr (Inv) {
        out[1] = sub(v, rot);
        out[3] = add(v, rot);
    } else {
        out[1] = add(v, rot);
        out[3] = sub(v, rot);
    }
}

// e^(-i pi k/4), k = 0..3, as the radix-2 step at stride 4 (and every
// eight-point transform) uses it. The constant is the float nearest
// 0.7071068, one unit in the last place above the float nearest sqrt(1/2).
constexpr float kC8 = 0.70710683f;

template <bool Inv>
inline void radix2_w8(CV& x, CV& y) {
    radix2<Inv>(x, y, _mm_setr_ps(1.0f, kC8, 0.0f, -kC8), _mm_setr_ps(0.0f, -kC8, -1.0f, -kC8));
}

// For a power of two n: log2 n is odd, so a radix-2 stage joins the
// radix-4 ones.
inline bool odd_log2(int64_t n) { return (__builtin_ctzll(static_cast<unsigned long long>(n)) & 1) != 0; }
inline bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

inline void transpose(V& a, V& b, V& c, V& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

// One radix-4 stage of stride s over `count` values in the split-block
// layout, in place; records of the stage start at w (s/4 records).
template <bool Inv>
inline void radix4_pass(float* buf, int64_t count, int64_t s, const float* w) {
    for (int64_t base = 0; base < count; base += 4 * s)
        for (int64_t j = 0; j < s; j += 4) {
            const float* rec = w + 6 * j;
            float* p = buf + 2 * (base + j);
            CV a = load_group(p, 0), b = load_group(p, s), c = load_group(p, 2 * s), d = load_group(p, 3 * s);
            radix4<Inv>(a, b, c, d, rec);
            store_group(p, 0, a);
            store_group(p, s, b);
            store_group(p, 2 * s, c);
            store_group(p, 3 * s, d);
        }
}

// The last radix-4 stage (stride n/4) from `in` (split layout) to `out`,
// interleaved or split; in may equal out.
template <bool Inv>
inline void radix4_last(const float* in, float* out, int64_t n, const float* w, bool interleave) {
    const int64_t s = n / 4;
    for (int64_t j = 0; j < s; j += 4) {
        const float* p = in + 2 * j;
        CV a = load_group(p, 0), b = load_group(p, s), c = load_group(p, 2 * s), d = load_group(p, 3 * s);
        radix4<Inv>(a, b, c, d, w + 6 * j);
        float* q = out + 2 * j;
        store_out(q, 0, a, interleave);
        store_out(q, s, b, interleave);
        store_out(q, 2 * s, c, interleave);
        store_out(q, 3 * s, d, interleave);
    }
}

// A closing radix-2 stage of stride n/2 (records of 8 floats).
template <bool Inv>
inline void radix2_last(const float* in, float* out, int64_t n, const float* w, bool interleave) {
    const int64_t s = n / 2;
    for (int64_t j = 0; j < s; j += 4) {
        const float* rec = w + 2 * j;
        CV a = load_group(in, j), b = load_group(in, j + s);
        radix2<Inv>(a, b, _mm_load_ps(rec), _mm_load_ps(rec + 4));
        store_out(out, j, a, interleave);
        store_out(out, j + s, b, interleave);
    }
}

// The first pass of the medium routine: bit reversal fused with the
// stride-1 stage. Every second table entry names an even index e below
// n/4; the values e and e+1 of each quarter give one group at bit-reversed
// positions 2i.. and one at n/2 + 2i.., written in the split layout.
template <bool Inv>
inline void bitrev_radix4_first(const float* src, float* out, int64_t n, const int32_t* table) {
    const int64_t q = n / 4;
    for (int64_t i = 0; i < q; i += 2) {
        const int64_t e = table[i];
        const V c0 = _mm_loadu_ps(src + 2 * e), c2 = _mm_loadu_ps(src + 2 * (e + q));
        const V c1 = _mm_loadu_ps(src + 2 * (e + 2 * q)), c3 = _mm_loadu_ps(src + 2 * (e + 3 * q));
        V x[4];
        four_point_pairs<Inv>(c0, c1, c2, c3, x);
        transpose(x[0], x[1], x[2], x[3]);  // rows: re of e, im of e, re of e+1, im of e+1
        _mm_storeu_ps(out + 4 * i, x[0]);
        _mm_storeu_ps(out + 4 * i + 4, x[1]);
        _mm_storeu_ps(out + n + 4 * i, x[2]);
        _mm_storeu_ps(out + n + 4 * i + 4, x[3]);
    }
}

// Stride-1 stage on four groups of bit-reversed values in the split layout
// (lanes of g[k] are group k's values), in place: the 4-point transform of
// each group.
template <bool Inv>
inline void four_point_groups(CV g[4]) {
    transpose(g[0].re, g[1].re, g[2].re, g[3].re);  // g[c]: value c of each group
    transpose(g[0].im, g[1].im, g[2].im, g[3].im);
    four_point<Inv>(g[0], g[1], g[2], g[3]);
    transpose(g[0].re, g[1].re, g[2].re, g[3].re);
    transpose(g[0].im, g[1].im, g[2].im, g[3].im);
}

// The same on 16 consecutive bit-reversed interleaved values: four groups
// in, four split groups out.
template <bool Inv>
inline void radix4_first16(const float* in, CV g[4]) {
    for (int k = 0; k < 4; ++k) g[k] = load_interleaved(in, 4 * k);
    four_point_groups<Inv>(g);
}

// The stride-1 stage and the stride-4 stage (w: its record) on the
// bit-reversed interleaved values [base, base + count) of data, in place,
// leaving them in the split layout.
template <bool Inv>
inline void first_two_stages(float* data, int64_t base, int64_t count, const float* w) {
    for (int64_t b = base; b < base + count; b += 16) {
        CV g[4];
        radix4_first16<Inv>(data + 2 * b, g);
        radix4<Inv>(g[0], g[1], g[2], g[3], w);
        for (int k = 0; k < 4; ++k) store_group(data, b + 4 * k, g[k]);
    }
}

}  // namespace fft_sse
