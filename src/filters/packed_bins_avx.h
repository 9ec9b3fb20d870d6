// Eight bins of a four-float-per-bin spectrum record (a pair, then a second
// pair: left and right channel, or processed and reference) in AVX
// registers. Include only inside an AVX region (platform/instruction_set_region.h):
// everything here has internal linkage, so each including source keeps its own AVX copy.
//
// The records of bins j .. j + 7 fill four registers, two bins each. The
// shuffles take one value per bin out of them in the lane order
// j + 0, 2, 4, 6 | j + 1, 3, 5, 7, and per-bin results in that order go back
// to the records with `spread`.
#pragma once

#include <immintrin.h>

namespace {
namespace packed_bins {

struct Records {
    __m256 r[4];  // bins 0, 1 | 2, 3 | 4, 5 | 6, 7
};

inline Records load_records(const float* at) {
    return Records{{_mm256_loadu_ps(at), _mm256_loadu_ps(at + 8), _mm256_loadu_ps(at + 16), _mm256_loadu_ps(at + 24)}};
}

// The bin numbers of the lanes, as floats.
inline __m256 lane_bins(int j) {
    return _mm256_add_ps(_mm256_set1_ps(static_cast<float>(j)), _mm256_setr_ps(0, 2, 4, 6, 1, 3, 5, 7));
}

// Eight consecutive floats of a per-bin row, in the lanes' bin order.
inline __m256 in_lane_order(const float* row) {
    const __m128 low = _mm_loadu_ps(row), high = _mm_loadu_ps(row + 4);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                                _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)), 1);
}

// sqrt(re^2 + floor + im^2) of both pairs of the bins in two registers:
// first0, second0, first2, second2 | first1, second1, first3, second3.
inline __m256 floored_magnitudes(__m256 a, __m256 b, float floor) {
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_set1_ps(floor)), _mm256_mul_ps(im, im)));
}

// sqrt(re^2 + im^2), the same way.
inline __m256 magnitudes(__m256 a, __m256 b) {
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im)));
}

// The first and the second pair's values of the eight bins, in lane order,
// from `floored_magnitudes` or `magnitudes` of registers 0, 1 (m01) and
// 2, 3 (m23).
inline __m256 first_pairs(__m256 m01, __m256 m23) { return _mm256_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0)); }
inline __m256 second_pairs(__m256 m01, __m256 m23) { return _mm256_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1)); }

// The four parts of the eight bins, each in lane order: the first pair's
// real and imaginary parts, then the second pair's.
struct Parts {
    __m256 re1, im1, re2, im2;
};

inline Parts split_parts(const Records& a) {
    const __m256 re01 = _mm256_shuffle_ps(a.r[0], a.r[1], _MM_SHUFFLE(2, 0, 2, 0));  // re1 0, re2 0, re1 2, re2 2 | 1, 3
    const __m256 im01 = _mm256_shuffle_ps(a.r[0], a.r[1], _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 re23 = _mm256_shuffle_ps(a.r[2], a.r[3], _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 im23 = _mm256_shuffle_ps(a.r[2], a.r[3], _MM_SHUFFLE(3, 1, 3, 1));
    return Parts{first_pairs(re01, re23), first_pairs(im01, im23), second_pairs(re01, re23),
                 second_pairs(im01, im23)};
}

// The records of the parts: `split_parts` undone.
inline Records join_parts(const Parts& p) {
    const __m256 re01 = _mm256_unpacklo_ps(p.re1, p.re2), re23 = _mm256_unpackhi_ps(p.re1, p.re2);
    const __m256 im01 = _mm256_unpacklo_ps(p.im1, p.im2), im23 = _mm256_unpackhi_ps(p.im1, p.im2);
    return Records{{_mm256_unpacklo_ps(re01, im01), _mm256_unpackhi_ps(re01, im01), _mm256_unpacklo_ps(re23, im23),
                    _mm256_unpackhi_ps(re23, im23)}};
}

inline void store_records(float* at, const Records& a) {
    for (int q = 0; q < 4; ++q) _mm256_storeu_ps(at + 8 * q, a.r[q]);
}

// Each bin's value of `v` (lane order) over all four floats of its record:
// for register q, the values of bins 2q and 2q + 1.
inline __m256 spread(__m256 v, int q) {
    switch (q) {
    case 0: return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    case 1: return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    case 2: return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    default: return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
}

// std::min(a, b) is (b < a) ? b : a and std::max(a, b) is (a < b) ? b : a:
// the vector min and max with the operands swapped pick the same operand,
// also for a value that is not a number.
inline __m256 std_min(__m256 a, __m256 b) { return _mm256_min_ps(b, a); }
inline __m256 std_max(__m256 a, __m256 b) { return _mm256_max_ps(b, a); }
inline __m256 select(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }

}  // namespace packed_bins
}  // namespace
