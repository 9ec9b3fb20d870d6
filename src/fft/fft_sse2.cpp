// SSE2 code path: a decimation-in-time FFT of bit-reversed input, radix 4
// but for a radix-2 stage at stride 4 when the half order is odd, in the
// split-block layout between its first and last pass.
#include "fft/fft_sse2.h"

#include <utility>

#include "fft/fft_kernels.h"
#include "fft/fft_memory.h"
#include "fft/fft_plan_build.h"
#include "fft/fft_sse.h"
#include "fft/fft_sse_large.h"

using namespace fft_sse;

namespace {

template <bool Inv>
void medium(const float* src, float* dst, int n, const FftPlan* plan, void* work) {
    float* out = src != dst ? dst : static_cast<float*>(work);
    const float* w = plan_table<float>(plan, plan->twiddle_table);
    bitrev_radix4_first<Inv>(src, out, n, plan_table<int32_t>(plan, plan->bitrev_table));
    int64_t s = 4;
    if (odd_log2(n)) {
        for (int64_t base = 0; base < n; base += 8) {
            CV x = load_group(out, base), y = load_group(out, base + 4);
            radix2_w8<Inv>(x, y);
            store_group(out, base, x);
            store_group(out, base + 4, y);
        }
        s = 8;
    }
    for (; 4 * s < n; s *= 4) {
        radix4_pass<Inv>(out, n, s, w);
        w += 6 * s;
    }
    radix4_last<Inv>(out, dst, n, w, true);
}

template <bool Inv>
void stages(float* data, int n, const float* w, void*, int interleave) {
    int64_t s;
    if (odd_log2(n)) {
        for (int64_t base = 0; base < n; base += 16) {
            CV g[4];
            radix4_first16<Inv>(data + 2 * base, g);
            radix2_w8<Inv>(g[0], g[1]);
            radix2_w8<Inv>(g[2], g[3]);
            for (int k = 0; k < 4; ++k) store_group(data, base + 4 * k, g[k]);
        }
        s = 8;
    } else {
        first_two_stages<Inv>(data, 0, n, w);
        w += 24;
        s = 16;
    }
    for (; 4 * s < n; s *= 4) {
        radix4_pass<Inv>(data, n, s, w);
        w += 6 * s;
    }
    radix4_last<Inv>(data, data, n, w, interleave != 0);
}

void medium_fwd(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<false>(s, d, n, p, w); }
void medium_inv(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<true>(s, d, n, p, w); }
void stages_fwd(float* d, int n, const float* t, void* w, int i) { stages<false>(d, n, t, w, i); }
void stages_inv(float* d, int n, const float* t, void* w, int i) { stages<true>(d, n, t, w, i); }

int rev2(int v) { return ((v & 1) << 1) | (v >> 1); }

const LargeTier kLarge = {fft_split_order_p1, fft_column_chunk_p1, 15, 17, 18, {stages_fwd, stages_inv},
                          cfft_bitrev_inplace_p1, fft_copy_checked_p1, fft_scale_p1, cfft_bitrev_inplace_p0};

void large_fwd(const FftPlan* p, const float* s, float* d, int h, void* w) { large_driver<false>(kLarge, p, s, d, h, w); }
void large_inv(const FftPlan* p, const float* s, float* d, int h, void* w) { large_driver<true>(kLarge, p, s, d, h, w); }

struct Pair {
    float re, im;
};
inline Pair* points(float* d) { return reinterpret_cast<Pair*>(d); }

// The split and merge work on bins k and n-k together, four pairs per step
// in the lane order k = 4m+2, 4m+1, 4m+4, 4m+3, which is the order the
// mirrored bins n-k come in from memory.
struct Bins {
    V fr, fi, br, bi;  // real and imaginary parts of the front bins and of their mirrors
};

inline Bins load_bins(const float* z, int64_t n, int64_t m) {
    const float* f = z + 8 * m + 2;
    const float* b = z + 2 * n - 8 * m - 8;
    const V f0 = _mm_loadu_ps(f), f1 = _mm_loadu_ps(f + 4);
    const V b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4);
    return Bins{_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(0, 2, 0, 2)), _mm_shuffle_ps(f0, f1, _MM_SHUFFLE(1, 3, 1, 3)),
                _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(3, 1, 3, 1))};
}

// Stores bins k (x) and n-k (y); the lanes of bin n/2 in the last step are
// not stored.
inline void store_bins(float* z, int64_t n, int64_t m, V xr, V xi, V yr, V yi) {
    float* f = z + 8 * m + 2;
    float* b = z + 2 * n - 8 * m - 8;
    const V lo = _mm_unpacklo_ps(xr, xi), hi = _mm_unpackhi_ps(xr, xi);
    const V f0 = _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)), f1 = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2));
    const V b1 = _mm_unpacklo_ps(yr, yi), b0 = _mm_unpackhi_ps(yr, yi);
    _mm_storeu_ps(f, f0);
    _mm_storeu_ps(b + 4, b1);
    if (m + 1 < n / 8) {
        _mm_storeu_ps(f + 4, f1);
        _mm_storeu_ps(b, b0);
    } else {
        _mm_storel_pi(reinterpret_cast<__m64*>(f + 4), f1);
        _mm_storeh_pi(reinterpret_cast<__m64*>(b + 2), b0);
    }
}

}  // namespace

// The reversal moves 4x4 blocks: value 4j + t + q*n/4 belongs at
// p + rev2(q) + rev2(t)*n/4 with p = table[j]/2.
void cfft_bitrev_inplace_p1(float* data, int n, const int32_t* table) {
    Pair* z = points(data);
    if (n == 8) {
        std::swap(z[1], z[4]);
        std::swap(z[3], z[6]);
        return;
    }
    const int64_t quarter = n / 4;
    for (int64_t j = n / 16 - 1; j >= 0; --j) {
        const int64_t p = table[j] / 2;
        if (4 * j > p) continue;
        for (int q = 0; q < 4; ++q)
            for (int t = 0; t < 4; ++t) {
                const int64_t from = 4 * j + t + q * quarter, to = p + rev2(q) + rev2(t) * quarter;
                if (4 * j < p || from < to) std::swap(z[from], z[to]);
            }
    }
}

void cfft_bitrev_copy_p1(const float* src, float* dst, int n, const int32_t* table) {
    const Pair* s = reinterpret_cast<const Pair*>(src);
    Pair* d = points(dst);
    if (n == 8) {
        static const int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 8; ++i) d[rev3[i]] = s[i];
        return;
    }
    const int64_t quarter = n / 4;
    for (int64_t j = 0; j < n / 16; ++j) {
        const int64_t p = table[j] / 2;
        for (int q = 0; q < 4; ++q)
            for (int t = 0; t < 4; ++t) d[p + rev2(q) + rev2(t) * quarter] = s[4 * j + t + q * quarter];
    }
}

void rfft_fwd_split_p1(float* z, int n, const float* table) {
    for (int64_t m = 0; m < n / 8; ++m) {
        const Bins v = load_bins(z, n, m);
        const V A = _mm_load_ps(table + 8 * m), B = _mm_load_ps(table + 8 * m + 4);
        const V si = add(v.fi, v.bi), dr = sub(v.fr, v.br);
        const V Q = add(mul(A, si), mul(B, dr));
        const V P = sub(mul(B, si), mul(A, dr));
        store_bins(z, n, m, add(v.br, Q), sub(P, v.bi), sub(v.fr, Q), sub(P, v.fi));
    }
    z[n + 1] = -z[n + 1];
}

void rfft_inv_merge_p1(const float* src, float* dst, int n, const float* table) {
    const float mr = src[n], mi = src[n + 1];
    dst[n] = 2.0f * mr;
    dst[n + 1] = -2.0f * mi;
    for (int64_t m = 0; m < n / 8; ++m) {
        const Bins v = load_bins(src, n, m);
        const V c = _mm_load_ps(table + 8 * m), s = _mm_load_ps(table + 8 * m + 4);
        const V sum_i = add(v.fi, v.bi), dif_r = sub(v.fr, v.br), sum_r = add(v.fr, v.br), dif_i = sub(v.fi, v.bi);
        const V U = add(mul(s, sum_i), mul(c, dif_r));
        const V Vv = sub(mul(s, dif_r), mul(c, sum_i));
        store_bins(dst, n, m, add(sum_r, Vv), add(dif_i, U), sub(sum_r, Vv), sub(U, dif_i));
    }
}

void fft_mul_scalar_p1(float factor, float* data, int count) {
    const V f = _mm_set1_ps(factor);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_ps(data + i, mul(_mm_loadu_ps(data + i), f));
        _mm_storeu_ps(data + i + 4, mul(_mm_loadu_ps(data + i + 4), f));
    }
    for (; i < count; ++i) data[i] = data[i] * factor;
}

int fft_scale_p1(float factor, float* data, int count) {
    if (!data) return FftNullPointer;
    if (count < 1) return FftBadSize;
    if (factor == 1.0f) return FftOk;
    if (factor == 0.0f) return fft_zero_checked_p1(data, count);
    fft_mul_scalar_p1(factor, data, count);
    return FftOk;
}

int fft_split_order_p1(int h) {
    if (h <= 15) return 0;
    if (h <= 18) return 4;
    if (h == 19) return 5;
    if (h <= 21) return 6;
    return 8;
}

int fft_column_chunk_p1(int h) {
    if (h <= 15) return 0;
    if (h == 16) return 9;
    if (h <= 18) return 10;
    if (h <= 21) return 13;
    return 14;
}

namespace {
const FftPathLayout kLayoutP1 = {1, 4, 15, 15, 17, fft_split_order_p1, fft_column_chunk_p1, cfft_twiddle_table_p1,
                                 fft_zero_bytes_checked_p1, fft_twiddle_multiply_p12};
int plan_size(int order, int flag, int hint, int* p, int* s, int* w) {
    return fft_plan_size_common(kLayoutP1, order, flag, hint, p, s, w);
}
int plan_init(FftPlan** out, int order, int flag, int hint, void* mem, void* scratch) {
    return fft_plan_init_common(kLayoutP1, out, order, flag, hint, mem, scratch);
}
}  // namespace

const FftPathOps fft_path1_ops = {
    4, 4, 14, 15, 0,
    medium_fwd, medium_inv,
    cfft_bitrev_copy_p1, cfft_bitrev_inplace_p1,
    stages_fwd, stages_inv,
    large_fwd, large_inv,
    rfft_fwd_split_p1, rfft_inv_merge_p1,
    fft_scale_p1,
    plan_size, plan_init,
    fft_small_kernels,
};
