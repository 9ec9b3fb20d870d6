// Portable code path: bit reversal by a pair table, radix-4 stages on
// bit-reversed data, the real split and merge and the scaling pass.
#include "fft/fft_path0.h"

#include <cstring>

#include "fft/fft_kernels.h"
#include "fft/fft_memory.h"

namespace {

// One complex point. Every buffer here interleaves points as re, im pairs, so point i sits at
// floats 2i and 2i + 1, which is how load and store address them.
struct Cx {
    float re, im;
};

inline Cx load(const float* d, int i) { return Cx{d[2 * i], d[2 * i + 1]}; }
inline void store(float* d, int i, Cx v) {
    d[2 * i] = v.re;
    d[2 * i + 1] = v.im;
}
// Exchanges two whole points. The in-place bit reversal is built entirely from these swaps.
inline void swap_points(float* d, int a, int b) {
    const Cx t = load(d, a);
    store(d, a, load(d, b));
    store(d, b, t);
}

// (a * w) or (a * conj w).
template <bool Inv>
inline Cx mul(Cx a, float wr, float wi) {
    // The inverse multiplies by the conjugate factor, so one table serves both directions.
    if constexpr (Inv) return Cx{a.re * wr + a.im * wi, a.im * wr - a.re * wi};
    return Cx{a.re * wr - a.im * wi, a.re * wi + a.im * wr};
}

// Runs every butterfly pass in place on n bit-reversed points and leaves the unscaled transform.
// Inv selects the +i rotations and the conjugate factors. n must be a power of two with n >= 4 so
// that the span-4 pass divides it. The passes follow log2 n: n = 64 runs spans 4, 16, 64, while n
// = 128 runs 4, 8, 32, 128, inserting one radix-2 pass for the odd bit.
template <bool Inv>
void stages(float* z, int n, const float* tw) {
    // Span 4: the 4-point transform of bit-reversed input.
    for (int g = 0; g < n; g += 4) {
        const Cx z0 = load(z, g), z1 = load(z, g + 1), z2 = load(z, g + 2), z3 = load(z, g + 3);
        // s and t are the radix-2 sums of the two input pairs, and a and b are their differences.
        // b is then turned by -i (forward) or +i before the final combine.
        const Cx s{z0.re + z1.re, z0.im + z1.im}, t{z2.re + z3.re, z2.im + z3.im};
        const Cx a{z0.re - z1.re, z0.im - z1.im}, b{z2.re - z3.re, z2.im - z3.im};
        store(z, g, Cx{s.re + t.re, s.im + t.im});
        store(z, g + 2, Cx{s.re - t.re, s.im - t.im});
        if constexpr (Inv) {
            store(z, g + 1, Cx{a.re - b.im, a.im + b.re});
            store(z, g + 3, Cx{a.re + b.im, a.im - b.re});
        } else {
            store(z, g + 1, Cx{a.re + b.im, a.im - b.re});
            store(z, g + 3, Cx{a.re - b.im, a.im + b.re});
        }
    }
    // The parity of log2n decides whether radix-4 passes alone can climb from span 4 to n.
    int log2n = 0;
    while ((1 << log2n) < n) ++log2n;
    int span = 16;
    if (log2n & 1) {
        // Span 8, radix 2, with the eighth-turn factor of the table.
        const float c = tw[6 * (n / 8)], d = tw[6 * (n / 8) + 1];
        for (int g = 0; g < n; g += 8) {
            for (int j = 0; j < 4; ++j) {
                const Cx x = load(z, g + j + 4);
                const float re = x.re, im = x.im;
                Cx y;
                // Point j + 4 of each 8-point group is rotated before the butterfly. In the
                // forward direction j = 0 is left as is, j = 1 is multiplied by c(1 - i), j = 2 by
                // -i and j = 3 by d(1 + i). The inverse uses the conjugates.
                switch (j) {
                    case 0: y = x; break;
                    case 1: y = Inv ? Cx{c * (re - im), c * (re + im)} : Cx{c * (re + im), c * (im - re)}; break;
                    case 2: y = Inv ? Cx{-im, re} : Cx{im, -re}; break;
                    default: y = Inv ? Cx{d * (re + im), d * (im - re)} : Cx{d * (re - im), d * (re + im)}; break;
                }
                const Cx a = load(z, g + j);
                store(z, g + j, Cx{a.re + y.re, a.im + y.im});
                store(z, g + j + 4, Cx{a.re - y.re, a.im - y.im});
            }
        }
        // The span-8 pass has used up the odd bit, so the radix-4 passes resume at 32 and still
        // end exactly at n.
        span = 32;
    }
    for (; span <= n; span *= 4) {
        // Each span combines four quarter-blocks of q points. step rescales j so that one table
        // built for n points serves every span. For example, n = 64 at span 16 gives q = 4, step 4
        // and rows 0, 4, 8, 12.
        const int q = span / 4;
        const int step = n / span;
        for (int g = 0; g < n; g += span) {
            for (int j = 0; j < q; ++j) {
                const Cx q0 = load(z, g + j), q1 = load(z, g + j + q), q2 = load(z, g + j + 2 * q),
                         q3 = load(z, g + j + 3 * q);
                Cx t1 = q1, t2 = q2, t3 = q3;
                // At j = 0 the quarter-blocks enter unrotated, and row 0 of the table is never
                // read.
                if (j) {
                    const float* r = tw + 6 * (j * step);
                    t1 = mul<Inv>(q1, r[2], r[3]);
                    t2 = mul<Inv>(q2, r[0], r[1]);
                    t3 = mul<Inv>(q3, r[4], r[5]);
                }
                // s0 and d0 join the first two quarters, and s1 and d1 join the last two. As in
                // the span-4 pass, d1 is turned by -i (forward) or +i before the outputs at q and
                // 3q.
                const Cx s0{q0.re + t1.re, q0.im + t1.im}, d0{q0.re - t1.re, q0.im - t1.im};
                const Cx s1{t2.re + t3.re, t2.im + t3.im}, d1{t2.re - t3.re, t2.im - t3.im};
                store(z, g + j, Cx{s0.re + s1.re, s0.im + s1.im});
                store(z, g + j + 2 * q, Cx{s0.re - s1.re, s0.im - s1.im});
                if constexpr (Inv) {
                    store(z, g + j + q, Cx{d0.re - d1.im, d0.im + d1.re});
                    store(z, g + j + 3 * q, Cx{d0.re + d1.im, d0.im - d1.re});
                } else {
                    store(z, g + j + q, Cx{d0.re + d1.im, d0.im - d1.re});
                    store(z, g + j + 3 * q, Cx{d0.re - d1.im, d0.im + d1.re});
                }
            }
        }
    }
}

// The complex FFT of half orders 6 to 10: bit reversal, then the stages.
void medium_fwd_p0(const float* src, float* dst, int n, const FftPlan* plan, void*) {
    // The plan's pair table drives the reversal. Using the in-place routine when src equals dst
    // keeps the copy from reading points it has already overwritten.
    const int32_t* table = plan_table<int32_t>(plan, plan->bitrev_table);
    if (src == dst)
        cfft_bitrev_inplace_p0(dst, n, table);
    else
        cfft_bitrev_copy_p0(src, dst, n, table);
    // There is no scaling here. The ops table below sets medium_scales to 0, so this routine does
    // not apply the plan's factor.
    cfft_fwd_stages_p0(dst, n, plan_table<float>(plan, plan->twiddle_table));
}

// Identical to the forward routine except that it runs the conjugate stages.
void medium_inv_p0(const float* src, float* dst, int n, const FftPlan* plan, void*) {
    const int32_t* table = plan_table<int32_t>(plan, plan->bitrev_table);
    if (src == dst)
        cfft_bitrev_inplace_p0(dst, n, table);
    else
        cfft_bitrev_copy_p0(src, dst, n, table);
    cfft_inv_stages_p0(dst, n, plan_table<float>(plan, plan->twiddle_table));
}

// Adapters to the ops signature. The work pointer and the interleave flag are ignored.
void stages_fwd_p0(float* data, int n, const float* tw, void*, int) { cfft_fwd_stages_p0(data, n, tw); }
void stages_inv_p0(float* data, int n, const float* tw, void*, int) { cfft_inv_stages_p0(data, n, tw); }

}  // namespace

// Writes the bit-reversed permutation of src's n points into dst. src and dst must not overlap,
// because each store reads src directly. Orders up to 2 need no table: n = 1 and n = 2 are plain
// copies, and n = 4 exchanges points 1 and 2.
void cfft_bitrev_copy_p0(const float* src, float* dst, int n, const int32_t* table) {
    if (n == 1) {
        store(dst, 0, load(src, 0));
        return;
    }
    if (n == 2) {
        store(dst, 0, load(src, 0));
        store(dst, 1, load(src, 1));
        return;
    }
    if (n == 4) {
        store(dst, 0, load(src, 0));
        store(dst, 3, load(src, 3));
        store(dst, 2, load(src, 1));
        store(dst, 1, load(src, 2));
        return;
    }
    const int half = n / 2;
    // Each pair (a, b) = (i, rev(i)) of even points below n/2 moves eight
    // points: the identities rev(i+1) = rev(i) + n/2 and rev(i + n/2) =
    // rev(i) + 1 give the other three of each.
    const int32_t* t = table;
    // Table entries are halved to give point indices. The table first holds the (i, rev(i)) pairs
    // up to a zero, then the even indices below n/2 that equal their own reversal, up to a second
    // zero.
    for (; *t; t += 2) {
        const int a = t[0] / 2, b = t[1] / 2;
        store(dst, b, load(src, a));
        store(dst, b + 1, load(src, a + half));
        store(dst, a, load(src, b));
        store(dst, a + 1, load(src, b + half));
        store(dst, half + b, load(src, a + 1));
        store(dst, half + b + 1, load(src, half + a + 1));
        store(dst, half + a, load(src, b + 1));
        store(dst, half + a + 1, load(src, half + b + 1));
    }
    // f starts at 0 because 0 is its own reversal but cannot be listed, since zero is the
    // terminator. Each fixed point moves four points. For n = 8, f = 0 gives dst[1] = src[4] and
    // dst[4] = src[1], and f = 2 gives dst[3] = src[6] and dst[6] = src[3].
    for (int f = 0;;) {
        store(dst, f, load(src, f));
        store(dst, f + 1, load(src, f + half));
        store(dst, half + f, load(src, f + 1));
        store(dst, half + f + 1, load(src, half + f + 1));
        ++t;
        if (!*t) break;
        f = *t / 2;
    }
}

// The same permutation, done by swaps within one buffer; n = 1 and n = 2 are already in order. A
// pair's eight moves form four exchanges. A fixed point needs only the swap of f + 1 with half +
// f, because f and half + f + 1 stay where they are.
void cfft_bitrev_inplace_p0(float* data, int n, const int32_t* table) {
    if (n < 4) return;
    if (n == 4) {
        swap_points(data, 1, 2);
        return;
    }
    const int half = n / 2;
    const int32_t* t = table;
    for (; *t; t += 2) {
        const int a = t[0] / 2, b = t[1] / 2;
        swap_points(data, a, b);
        swap_points(data, a + 1, half + b);
        swap_points(data, half + a, b + 1);
        swap_points(data, half + a + 1, half + b + 1);
    }
    for (int f = 0;;) {
        swap_points(data, f + 1, half + f);
        ++t;
        if (!*t) break;
        f = *t / 2;
    }
}

void cfft_fwd_stages_p0(float* data, int n, const float* twiddles) { stages<false>(data, n, twiddles); }
void cfft_inv_stages_p0(float* data, int n, const float* twiddles) { stages<true>(data, n, twiddles); }

// Turns the half-length complex FFT of m points into the real spectrum in place. Each k below m/2
// is paired with m - k, and all four floats are read before either point is written. Point 0 is
// not touched. The middle point m/2, at floats m and m + 1, only has its imaginary part negated.
// The table supplies two floats per k.
void rfft_fwd_split_p0(float* z, int m, const float* table) {
    if (m == 1) return;
    for (int k = 1; k < m / 2; ++k) {
        const float b = z[2 * k], e = z[2 * k + 1], c = z[2 * (m - k)], d = z[2 * (m - k) + 1];
        const float A = table[2 * k], B = table[2 * k + 1];
        const float diff = b - c, f = e + d;
        const float g = diff * B + f * A;
        const float f2 = f * B - diff * A;
        z[2 * k] = c + g;
        z[2 * (m - k)] = b - g;
        z[2 * k + 1] = f2 - d;
        z[2 * (m - k) + 1] = f2 - e;
    }
    z[m + 1] = -z[m + 1];
}

// Rebuilds the half-length complex input from a real spectrum, pairing k with m - k as the split
// does. Every pair is read before it is written, so src may equal dst. The middle point is doubled
// and its imaginary part negated. dst's point 0 is not written here.
void rfft_inv_merge_p0(const float* src, float* dst, int m, const float* table) {
    if (m == 1) return;
    for (int k = 1; k < m / 2; ++k) {
        const float c = src[2 * k], e = src[2 * k + 1], d = src[2 * (m - k)], f = src[2 * (m - k) + 1];
        const float G = table[2 * k], V = table[2 * k + 1];
        const float h = (c - d) * V - (e + f) * G;
        const float g2 = (c - d) * G + (e + f) * V;
        dst[2 * k] = (c + d) + h;
        dst[2 * k + 1] = (e - f) + g2;
        dst[2 * (m - k)] = (c + d) - h;
        dst[2 * (m - k) + 1] = g2 - (e - f);
    }
    const float mr = src[m], mi = src[m + 1];
    dst[m] = 2.0f * mr;
    dst[m + 1] = -2.0f * mi;
}

// count is in floats, not points. A null pointer reports FftNullPointer even when count is also
// bad. A factor of 1 returns without touching the data, and a factor of 0 returns the zeroing
// routine's status.
int fft_scale_p0(float factor, float* data, int count) {
    if (!data) return FftNullPointer;
    if (count < 1) return FftBadSize;
    if (factor == 1.0f) return FftOk;
    if (factor == 0.0f) return fft_zero_checked_p0(data, count);
    for (int i = 0; i < count; ++i) data[i] = data[i] * factor;
    return FftOk;
}

// A namespace-scope const object has internal linkage unless an extern declaration comes first.
// This declaration keeps the table reachable from other files.
extern const FftPathOps fft_path0_ops;
int fft_plan_size_p0(int, int, int, int*, int*, int*);
int fft_plan_init_p0(FftPlan**, int, int, int, void*, void*);

// Path 0's boundaries are as follows. Real kernels cover orders up to 5 and complex kernels start
// at half order 5. This file's complex FFT handles half orders 6 to 10. There is no separate
// bit-reversal-and-stages tier, and the medium routines do not scale.
const FftPathOps fft_path0_ops = {
    5, 5, 10, 0, 0,
    medium_fwd_p0, medium_inv_p0,
    cfft_bitrev_copy_p0, cfft_bitrev_inplace_p0,
    stages_fwd_p0, stages_inv_p0,
    cfft_fwd_large_p0, cfft_inv_large_p0,
    rfft_fwd_split_p0, rfft_inv_merge_p0,
    fft_scale_p0,
    fft_plan_size_p0, fft_plan_init_p0,
    fft_small_kernels,
};
