// Building blocks of path 5's AVX form: the operations of fft_sse.h on eight
// single-precision lanes. Each lane sees exactly the sums and products, in
// the same grouping, that the four-lane code gives that value, so the two
// forms agree bit for bit (AVX has no fused multiply-add, and nothing here
// enables one).
//
// Include this header only from files whose functions run after the caller
// has checked that the processor and the OS support AVX: everything below
// is compiled for AVX, and the including file's own AVX functions sit inside
// the same target region (see fft_p5_avx_*.cpp).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/instruction_set_region.h"

AURIVOX_TARGET_AVX_BEGIN

namespace fft_avx {

using V8 = __m256;
using V4 = __m128;

struct CV8 {
    V8 re, im;
};

inline V8 add(V8 a, V8 b) { return _mm256_add_ps(a, b); }
inline V8 sub(V8 a, V8 b) { return _mm256_sub_ps(a, b); }
inline V8 mul(V8 a, V8 b) { return _mm256_mul_ps(a, b); }

inline V8 load(const float* p) { return _mm256_loadu_ps(p); }
inline void store(float* p, V8 v) { _mm256_storeu_ps(p, v); }
// Four floats at lo in lanes 0-3, four at hi in lanes 4-7.
inline V8 load_halves(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}
// The same four floats in both halves.
inline V8 load_both(const float* p) { return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p)); }
inline V8 low_halves(V8 a, V8 b) { return _mm256_permute2f128_ps(a, b, 0x20); }   // a.lo, b.lo
inline V8 high_halves(V8 a, V8 b) { return _mm256_permute2f128_ps(a, b, 0x31); }  // a.hi, b.hi

// x * w, or x * conj(w) for the inverse: (wr*x - wi*y) + i(y*wr + x*wi).
template <bool Inv>
inline CV8 cmul(CV8 x, V8 wr, V8 wi) {
    if constexpr (Inv) return CV8{add(mul(wr, x.re), mul(wi, x.im)), sub(mul(x.im, wr), mul(x.re, wi))};
    return CV8{sub(mul(wr, x.re), mul(wi, x.im)), add(mul(x.im, wr), mul(x.re, wi))};
}

// The 4-point transform without factors (fft_sse::four_point).
template <bool Inv>
inline void four_point(CV8& a, CV8& b, CV8& c, CV8& d) {
    const CV8 u{add(a.re, b.re), add(a.im, b.im)}, v{sub(a.re, b.re), sub(a.im, b.im)};
    const CV8 s{add(c.re, d.re), add(c.im, d.im)}, t{sub(c.re, d.re), sub(c.im, d.im)};
    a = CV8{add(u.re, s.re), add(u.im, s.im)};
    c = CV8{sub(u.re, s.re), sub(u.im, s.im)};
    if constexpr (Inv) {
        b = CV8{sub(v.re, t.im), add(v.im, t.re)};  // v + i*t
        d = CV8{add(v.re, t.im), sub(v.im, t.re)};
    } else {
        b = CV8{add(v.re, t.im), sub(v.im, t.re)};  // v - i*t
        d = CV8{sub(v.re, t.im), add(v.im, t.re)};
    }
}

// Twiddles of a radix-4 butterfly: re/im of W^k, W^2k, W^3k per lane.
struct Twiddles {
    V8 w[6];
};

// Both halves from one 24-float record of the stage tables (four positions
// whose values share their twiddles).
inline Twiddles twiddles_both(const float* record) {
    Twiddles t;
    for (int i = 0; i < 6; ++i) t.w[i] = load_both(record + 4 * i);
    return t;
}
// Eight consecutive positions: two consecutive records.
inline Twiddles twiddles_eight(const float* record) {
    Twiddles t;
    for (int i = 0; i < 6; ++i) t.w[i] = load_halves(record + 4 * i, record + 24 + 4 * i);
    return t;
}

// Radix-4 butterfly of decimation in time on bit-reversed legs
// (fft_sse::radix4): the leg at 2m takes W^k, the leg at m W^2k, the leg at
// 3m W^3k.
template <bool Inv>
inline void radix4(CV8& a, CV8& b, CV8& c, CV8& d, const Twiddles& t) {
    c = cmul<Inv>(c, t.w[0], t.w[1]);
    b = cmul<Inv>(b, t.w[2], t.w[3]);
    d = cmul<Inv>(d, t.w[4], t.w[5]);
    four_point<Inv>(a, b, c, d);
}

// fft_sse::four_point_pairs on registers of four interleaved complex values
// (re, im, re, im in each half): -i*t is (t.im, -t.re) per value.
template <bool Inv>
inline void four_point_pairs(V8 y0, V8 y1, V8 y2, V8 y3, V8 out[4]) {
    const V8 odd_sign = _mm256_castsi256_ps(_mm256_set1_epi64x(int64_t(0x8000000000000000ull)));
    const V8 u = add(y0, y1), v = sub(y0, y1), s = add(y2, y3), t = sub(y2, y3);
    const V8 rot = _mm256_xor_ps(_mm256_permute_ps(t, _MM_SHUFFLE(2, 3, 0, 1)), odd_sign);  // -i*t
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

// _MM_TRANSPOSE4_PS within each 128-bit half.
inline void transpose_halves(V8& a, V8& b, V8& c, V8& d) {
    const V8 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
    const V8 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Eight values held as real and imaginary parts, stored interleaved at d.
inline void store_interleaved(float* d, CV8 v) {
    const V8 lo = _mm256_unpacklo_ps(v.re, v.im), hi = _mm256_unpackhi_ps(v.re, v.im);  // values 0,1,4,5; 2,3,6,7
    store(d, low_halves(lo, hi));
    store(d + 8, high_halves(lo, hi));
}

}  // namespace fft_avx

AURIVOX_TARGET_END
