// The butterfly stages shared by every complex transform of paths 3 to 5
// (the interleaved, planar and paired forms run the same code between
// their first and last pass, which is why their results agree bit for bit).
//
// Between passes the data are in the split-quad layout: every four
// consecutive complex values are stored as their four real parts and then
// their four imaginary parts (32 bytes). A stage of length L joins four
// transforms of length m = L/4 lying m values apart; its twiddle section
// holds, per four positions p, re/im of W^p, W^2p, W^3p (W = e^(-2 pi i/L)),
// 24 floats. Working buffers are 16-byte aligned.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "fft/fft_sse.h"

namespace fft_p345 {

using fft_sse::CV;
using fft_sse::V;
using fft_sse::add;
using fft_sse::aligned16;
using fft_sse::mul;
using fft_sse::odd_log2;
using fft_sse::sub;

// Values at a time that the early stages of a large transform stay within,
// so that one block (16 KiB) stays in the fastest cache through them.
constexpr int64_t kBlock = 2048;

// Aligned split-quad group at complex index p (a multiple of 4).
inline CV load_a(const float* d, int64_t p) { return CV{_mm_load_ps(d + 2 * p), _mm_load_ps(d + 2 * p + 4)}; }
inline void store_a(float* d, int64_t p, CV v) {
    _mm_store_ps(d + 2 * p, v.re);
    _mm_store_ps(d + 2 * p + 4, v.im);
}

// x * w, or x * conj(w) for the inverse: each product is rounded before
// the sum, (x.re*w.re -+ x.im*w.im, x.im*w.re +- x.re*w.im).
using fft_sse::cmul;

// The radix-4 butterfly on bit-reversed legs (the leg at m takes W^2p, the
// leg at 2m W^p, the leg at 3m W^3p), the same without factors, and that
// on two interleaved values per register.
using fft_sse::four_point;
using fft_sse::four_point_pairs;
using fft_sse::load_tw;
using fft_sse::radix4;

// Stores the outputs z[0..3] of four_point_pairs as two split groups: the
// first value's at a, the second's at b. One unpack per pair of outputs and
// 8-byte stores put each part in its lane, which takes half the shuffles of
// a full transposition.
inline void store_pair_groups(const V z[4], float* a, float* b) {
    const V lo01 = _mm_unpacklo_ps(z[0], z[1]), lo23 = _mm_unpacklo_ps(z[2], z[3]);  // re, re, im, im of the first
    const V hi01 = _mm_unpackhi_ps(z[0], z[1]), hi23 = _mm_unpackhi_ps(z[2], z[3]);  // the same of the second
    _mm_storel_pi(reinterpret_cast<__m64*>(a), lo01);
    _mm_storel_pi(reinterpret_cast<__m64*>(a + 2), lo23);
    _mm_storeh_pi(reinterpret_cast<__m64*>(a + 4), lo01);
    _mm_storeh_pi(reinterpret_cast<__m64*>(a + 6), lo23);
    _mm_storel_pi(reinterpret_cast<__m64*>(b), hi01);
    _mm_storel_pi(reinterpret_cast<__m64*>(b + 2), hi23);
    _mm_storeh_pi(reinterpret_cast<__m64*>(b + 4), hi01);
    _mm_storeh_pi(reinterpret_cast<__m64*>(b + 6), hi23);
}

// The first pass of the stage passes on 16 bit-reversed values, q[k]
// holding quad k's values in its lanes: the 4-point transforms of the four
// quads, then the length-16 stage across them, stored at `base` of buf.
template <bool Inv>
inline void first16_quads(CV q[4], float* buf, int64_t base, const V tw[6]) {
    fft_sse::four_point_groups<Inv>(q);
    radix4<Inv>(q[0], q[1], q[2], q[3], tw);
    for (int k = 0; k < 4; ++k) store_a(buf, base + 4 * k, q[k]);
}

// Eight points directly: E and O are the 4-point transforms of the even
// and the odd points, X[p] = E[p] + W8^p O[p], X[p+4] = E[p] - W8^p O[p].
// Every input is read before anything is stored.
template <bool Inv>
inline void eight_point(const float* src, float* dst) {
    V z[4];
    // Each register holds an even point and the odd point after it.
    four_point_pairs<Inv>(_mm_loadu_ps(src), _mm_loadu_ps(src + 8), _mm_loadu_ps(src + 4), _mm_loadu_ps(src + 12), z);
    _MM_TRANSPOSE4_PS(z[0], z[1], z[2], z[3]);  // re E, im E, re O, im O
    CV lo{z[0], z[1]}, hi{z[2], z[3]};
    fft_sse::radix2_w8<Inv>(lo, hi);
    _mm_storeu_ps(dst, _mm_unpacklo_ps(lo.re, lo.im));
    _mm_storeu_ps(dst + 4, _mm_unpackhi_ps(lo.re, lo.im));
    _mm_storeu_ps(dst + 8, _mm_unpacklo_ps(hi.re, hi.im));
    _mm_storeu_ps(dst + 12, _mm_unpackhi_ps(hi.re, hi.im));
}

// The butterfly on the aligned legs at j, j + m, j + 2m, j + 3m of p, in
// place.
template <bool Inv>
inline void radix4_in_place(float* p, int64_t j, int64_t m, const V tw[6]) {
    CV a = load_a(p, j), b = load_a(p, j + m), c = load_a(p, j + 2 * m), d = load_a(p, j + 3 * m);
    radix4<Inv>(a, b, c, d, tw);
    store_a(p, j, a);
    store_a(p, j + m, b);
    store_a(p, j + 2 * m, c);
    store_a(p, j + 3 * m, d);
}

// One block of a radix-4 stage with the leg length M known at compile time,
// so that every leg is a fixed offset from one moving pointer.
template <bool Inv, int64_t M>
inline void radix4_block(float* p, const float* w) {
    for (int64_t j = 0; j < M; j += 8, p += 16, w += 48) {
#pragma GCC unroll 2
        for (int u = 0; u < 2; ++u) {
            V tw[6];
            load_tw(w + 24 * u, tw);
            radix4_in_place<Inv>(p + 8 * u, 0, M, tw);
        }
    }
}

template <bool Inv, int64_t M>
inline void radix4_blocks(float* buf, int64_t count, const float* w) {
    for (int64_t base = 0; base < count; base += 4 * M) radix4_block<Inv, M>(buf + 2 * base, w);
}

// Radix-4 stage of length 4m over [0, count) of buf, in place; w is the
// stage's section (m/4 groups), read again for every block of 4m values.
template <bool Inv>
inline void radix4_stage(float* buf, int64_t count, int64_t m, const float* w) {
    switch (m) {
        case 4: {
            V tw[6];
            load_tw(w, tw);
            for (int64_t base = 0; base < count; base += 16) radix4_in_place<Inv>(buf, base, 4, tw);
            return;
        }
        case 16: return radix4_blocks<Inv, 16>(buf, count, w);
        case 64: return radix4_blocks<Inv, 64>(buf, count, w);
        case 256: return radix4_blocks<Inv, 256>(buf, count, w);
        case 1024: return radix4_blocks<Inv, 1024>(buf, count, w);
        case 4096: return radix4_blocks<Inv, 4096>(buf, count, w);
        case 16384: return radix4_blocks<Inv, 16384>(buf, count, w);
        default: break;
    }
    for (int64_t base = 0; base < count; base += 4 * m) {
        float* p = buf + 2 * base;
        for (int64_t j = 0; j < m; j += 4) {
            V tw[6];
            load_tw(w + 6 * j, tw);
            radix4_in_place<Inv>(p, j, m, tw);
        }
    }
}

// Radix-4 stages of length 4m for m = first, 4*first, ... while the stage
// length is at most `last`, over [0, count); w advances past each section.
template <bool Inv>
inline int64_t radix4_stages(float* buf, int64_t count, int64_t m, int64_t last, const float*& w) {
    for (; 4 * m <= last; m *= 4) {
        radix4_stage<Inv>(buf, count, m, w);
        w += 6 * m;
    }
    return m;
}

// How the last stage hands over its results: as split quads, as
// interleaved pairs or into two planar arrays; Aligned: the output takes
// aligned stores; Scaled: every value is multiplied by the factor on its
// way out (one product per value, the same as a separate scaling pass).
enum OutForm { kSplitQuads, kInterleaved, kPlanar };

template <int Form, bool Aligned, bool Scaled>
struct Out {
    float* data;  // interleaved or split output
    float* re;    // planar output
    float* im;
    V factor;

    void put(int64_t p, CV v) const {
        if constexpr (Scaled) v = CV{mul(v.re, factor), mul(v.im, factor)};
        if constexpr (Form == kInterleaved) {
            const V lo = _mm_unpacklo_ps(v.re, v.im), hi = _mm_unpackhi_ps(v.re, v.im);
            float* q = data + 2 * p;
            if constexpr (Aligned) {
                _mm_store_ps(q, lo);
                _mm_store_ps(q + 4, hi);
            } else {
                _mm_storeu_ps(q, lo);
                _mm_storeu_ps(q + 4, hi);
            }
        } else if constexpr (Form == kSplitQuads) {
            if constexpr (Aligned)
                store_a(data, p, v);
            else
                fft_sse::store_group(data, p, v);
        } else if constexpr (Aligned) {
            _mm_store_ps(re + p, v.re);
            _mm_store_ps(im + p, v.im);
        } else {
            _mm_storeu_ps(re + p, v.re);
            _mm_storeu_ps(im + p, v.im);
        }
    }
};

// Calls f with the Out that fits the run-time choices.
template <int Form, class F>
inline void with_out(float* data, float* re, float* im, bool aligned, const float* factor, F&& f) {
    const V k = _mm_set1_ps(factor ? *factor : 1.0f);
    if (factor) {
        if (aligned)
            f(Out<Form, true, true>{data, re, im, k});
        else
            f(Out<Form, false, true>{data, re, im, k});
    } else if (aligned) {
        f(Out<Form, true, false>{data, re, im, k});
    } else {
        f(Out<Form, false, false>{data, re, im, k});
    }
}

// The closing radix-4 stage of length n (m = n/4) from buf to the output;
// the output may be buf itself (each step reads the groups it writes).
// `at` is the position of the transform within the output.
template <bool Inv, class O>
inline void radix4_last(const float* buf, int64_t n, const float* w, const O& o, int64_t at = 0) {
    const int64_t m = n / 4;
    for (int64_t j = 0; j < m; j += 4) {
        V tw[6];
        load_tw(w + 6 * j, tw);
        CV a = load_a(buf, j), b = load_a(buf, j + m), c = load_a(buf, j + 2 * m), d = load_a(buf, j + 3 * m);
        radix4<Inv>(a, b, c, d, tw);
        o.put(at + j, a);
        o.put(at + j + m, b);
        o.put(at + j + 2 * m, c);
        o.put(at + j + 3 * m, d);
    }
}

// The closing radix-2 stage of length n: out[p] = a + W^p b,
// out[p + n/2] = a - W^p b, records of 8 floats (re, im of W^p).
template <bool Inv, class O>
inline void radix2_last(const float* buf, int64_t n, const float* w, const O& o, int64_t at = 0) {
    const int64_t m = n / 2;
    for (int64_t j = 0; j < m; j += 4) {
        const CV a = load_a(buf, j);
        const CV t = cmul<Inv>(load_a(buf, j + m), _mm_load_ps(w + 2 * j), _mm_load_ps(w + 2 * j + 4));
        o.put(at + j, CV{add(a.re, t.re), add(a.im, t.im)});
        o.put(at + j + m, CV{sub(a.re, t.re), sub(a.im, t.im)});
    }
}


// Everything after a first pass that leaves 4-point transforms (stage
// length 4) in buf: the radix-4 stages and the closing stage, for
// count / n independent transforms of n values each (count = n but for the
// paired transforms). Above kBlock values the stages up to length 1024 run
// block by block; `first(base, count)` is called for each block (or once
// for the whole buffer) before those stages and may do the first pass
// there. `m0` is the leg length of the first stage to run: 4 after a plain
// first pass, 16 when `first` has done the length-16 stage too.
template <bool Inv, class O, class First>
inline void run_stages(float* buf, int64_t count, int64_t n, int64_t m0, const float* table, const O& o,
                       First first) {
    const float* w = table + (m0 == 16 ? 24 : 0);
    const int64_t last_inner = odd_log2(n) ? n / 2 : n / 4;  // largest length before the closing stage
    int64_t m = m0;
    if (count > kBlock) {
        const float* wb = w;
        for (int64_t base = 0; base < count; base += kBlock) {
            first(base, kBlock);
            wb = w;
            m = radix4_stages<Inv>(buf + 2 * base, kBlock, m0, std::min<int64_t>(1024, last_inner), wb);
        }
        w = wb;
    } else {
        first(0, count);
    }
    radix4_stages<Inv>(buf, count, m, last_inner, w);
    for (int64_t at = 0; at < count; at += n) {
        if (odd_log2(n))
            radix2_last<Inv>(buf + 2 * at, n, w, o, at);
        else
            radix4_last<Inv>(buf + 2 * at, n, w, o, at);
    }
}

}  // namespace fft_p345
