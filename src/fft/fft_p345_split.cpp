// The real split (forward) and merge (inverse) of paths 3 to 5. A step
// takes four bins k = 4m+1 .. 4m+4 from the front and their mirrors n-k
// from the back, in the lane order k = 4m+2, 4m+1, 4m+4, 4m+3 of the plan's
// tables (the order in which the mirrors come from memory). The front
// results are stored as 8-byte halves, which puts them back in order
// without a shuffle.
#include <emmintrin.h>

#include "fft/fft_p345.h"
#include "fft/fft_sse.h"

namespace {

using fft_sse::add;
using fft_sse::aligned16;
using fft_sse::mul;
using fft_sse::sub;
using fft_sse::V;

struct Bins {
    V fr, fi, br, bi;  // real and imaginary parts of the front bins and of their mirrors
};

template <bool Aligned>
inline Bins load_bins(const float* z, int64_t n, int64_t m) {
    const float* f = z + 8 * m + 2;
    const float* b = z + 2 * n - 8 * m - 8;
    const V f0 = _mm_loadu_ps(f), f1 = _mm_loadu_ps(f + 4);
    const V b0 = Aligned ? _mm_load_ps(b) : _mm_loadu_ps(b), b1 = Aligned ? _mm_load_ps(b + 4) : _mm_loadu_ps(b + 4);
    return Bins{_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(0, 2, 0, 2)), _mm_shuffle_ps(f0, f1, _MM_SHUFFLE(1, 3, 1, 3)),
                _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(3, 1, 3, 1))};
}

// The bins of the last step include bin n/2 (front lane 2, back lane 2),
// which is not stored.
template <bool Aligned>
inline void store_bins(float* z, int64_t n, int64_t m, V xr, V xi, V yr, V yi, bool last) {
    float* f = z + 8 * m + 2;
    float* b = z + 2 * n - 8 * m - 8;
    const V lo = _mm_unpacklo_ps(xr, xi), hi = _mm_unpackhi_ps(xr, xi);  // bins 4m+2, 4m+1; 4m+4, 4m+3
    const V b1 = _mm_unpacklo_ps(yr, yi), b0 = _mm_unpackhi_ps(yr, yi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(f), lo);
    _mm_storel_pi(reinterpret_cast<__m64*>(f + 2), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(f + 4), hi);
    if (Aligned)
        _mm_store_ps(b + 4, b1);
    else
        _mm_storeu_ps(b + 4, b1);
    if (last) {
        _mm_storeh_pi(reinterpret_cast<__m64*>(b + 2), b0);
    } else {
        _mm_storel_pi(reinterpret_cast<__m64*>(f + 6), hi);
        if (Aligned)
            _mm_store_ps(b, b0);
        else
            _mm_storeu_ps(b, b0);
    }
}

// With (a, b) = Z[k], (c, d) = Z[n-k], A = 0.5 cos, B = 0.5 - 0.5 sin:
// P = (b + d) A + (a - c) B, Q = B (b + d) - A (a - c);
// X[k] = (c + P, Q - d), X[n-k] = (a - P, Q - b).
template <bool Aligned>
void split(float* z, int64_t n, const float* table) {
    const int64_t steps = n / 8;
    for (int64_t m = 0; m < steps; ++m) {
        const Bins v = load_bins<Aligned>(z, n, m);
        const V A = _mm_load_ps(table + 8 * m), B = _mm_load_ps(table + 8 * m + 4);
        const V s = add(v.fi, v.bi), d = sub(v.fr, v.br);
        const V P = add(mul(s, A), mul(d, B));
        const V Q = sub(mul(B, s), mul(A, d));
        store_bins<Aligned>(z, n, m, add(v.br, P), sub(Q, v.bi), sub(v.fr, P), sub(Q, v.fi), m + 1 == steps);
    }
    z[n + 1] = -z[n + 1];  // bin n/2 is its own mirror: its conjugate
}

// With (a, b) = X[k], (c, d) = X[n-k], E = cos, F = -sin:
// P = (a - c) F - (b + d) E, Q = F (b + d) + E (a - c);
// Z[k] = (a + c + P, (b - d) + Q), Z[n-k] = (a + c - P, Q - (b - d)).
// The middle bin becomes 2 conj(X[n/2]) first; the last step's lanes of
// it are not stored, so src may be dst.
template <bool Aligned>
void merge(const float* src, float* dst, int64_t n, const float* table) {
    const float mr = src[n], mi = src[n + 1];
    dst[n] = 2.0f * mr;
    dst[n + 1] = -2.0f * mi;
    const int64_t steps = n / 8;
    for (int64_t m = 0; m < steps; ++m) {
        const Bins v = load_bins<Aligned>(src, n, m);
        const V E = _mm_load_ps(table + 8 * m), F = _mm_load_ps(table + 8 * m + 4);
        const V sr = add(v.fr, v.br), dr = sub(v.fr, v.br), si = add(v.fi, v.bi), di = sub(v.fi, v.bi);
        const V P = sub(mul(dr, F), mul(si, E));
        const V Q = add(mul(F, si), mul(E, dr));
        store_bins<Aligned>(dst, n, m, add(sr, P), add(di, Q), sub(sr, P), sub(Q, di), m + 1 == steps);
    }
}

}  // namespace

void rfft_fwd_split_p345(float* data, int n, const float* table) {
    if (aligned16(data))
        split<true>(data, n, table);
    else
        split<false>(data, n, table);
}

void rfft_inv_merge_p345(const float* src, float* dst, int n, const float* table) {
    if (aligned16(src) && aligned16(dst))
        merge<true>(src, dst, n, table);
    else
        merge<false>(src, dst, n, table);
}
