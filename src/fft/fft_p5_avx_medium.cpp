// The medium tier on eight lanes: the complete complex transform of
// fft_p345_medium.cpp (bit reversal fused with the 4-point transforms, the
// radix-4 stages, the closing radix-4 or radix-2 stage) and the stage
// passes on bit-reversed data, computing every value with the same
// operations in the same order.
//
// Working layout (paired halves): below the closing stage every stage joins
// positions of one half of the transform, and position p and p + n/2 share
// their twiddles. So one register holds four consecutive positions of the
// first half in lanes 0-3 and their partners n/2 further in lanes 4-7, and
// every twiddle is one four-lane record read into both halves. The real
// parts of the quad at p (p below n/2, a multiple of 4) lie at float 2p of
// the buffer, the imaginary parts at n + 2p: the same bytes the interleaved
// values p..p+3 and p+n/2..p+n/2+3 occupy, so the stage passes can read
// their input and the closing stage write its output in place, each step
// over exactly the bytes it reads.
#include "fft/fft_avx.h"
#include "fft/fft_p345.h"
#include "fft/fft_p5_avx.h"
#include "platform/instruction_set_region.h"

AURIVOX_TARGET_AVX_BEGIN

using namespace fft_avx;

namespace {

// First-half positions that the early stages of a large transform stay
// within: with their partners 2,048 values (16 KiB), as on four lanes.
constexpr int64_t kHalfBlock = 1024;

// For a power of two n: log2 n is odd, so the closing stage is radix-2.
inline bool odd_log2(int64_t n) { return (__builtin_ctzll(static_cast<unsigned long long>(n)) & 1) != 0; }

// The quad of first-half position p and its partners, in place in the
// working buffer (n floats between the real and the imaginary parts).
struct Paired {
    float* buf;
    int64_t n;
    CV8 load_at(int64_t p) const { return CV8{load(buf + 2 * p), load(buf + n + 2 * p)}; }
    void store_at(int64_t p, CV8 v) const {
        store(buf + 2 * p, v.re);
        store(buf + n + 2 * p, v.im);
    }
};

// The bit reversal fused with the 4-point transforms. Quad g of the first
// half (g below n/16) holds the transforms of x[e + k n/4] (k = 0, 2, 1, 3),
// e = rev(g) = t[g] / 2, and its partner those of x[e + 1 + k n/4]; the
// quad n/4 further and its partner start at e + 2 and e + 3. So one 32-byte
// read of x[e..e+3] per quarter feeds four quads.
template <bool Inv>
void first_pass(const float* src, Paired out, const int32_t* t) {
    const int64_t n = out.n, quarter = n / 2;  // a quarter of the values, in floats
    for (int64_t g = 0; g < n / 16; ++g) {
        const float* s = src + t[g];
        V8 z[4];
        four_point_pairs<Inv>(load(s), load(s + 2 * quarter), load(s + quarter), load(s + 3 * quarter), z);
        transpose_halves(z[0], z[1], z[2], z[3]);  // re and im of e | e+2, then of e+1 | e+3
        out.store_at(4 * g, CV8{low_halves(z[0], z[2]), low_halves(z[1], z[3])});
        out.store_at(4 * g + n / 4, CV8{high_halves(z[0], z[2]), high_halves(z[1], z[3])});
    }
}

template <bool Inv>
inline void butterfly(Paired d, int64_t p, int64_t m, const Twiddles& tw) {
    CV8 a = d.load_at(p), b = d.load_at(p + m), c = d.load_at(p + 2 * m), e = d.load_at(p + 3 * m);
    radix4<Inv>(a, b, c, e, tw);
    d.store_at(p, a);
    d.store_at(p + m, b);
    d.store_at(p + 2 * m, c);
    d.store_at(p + 3 * m, e);
}

// Radix-4 stage of leg length M over first-half positions [base, base +
// count); w is the stage's section, read again for every block of 4M.
template <bool Inv, int64_t M>
inline void stage_fixed(Paired d, int64_t base, int64_t count, const float* w) {
    if constexpr (M == 4) {
        const Twiddles tw = twiddles_both(w);
        for (int64_t p = base; p < base + count; p += 16) butterfly<Inv>(d, p, 4, tw);
    } else {
        for (int64_t block = base; block < base + count; block += 4 * M)
            for (int64_t j = 0; j < M; j += 4) butterfly<Inv>(d, block + j, M, twiddles_both(w + 6 * j));
    }
}

template <bool Inv>
inline void stage(Paired d, int64_t base, int64_t count, int64_t m, const float* w) {
    switch (m) {
        case 4: return stage_fixed<Inv, 4>(d, base, count, w);
        case 16: return stage_fixed<Inv, 16>(d, base, count, w);
        case 64: return stage_fixed<Inv, 64>(d, base, count, w);
        case 256: return stage_fixed<Inv, 256>(d, base, count, w);
        case 1024: return stage_fixed<Inv, 1024>(d, base, count, w);
        case 4096: return stage_fixed<Inv, 4096>(d, base, count, w);
        default: break;
    }
    for (int64_t block = base; block < base + count; block += 4 * m)
        for (int64_t j = 0; j < m; j += 4) butterfly<Inv>(d, block + j, m, twiddles_both(w + 6 * j));
}

// Stages of leg m, 4m, ... while the span is at most `last`; w advances
// past each section. Returns the next leg length.
template <bool Inv>
inline int64_t stages(Paired d, int64_t base, int64_t count, int64_t m, int64_t last, const float*& w) {
    for (; 4 * m <= last; m *= 4) {
        stage<Inv>(d, base, count, m, w);
        w += 6 * m;
    }
    return m;
}

// The closing stage's output: interleaved, each value multiplied by the
// factor on its way out when Scaled (one product per value, as a separate
// scaling pass gives).
template <bool Scaled>
struct Out {
    float* dst;
    V8 factor;
    void put(int64_t p, CV8 v) const {
        if constexpr (Scaled) v = CV8{mul(v.re, factor), mul(v.im, factor)};
        store_interleaved(dst + 2 * p, v);
    }
};

// The same in the split-quad layout: the groups of p..p+3 and p+4..p+7.
struct OutSplitQuads {
    float* dst;
    void put(int64_t p, CV8 v) const {
        store(dst + 2 * p, low_halves(v.re, v.im));
        store(dst + 2 * p + 8, high_halves(v.re, v.im));
    }
};

// Eight consecutive positions p..p+7 of the first half (two quads) and
// their partners, as two registers of eight.
inline void load_eight(Paired d, int64_t p, CV8& first, CV8& partner) {
    const V8 r0 = load(d.buf + 2 * p), r1 = load(d.buf + 2 * p + 8);
    const V8 i0 = load(d.buf + d.n + 2 * p), i1 = load(d.buf + d.n + 2 * p + 8);
    first = CV8{low_halves(r0, r1), low_halves(i0, i1)};
    partner = CV8{high_halves(r0, r1), high_halves(i0, i1)};
}

// Closing radix-4 stage of span n (m = n/4): the legs at j and j + 2m are a
// quad and its partner, and so are those at j + m and j + 3m. Each step
// reads everything it writes before writing.
template <bool Inv, class O>
void radix4_last(Paired d, const float* w, O o) {
    const int64_t m = d.n / 4;
    for (int64_t j = 0; j < m; j += 8) {
        CV8 a, b, c, e;
        load_eight(d, j, a, c);
        load_eight(d, j + m, b, e);
        radix4<Inv>(a, b, c, e, twiddles_eight(w + 6 * j));
        o.put(j, a);
        o.put(j + m, b);
        o.put(j + 2 * m, c);
        o.put(j + 3 * m, e);
    }
}

// Closing radix-2 stage of span n: out[p] = a + W^p b, out[p + n/2] =
// a - W^p b, with a at p and b its partner; records of 8 floats.
template <bool Inv, class O>
void radix2_last(Paired d, const float* w, O o) {
    const int64_t m = d.n / 2;
    for (int64_t j = 0; j < m; j += 8) {
        CV8 a, b;
        load_eight(d, j, a, b);
        const CV8 t = cmul<Inv>(b, load_halves(w + 2 * j, w + 2 * j + 8), load_halves(w + 2 * j + 4, w + 2 * j + 12));
        o.put(j, CV8{add(a.re, t.re), add(a.im, t.im)});
        o.put(j + m, CV8{sub(a.re, t.re), sub(a.im, t.im)});
    }
}

// The radix-4 stages below the closing one, from leg length m0 (4 after
// the 4-point transforms, 16 when `first` has done the span-16 stage too);
// above kHalfBlock first-half positions `first(base, count)` and the stages
// of span up to 1024 run block by block. Returns the closing stage's
// section.
template <bool Inv, class First>
const float* inner_stages(Paired d, const float* table, int64_t m0, First first) {
    const int64_t half = d.n / 2;
    const int64_t last_inner = odd_log2(d.n) ? d.n / 2 : d.n / 4;  // largest span before the closing stage
    const float* start = table + (m0 == 16 ? 24 : 0);    // past the span-16 section when it is done
    const float* w = start;
    int64_t m = m0;
    if (half > kHalfBlock) {
        const float* wb = w;
        for (int64_t base = 0; base < half; base += kHalfBlock) {
            first(base, kHalfBlock);
            wb = start;
            m = stages<Inv>(d, base, kHalfBlock, m0, last_inner < 1024 ? last_inner : 1024, wb);
        }
        w = wb;
    } else {
        first(0, half);
    }
    stages<Inv>(d, 0, half, m, last_inner, w);
    return w;
}

template <bool Inv, bool Scaled>
void transform(const float* src, float* dst, int64_t n, const float* twiddles, const int32_t* bitrev, float* work,
               float factor) {
    const bool dst_aligned = (reinterpret_cast<uintptr_t>(dst) & 15u) == 0;
    const Paired d{src != dst && dst_aligned ? dst : work, n};
    first_pass<Inv>(src, d, bitrev);
    const float* w = inner_stages<Inv>(d, twiddles, 4, [](int64_t, int64_t) {});
    const Out<Scaled> out{dst, _mm256_set1_ps(factor)};
    if (odd_log2(n))
        radix2_last<Inv>(d, w, out);
    else
        radix4_last<Inv>(d, w, out);
}

// The first pass of the stage passes on the bit-reversed interleaved
// values of first-half positions [base, base + count) and their partners:
// the 4-point transforms of each quad, then the span-16 stage (the table's
// first record), into the working buffer. Each step reads the 16 values at
// p and the 16 at p + n/2 before it writes the same bytes.
template <bool Inv>
void first16(const float* data, Paired out, int64_t base, int64_t count, const Twiddles& tw) {
    const int64_t n = out.n;
    for (int64_t p = base; p < base + count; p += 16) {
        CV8 q[4];
        for (int k = 0; k < 4; ++k) {
            const V8 a = load(data + 2 * (p + 4 * k)), b = load(data + n + 2 * (p + 4 * k));
            const V8 lo = low_halves(a, b), hi = high_halves(a, b);  // values 0, 1 and 2, 3 of each quad
            q[k] = CV8{_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)),
                       _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
        }
        transpose_halves(q[0].re, q[1].re, q[2].re, q[3].re);  // q[c]: value c of each quad
        transpose_halves(q[0].im, q[1].im, q[2].im, q[3].im);
        four_point<Inv>(q[0], q[1], q[2], q[3]);
        transpose_halves(q[0].re, q[1].re, q[2].re, q[3].re);
        transpose_halves(q[0].im, q[1].im, q[2].im, q[3].im);
        radix4<Inv>(q[0], q[1], q[2], q[3], tw);
        for (int k = 0; k < 4; ++k) out.store_at(p + 4 * k, q[k]);
    }
}

template <bool Inv>
void stage_passes(float* data, int64_t n, const float* twiddles, float* work, bool interleaved_output) {
    const bool aligned = (reinterpret_cast<uintptr_t>(data) & 15u) == 0;
    const Paired d{aligned ? data : work, n};
    const Twiddles tw = twiddles_both(twiddles);
    const float* w = inner_stages<Inv>(d, twiddles, 16, [&](int64_t base, int64_t count) {
        first16<Inv>(data, d, base, count, tw);
    });
    if (interleaved_output) {
        const Out<false> out{data, _mm256_set1_ps(1.0f)};
        odd_log2(n) ? radix2_last<Inv>(d, w, out) : radix4_last<Inv>(d, w, out);
    } else {
        const OutSplitQuads out{data};
        odd_log2(n) ? radix2_last<Inv>(d, w, out) : radix4_last<Inv>(d, w, out);
    }
}

}  // namespace

void cfft_stages_p5_avx(bool inverse, float* data, int n, const float* twiddles, float* work,
                        int interleaved_output) {
    // As for the complete transform, the real transforms never send fewer than 64 values.
    if (n < 64) {
        (inverse ? cfft_inv_stages_p345 : cfft_fwd_stages_p345)(data, n, twiddles, work, interleaved_output);
        return;
    }
    if (inverse)
        stage_passes<true>(data, n, twiddles, work, interleaved_output == 1);
    else
        stage_passes<false>(data, n, twiddles, work, interleaved_output == 1);
}

void cfft_medium_p5_avx(bool inverse, const float* src, float* dst, int n, const float* twiddles,
                        const int32_t* bitrev, float* work, const float* factor) {
    // The paired layout needs a closing step of eight positions per leg;
    // the real transforms never send fewer than 64 values.
    if (n < 64) {
        if (factor)
            cfft_medium_scaled_p345(inverse, src, dst, n, twiddles, bitrev, work, *factor);
        else
            (inverse ? cfft_inv_medium_p345 : cfft_fwd_medium_p345)(src, dst, n, twiddles, bitrev, work);
        return;
    }
    if (inverse) {
        if (factor)
            transform<true, true>(src, dst, n, twiddles, bitrev, work, *factor);
        else
            transform<true, false>(src, dst, n, twiddles, bitrev, work, 1.0f);
    } else if (factor) {
        transform<false, true>(src, dst, n, twiddles, bitrev, work, *factor);
    } else {
        transform<false, false>(src, dst, n, twiddles, bitrev, work, 1.0f);
    }
}

AURIVOX_TARGET_END
