// Bit-reversal permutations of complex values on paths 3 to 5.
//
// For n >= 16 the array is four rows of n/4 values; group J of a row is its
// values 4J..4J+3. The 4x4 block of group J in the four rows moves,
// transposed and with both indices 2-bit reversed, to group rev(J), whose
// first value the index table gives (t[J] / 2). Each block moves as eight
// vectors of two values, rearranged by 64-bit half moves.
#include <emmintrin.h>

#include <utility>

#include "fft/fft_p345.h"
#include "fft/fft_sse.h"

namespace {

using fft_sse::aligned16;
using fft_sse::V;

struct Block {
    V lo[4], hi[4];  // row q: values 0, 1 and 2, 3 of the group
};

template <bool Aligned>
inline Block load_block(const float* d, int64_t first, int64_t quarter) {
    Block b;
    for (int q = 0; q < 4; ++q) {
        const float* p = d + 2 * (first + q * quarter);
        b.lo[q] = Aligned ? _mm_load_ps(p) : _mm_loadu_ps(p);
        b.hi[q] = Aligned ? _mm_load_ps(p + 4) : _mm_loadu_ps(p + 4);
    }
    return b;
}

// Row r of the destination takes column r2(r) of the source, whose values
// come from the source rows in the order 0, 2, 1, 3 (r2 reverses 2 bits).
template <bool Aligned>
inline void store_block(float* d, int64_t first, int64_t quarter, const Block& s) {
    const V rows[8] = {
        _mm_movelh_ps(s.lo[0], s.lo[2]), _mm_movelh_ps(s.lo[1], s.lo[3]),  // column 0
        _mm_movelh_ps(s.hi[0], s.hi[2]), _mm_movelh_ps(s.hi[1], s.hi[3]),  // column 2
        _mm_movehl_ps(s.lo[2], s.lo[0]), _mm_movehl_ps(s.lo[3], s.lo[1]),  // column 1
        _mm_movehl_ps(s.hi[2], s.hi[0]), _mm_movehl_ps(s.hi[3], s.hi[1]),  // column 3
    };
    for (int r = 0; r < 4; ++r) {
        float* p = d + 2 * (first + r * quarter);
        if (Aligned) {
            _mm_store_ps(p, rows[2 * r]);
            _mm_store_ps(p + 4, rows[2 * r + 1]);
        } else {
            _mm_storeu_ps(p, rows[2 * r]);
            _mm_storeu_ps(p + 4, rows[2 * r + 1]);
        }
    }
}

struct Point {
    float re, im;
};

template <bool Aligned>
void inplace_blocks(float* data, int64_t n, const int32_t* table) {
    const int64_t quarter = n / 4;
    for (int64_t j = n / 16 - 1; j >= 0; --j) {
        const int64_t own = 4 * j, partner = table[j] / 2;
        if (partner < own) continue;  // done when the loop was at the partner
        const Block a = load_block<Aligned>(data, own, quarter);
        if (partner == own) {
            store_block<Aligned>(data, own, quarter, a);
        } else {
            const Block b = load_block<Aligned>(data, partner, quarter);
            store_block<Aligned>(data, partner, quarter, a);
            store_block<Aligned>(data, own, quarter, b);
        }
    }
}

// Up to 32,768 values the source is read in order and the blocks written
// where they belong; above it the destination is written in order and the
// source blocks gathered, so that one side always streams.
template <bool Aligned>
void copy_blocks(const float* src, float* dst, int64_t n, const int32_t* table) {
    const int64_t quarter = n / 4, groups = n / 16;
    if (n <= 32768) {
        for (int64_t j = groups - 1; j >= 0; --j)
            store_block<Aligned>(dst, table[j] / 2, quarter, load_block<Aligned>(src, 4 * j, quarter));
    } else {
        for (int64_t j = 0; j < groups; ++j)
            store_block<Aligned>(dst, 4 * j, quarter, load_block<Aligned>(src, j ? table[j] / 2 : 0, quarter));
    }
}

}  // namespace

void cfft_bitrev_inplace_p345(float* data, int n, const int32_t* table) {
    if (n == 8) {
        auto* z = reinterpret_cast<Point*>(data);
        std::swap(z[1], z[4]);
        std::swap(z[3], z[6]);
        return;
    }
    if (aligned16(data))
        inplace_blocks<true>(data, n, table);
    else
        inplace_blocks<false>(data, n, table);
}

void cfft_bitrev_copy_p345(const float* src, float* dst, int n, const int32_t* table) {
    if (n == 8) {
        const auto* s = reinterpret_cast<const Point*>(src);
        auto* d = reinterpret_cast<Point*>(dst);
        static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 8; ++i) d[i] = s[kRev3[i]];
        return;
    }
    if (aligned16(src) && aligned16(dst))
        copy_blocks<true>(src, dst, n, table);
    else
        copy_blocks<false>(src, dst, n, table);
}

// Block k of the two rows is values 2k, 2k+1 of each row. A pair (4k, 4k')
// exchanges blocks k and k', each transposed; the 0 that ends the pairs and
// the values after it up to the closing 0 name blocks transposed in place.
// Together with the rows as the two halves of 4096 consecutive values this
// is their 12-bit bit reversal.
void cfft_bitrev_block_p345(float* data, int row_floats, const int32_t* pairs) {
    if (row_floats < 4) return;
    float* row1 = data + row_floats;
    const int32_t* t = pairs;
    for (; t[0] > 0; t += 2) {
        const int64_t a = t[0], b = t[1];
        const V a0 = _mm_loadu_ps(data + a), a1 = _mm_loadu_ps(row1 + a);
        const V b0 = _mm_loadu_ps(data + b), b1 = _mm_loadu_ps(row1 + b);
        _mm_storeu_ps(data + b, _mm_movelh_ps(a0, a1));
        _mm_storeu_ps(row1 + b, _mm_movehl_ps(a1, a0));
        _mm_storeu_ps(data + a, _mm_movelh_ps(b0, b1));
        _mm_storeu_ps(row1 + a, _mm_movehl_ps(b1, b0));
    }
    do {
        const int64_t a = t[0];
        const V a0 = _mm_loadu_ps(data + a), a1 = _mm_loadu_ps(row1 + a);
        _mm_storeu_ps(data + a, _mm_movelh_ps(a0, a1));
        _mm_storeu_ps(row1 + a, _mm_movehl_ps(a1, a0));
        ++t;
    } while (t[0] != 0);
}
