// Planar, paired and single-pass complex kernels of paths 3 to 5. They
// differ from the medium tier only where the values enter and leave; the
// stages in between are the medium tier's, so their results equal it bit
// for bit.
#include "fft/fft_p345_extra.h"

#include <emmintrin.h>

#include "fft/fft_p345_stages.h"

using namespace fft_p345;

namespace {

// --- Planar complete transforms ---

// The fused first pass from planar input: step k reads four consecutive
// values r..r+3 of each quarter (r = rev(4k) over all bits) and writes the
// 4-point transforms of the groups r+a at their bit-reversed positions 4k,
// 4k + n/2, 4k + n/4, 4k + 3n/4.
template <bool Inv>
void first_pass_planar(const float* re, const float* im, float* buf, int64_t n, const int32_t* t) {
    const bool aligned = aligned16(re) && aligned16(im);
    const int64_t q = n / 4;
    const int64_t offset[4] = {0, n / 2, n / 4, 3 * n / 4};
    for (int64_t k = 0; k < n / 16; ++k) {
        const int64_t r = 2 * int64_t(t[4 * k]);
        CV y[4];
        for (int c = 0; c < 4; ++c) {
            const int64_t i = r + c * q;
            y[c] = aligned ? CV{_mm_load_ps(re + i), _mm_load_ps(im + i)} : CV{_mm_loadu_ps(re + i), _mm_loadu_ps(im + i)};
        }
        // Legs in bit-reversed order: the quarters 0, 2, 1, 3.
        CV a = y[0], b = y[2], c = y[1], d = y[3];
        four_point<Inv>(a, b, c, d);
        _MM_TRANSPOSE4_PS(a.re, b.re, c.re, d.re);
        _MM_TRANSPOSE4_PS(a.im, b.im, c.im, d.im);
        store_a(buf, 4 * k + offset[0], CV{a.re, a.im});
        store_a(buf, 4 * k + offset[1], CV{b.re, b.im});
        store_a(buf, 4 * k + offset[2], CV{c.re, c.im});
        store_a(buf, 4 * k + offset[3], CV{d.re, d.im});
    }
}

template <bool Inv>
void medium_planar(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, const float* twiddles,
                   const int32_t* bitrev, float* work) {
    if (n == 8) {
        float x[16];
        for (int i = 0; i < 8; ++i) {
            x[2 * i] = re_in[i];
            x[2 * i + 1] = im_in[i];
        }
        eight_point<Inv>(x, x);
        for (int i = 0; i < 8; ++i) {
            re_out[i] = x[2 * i];
            im_out[i] = x[2 * i + 1];
        }
        return;
    }
    first_pass_planar<Inv>(re_in, im_in, work, n, bitrev);
    with_out<kPlanar>(nullptr, re_out, im_out, aligned16(re_out) && aligned16(im_out), nullptr, [&](const auto& out) {
        run_stages<Inv>(work, n, n, 4, twiddles, out, [](int64_t, int64_t) {});
    });
}

// --- Planar stage passes ---

template <bool Inv>
void stages_planar(float* re, float* im, int n, const float* twiddles, float* work) {
    V tw[6];
    load_tw(twiddles, tw);
    auto first = [&](int64_t base, int64_t count) {
        for (int64_t b = base; b < base + count; b += 16) {
            CV q[4];
            for (int k = 0; k < 4; ++k) q[k] = CV{_mm_loadu_ps(re + b + 4 * k), _mm_loadu_ps(im + b + 4 * k)};
            first16_quads<Inv>(q, work, b, tw);
        }
    };
    with_out<kPlanar>(nullptr, re, im, aligned16(re) && aligned16(im), nullptr,
                [&](const auto& out) { run_stages<Inv>(work, n, n, 16, twiddles, out, first); });
}

// --- Single radix-4 passes ---

// The four transforms lie in phase order, so the phase-1 row takes W^p and
// the phase-2 row W^2p: the butterfly of the stages with the middle legs
// exchanged. X[p] = (P0 + P2) + (P1 + P3), X[p+2m] = (P0 + P2) - (P1 + P3),
// X[p+m] = (P0 - P2) -+ i(P1 - P3), X[p+3m] = (P0 - P2) +- i(P1 - P3).
template <bool Inv, class O>
void radix4_pass(const float* src, int64_t m, int count, const float* twiddles, const O& out) {
    int64_t p = 0;
    do {
        V tw[6];
        load_tw(twiddles + 6 * p, tw);
        CV x0 = load_a(src, p), x2 = load_a(src, p + 2 * m), x1 = load_a(src, p + m), x3 = load_a(src, p + 3 * m);
        radix4<Inv>(x0, x2, x1, x3, tw);
        out.put(p, x0);
        out.put(p + m, x2);
        out.put(p + 2 * m, x1);
        out.put(p + 3 * m, x3);
        p += 4;
        count -= 4;
    } while (count > 0);
}

// --- Two transforms at once ---

// Group j of each signal's bit-reversed sequence holds the 4-point
// transform of its samples r + q s/4 (r = rev(j) over all but two bits,
// t[j] / 2); one register carries the sample of both signals.
template <bool Inv, class Load>
void first_pass_pair(float* buf, int64_t s, const int32_t* t, Load load) {
    for (int64_t j = 0; j < s / 4; ++j) {
        const int64_t r = t[j] / 2;
        V z[4];
        four_point_pairs<Inv>(load(r), load(r + s / 2), load(r + s / 4), load(r + 3 * s / 4), z);
        store_pair_groups(z, buf + 8 * j, buf + 2 * (s + 4 * j));
    }
}

template <bool Inv>
void medium_pair(const float* src, float* dst, int s, const float* twiddles, const int32_t* bitrev, float* work) {
    const bool dst_aligned = aligned16(dst);
    float* buf = src != dst && dst_aligned ? dst : work;
    first_pass_pair<Inv>(buf, s, bitrev, [src](int64_t sample) { return _mm_loadu_ps(src + 8 * sample); });
    with_out<kSplitQuads>(dst, nullptr, nullptr, dst_aligned, nullptr, [&](const auto& out) {
        run_stages<Inv>(buf, 2 * int64_t(s), s, 4, twiddles, out, [](int64_t, int64_t) {});
    });
}

template <bool Inv>
void medium_planar_pair(const float* re_in, const float* im_in, float* buffer, int s, const float* twiddles,
                        const int32_t* bitrev) {
    first_pass_pair<Inv>(buffer, s, bitrev, [re_in, im_in](int64_t sample) {
        const V re = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(re_in + 4 * sample));
        const V im = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(im_in + 4 * sample));
        return _mm_unpacklo_ps(re, im);  // re a, im a, re b, im b
    });
    with_out<kSplitQuads>(buffer, nullptr, nullptr, true, nullptr, [&](const auto& out) {
        run_stages<Inv>(buffer, 2 * int64_t(s), s, 4, twiddles, out, [](int64_t, int64_t) {});
    });
}

}  // namespace

void cfft_fwd_medium_planar_p345(const float* re_in, const float* im_in, float* re_out, float* im_out, int n,
                                 const float* twiddles, const int32_t* bitrev, float* work) {
    medium_planar<false>(re_in, im_in, re_out, im_out, n, twiddles, bitrev, work);
}

void cfft_inv_medium_planar_p345(const float* re_in, const float* im_in, float* re_out, float* im_out, int n,
                                 const float* twiddles, const int32_t* bitrev, float* work) {
    medium_planar<true>(re_in, im_in, re_out, im_out, n, twiddles, bitrev, work);
}

void cfft_fwd_stages_planar_p345(float* re, float* im, int n, const float* twiddles, float* work) {
    stages_planar<false>(re, im, n, twiddles, work);
}

void cfft_inv_stages_planar_p345(float* re, float* im, int n, const float* twiddles, float* work) {
    stages_planar<true>(re, im, n, twiddles, work);
}

void cfft_fwd_radix4_pass_p345(const float* src, float* dst, int m, int count, const float* twiddles) {
    with_out<kInterleaved>(dst, nullptr, nullptr, aligned16(dst), nullptr,
                [&](const auto& out) { radix4_pass<false>(src, m, count, twiddles, out); });
}

void cfft_inv_radix4_pass_p345(const float* src, float* dst, int m, int count, const float* twiddles) {
    with_out<kInterleaved>(dst, nullptr, nullptr, aligned16(dst), nullptr,
                [&](const auto& out) { radix4_pass<true>(src, m, count, twiddles, out); });
}

void cfft_fwd_radix4_pass_planar_p345(const float* src, float* re_dst, float* im_dst, int m, int count,
                                      const float* twiddles) {
    with_out<kPlanar>(nullptr, re_dst, im_dst, aligned16(re_dst) && aligned16(im_dst), nullptr,
                [&](const auto& out) { radix4_pass<false>(src, m, count, twiddles, out); });
}

void cfft_inv_radix4_pass_planar_p345(const float* src, float* re_dst, float* im_dst, int m, int count,
                                      const float* twiddles) {
    with_out<kPlanar>(nullptr, re_dst, im_dst, aligned16(re_dst) && aligned16(im_dst), nullptr,
                [&](const auto& out) { radix4_pass<true>(src, m, count, twiddles, out); });
}

// Two split-quad groups per eight row elements; the block side is aligned.
void cfft_col_gather_planar_p345(const float* re, const float* im, float* block, int stride, int rows, int columns) {
    for (int64_t r = 0; r < rows; ++r) {
        const float* rr = re + r * int64_t(stride);
        const float* ri = im + r * int64_t(stride);
        int64_t c = 0;
        int left = columns;
        do {
            _mm_store_ps(block, _mm_loadu_ps(rr + c));
            _mm_store_ps(block + 4, _mm_loadu_ps(ri + c));
            _mm_store_ps(block + 8, _mm_loadu_ps(rr + c + 4));
            _mm_store_ps(block + 12, _mm_loadu_ps(ri + c + 4));
            block += 16;
            c += 8;
            left -= 8;
        } while (left > 0);
    }
}

void cfft_col_scatter_planar_p345(float* re, float* im, const float* block, int stride, int rows, int columns) {
    for (int64_t r = 0; r < rows; ++r) {
        float* rr = re + r * int64_t(stride);
        float* ri = im + r * int64_t(stride);
        int64_t c = 0;
        int left = columns;
        do {
            _mm_storeu_ps(rr + c, _mm_load_ps(block));
            _mm_storeu_ps(ri + c, _mm_load_ps(block + 4));
            _mm_storeu_ps(rr + c + 4, _mm_load_ps(block + 8));
            _mm_storeu_ps(ri + c + 4, _mm_load_ps(block + 12));
            block += 16;
            c += 8;
            left -= 8;
        } while (left > 0);
    }
}

void cfft_fwd_medium_pair_p345(const float* src, float* dst, int s, const float* twiddles, const int32_t* bitrev,
                               float* work) {
    medium_pair<false>(src, dst, s, twiddles, bitrev, work);
}

void cfft_inv_medium_pair_p345(const float* src, float* dst, int s, const float* twiddles, const int32_t* bitrev,
                               float* work) {
    medium_pair<true>(src, dst, s, twiddles, bitrev, work);
}

void cfft_fwd_medium_planar_pair_p345(const float* re_in, const float* im_in, float* buffer, int s,
                                      const float* twiddles, const int32_t* bitrev) {
    medium_planar_pair<false>(re_in, im_in, buffer, s, twiddles, bitrev);
}

void cfft_inv_medium_planar_pair_p345(const float* re_in, const float* im_in, float* buffer, int s,
                                      const float* twiddles, const int32_t* bitrev) {
    medium_planar_pair<true>(re_in, im_in, buffer, s, twiddles, bitrev);
}
