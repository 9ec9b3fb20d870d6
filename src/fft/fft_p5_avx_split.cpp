// The real split and merge of fft_p345_split.cpp on eight lanes: one step
// takes the bins of two four-lane steps (eight from the front, their eight
// mirrors from the back) with the same lane order and the same operations.
// The last two four-lane steps, whose bins meet at the middle bin n/2, run
// on four lanes as before.
#include "fft/fft_avx.h"
#include "fft/fft_p345.h"
#include "fft/fft_p5_avx.h"
#include "platform/instruction_set_region.h"

AURIVOX_TARGET_AVX_BEGIN

using namespace fft_avx;

namespace {

// Four-lane steps: front bins 4m+1..4m+4 at f, their mirrors at b, in the
// lane order 4m+2, 4m+1, 4m+4, 4m+3 of the tables.
struct Bins4 {
    V4 fr, fi, br, bi;
};

inline float* front(float* z, int64_t m) { return z + 8 * m + 2; }
inline float* back(float* z, int64_t n, int64_t m) { return z + 2 * n - 8 * m - 8; }
inline const float* front(const float* z, int64_t m) { return z + 8 * m + 2; }
inline const float* back(const float* z, int64_t n, int64_t m) { return z + 2 * n - 8 * m - 8; }

inline Bins4 load_bins4(const float* z, int64_t n, int64_t m) {
    const float* f = front(z, m);
    const float* b = back(z, n, m);
    const V4 f0 = _mm_loadu_ps(f), f1 = _mm_loadu_ps(f + 4), b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4);
    return Bins4{_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(0, 2, 0, 2)), _mm_shuffle_ps(f0, f1, _MM_SHUFFLE(1, 3, 1, 3)),
                 _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(b1, b0, _MM_SHUFFLE(3, 1, 3, 1))};
}

// The last step's bins include bin n/2 (front lane 2, back lane 2), which
// is not stored.
inline void store_bins4(float* z, int64_t n, int64_t m, V4 xr, V4 xi, V4 yr, V4 yi, bool last) {
    float* f = front(z, m);
    float* b = back(z, n, m);
    const V4 lo = _mm_unpacklo_ps(xr, xi), hi = _mm_unpackhi_ps(xr, xi);  // bins 4m+2, 4m+1; 4m+4, 4m+3
    const V4 b1 = _mm_unpacklo_ps(yr, yi), b0 = _mm_unpackhi_ps(yr, yi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(f), lo);
    _mm_storel_pi(reinterpret_cast<__m64*>(f + 2), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(f + 4), hi);
    _mm_storeu_ps(b + 4, b1);
    if (last) {
        _mm_storeh_pi(reinterpret_cast<__m64*>(b + 2), b0);
    } else {
        _mm_storel_pi(reinterpret_cast<__m64*>(f + 6), hi);
        _mm_storeu_ps(b, b0);
    }
}

// Eight-lane steps m and m+1: lanes 0-3 are step m's, lanes 4-7 step m+1's.
struct Bins8 {
    V8 fr, fi, br, bi;
};

inline Bins8 load_bins8(const float* z, int64_t n, int64_t m) {
    const float* f = front(z, m);
    const float* b = back(z, n, m);
    const V8 f0 = load_halves(f, f + 8), f1 = load_halves(f + 4, f + 12);
    const V8 b0 = load_halves(b, b - 8), b1 = load_halves(b + 4, b - 4);
    return Bins8{_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(0, 2, 0, 2)),
                 _mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(1, 3, 1, 3)),
                 _mm256_shuffle_ps(b1, b0, _MM_SHUFFLE(2, 0, 2, 0)),
                 _mm256_shuffle_ps(b1, b0, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline void store_bins8(float* z, int64_t n, int64_t m, V8 xr, V8 xi, V8 yr, V8 yi) {
    float* f = front(z, m);
    float* b = back(z, n, m);
    // Swapping the 8-byte halves puts the front bins in order: 4m+1, 4m+2 | 4m+5, 4m+6 and 4m+3, 4m+4 | 4m+7, 4m+8.
    const V8 lo = _mm256_permute_ps(_mm256_unpacklo_ps(xr, xi), _MM_SHUFFLE(1, 0, 3, 2));
    const V8 hi = _mm256_permute_ps(_mm256_unpackhi_ps(xr, xi), _MM_SHUFFLE(1, 0, 3, 2));
    store(f, low_halves(lo, hi));
    store(f + 8, high_halves(lo, hi));
    // The mirrors: step m's at b, step m+1's 32 bytes lower.
    const V8 b1 = _mm256_unpacklo_ps(yr, yi), b0 = _mm256_unpackhi_ps(yr, yi);
    store(b, low_halves(b0, b1));
    store(b - 8, high_halves(b0, b1));
}

// With (a, b) = Z[k], (c, d) = Z[n-k], A = 0.5 cos, B = 0.5 - 0.5 sin:
// P = (b + d) A + (a - c) B, Q = B (b + d) - A (a - c);
// X[k] = (c + P, Q - d), X[n-k] = (a - P, Q - b).
void split4(float* z, int64_t n, int64_t m, const float* table, bool last) {
    const Bins4 v = load_bins4(z, n, m);
    const V4 A = _mm_load_ps(table + 8 * m), B = _mm_load_ps(table + 8 * m + 4);
    const V4 s = _mm_add_ps(v.fi, v.bi), d = _mm_sub_ps(v.fr, v.br);
    const V4 P = _mm_add_ps(_mm_mul_ps(s, A), _mm_mul_ps(d, B));
    const V4 Q = _mm_sub_ps(_mm_mul_ps(B, s), _mm_mul_ps(A, d));
    store_bins4(z, n, m, _mm_add_ps(v.br, P), _mm_sub_ps(Q, v.bi), _mm_sub_ps(v.fr, P), _mm_sub_ps(Q, v.fi), last);
}

void split8(float* z, int64_t n, int64_t m, const float* table) {
    const Bins8 v = load_bins8(z, n, m);
    const float* t = table + 8 * m;
    const V8 A = load_halves(t, t + 8), B = load_halves(t + 4, t + 12);
    const V8 s = add(v.fi, v.bi), d = sub(v.fr, v.br);
    const V8 P = add(mul(s, A), mul(d, B));
    const V8 Q = sub(mul(B, s), mul(A, d));
    store_bins8(z, n, m, add(v.br, P), sub(Q, v.bi), sub(v.fr, P), sub(Q, v.fi));
}

// With (a, b) = X[k], (c, d) = X[n-k], E = cos, F = -sin:
// P = (a - c) F - (b + d) E, Q = F (b + d) + E (a - c);
// Z[k] = (a + c + P, (b - d) + Q), Z[n-k] = (a + c - P, Q - (b - d)).
void merge4(const float* src, float* dst, int64_t n, int64_t m, const float* table, bool last) {
    const Bins4 v = load_bins4(src, n, m);
    const V4 E = _mm_load_ps(table + 8 * m), F = _mm_load_ps(table + 8 * m + 4);
    const V4 sr = _mm_add_ps(v.fr, v.br), dr = _mm_sub_ps(v.fr, v.br);
    const V4 si = _mm_add_ps(v.fi, v.bi), di = _mm_sub_ps(v.fi, v.bi);
    const V4 P = _mm_sub_ps(_mm_mul_ps(dr, F), _mm_mul_ps(si, E));
    const V4 Q = _mm_add_ps(_mm_mul_ps(F, si), _mm_mul_ps(E, dr));
    store_bins4(dst, n, m, _mm_add_ps(sr, P), _mm_add_ps(di, Q), _mm_sub_ps(sr, P), _mm_sub_ps(Q, di), last);
}

void merge8(const float* src, float* dst, int64_t n, int64_t m, const float* table) {
    const Bins8 v = load_bins8(src, n, m);
    const float* t = table + 8 * m;
    const V8 E = load_halves(t, t + 8), F = load_halves(t + 4, t + 12);
    const V8 sr = add(v.fr, v.br), dr = sub(v.fr, v.br), si = add(v.fi, v.bi), di = sub(v.fi, v.bi);
    const V8 P = sub(mul(dr, F), mul(si, E));
    const V8 Q = add(mul(F, si), mul(E, dr));
    store_bins8(dst, n, m, add(sr, P), add(di, Q), sub(sr, P), sub(Q, di));
}

}  // namespace

// n/8 four-lane steps, an even number: pairs of them up to the last two.
// Below 64 bins (orders 5 and 6) there is at most one pair, and the
// four-lane loop is as quick.
void rfft_fwd_split_p5_avx(float* data, int n, const float* table) {
    if (n < 64) return rfft_fwd_split_p345(data, n, table);
    const int64_t steps = n / 8;
    for (int64_t m = 0; m + 2 < steps; m += 2) split8(data, n, m, table);
    split4(data, n, steps - 2, table, false);
    split4(data, n, steps - 1, table, true);
    data[n + 1] = -data[n + 1];  // bin n/2 is its own mirror: its conjugate
}

// The middle bin becomes 2 conj(X[n/2]) first; the last step's lanes of it
// are not stored, so src may be dst.
void rfft_inv_merge_p5_avx(const float* src, float* dst, int n, const float* table) {
    if (n < 64) return rfft_inv_merge_p345(src, dst, n, table);
    const float mr = src[n], mi = src[n + 1];
    dst[n] = 2.0f * mr;
    dst[n + 1] = -2.0f * mi;
    const int64_t steps = n / 8;
    for (int64_t m = 0; m + 2 < steps; m += 2) merge8(src, dst, n, m, table);
    merge4(src, dst, n, steps - 2, table, false);
    merge4(src, dst, n, steps - 1, table, true);
}

AURIVOX_TARGET_END
