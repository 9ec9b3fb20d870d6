// Bit-reversal permutations of 4-, 8- and 16-byte elements on paths 3 to 5,
// by the index table (4x4 blocks of four rows, as the complex permutations
// move them) or by the pair list (2x2 blocks of the two halves). Elements
// move as opaque bit patterns.
#include <utility>

#include "fft/fft_p345_extra.h"

namespace {

template <int Bytes>
struct Element {
    unsigned char b[Bytes];
};

template <int Bytes>
Element<Bytes>* elements(void* p) {
    return static_cast<Element<Bytes>*>(p);
}
template <int Bytes>
const Element<Bytes>* elements(const void* p) {
    return static_cast<const Element<Bytes>*>(p);
}

constexpr int kRev2[4] = {0, 2, 1, 3};

// Block of group J (element 4J of each of the four rows) into the block
// at element `to` of each row: row r, column c takes row r2(c), column
// r2(r) of the source.
template <int Bytes>
void move_block(const Element<Bytes>* s, int64_t from, Element<Bytes>* d, int64_t to, int64_t quarter) {
    Element<Bytes> t[4][4];
    for (int q = 0; q < 4; ++q)
        for (int c = 0; c < 4; ++c) t[q][c] = s[from + q * quarter + c];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d[to + r * quarter + c] = t[kRev2[c]][kRev2[r]];
}

template <int Bytes>
void index_inplace(void* data, int n, const int32_t* table) {
    Element<Bytes>* x = elements<Bytes>(data);
    if (n == 8) {
        std::swap(x[1], x[4]);
        std::swap(x[3], x[6]);
        return;
    }
    const int64_t quarter = n / 4;
    for (int64_t j = n / 16 - 1; j >= 0; --j) {
        const int64_t own = 4 * j, partner = table[j] / 2;
        if (partner < own) continue;
        if (partner == own) {
            move_block(x, own, x, own, quarter);
        } else {
            Element<Bytes> keep[16];
            for (int q = 0; q < 4; ++q)
                for (int c = 0; c < 4; ++c) keep[4 * q + c] = x[partner + q * quarter + c];
            move_block(x, own, x, partner, quarter);
            // The partner's old block, kept as four rows of four.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) x[own + r * quarter + c] = keep[4 * kRev2[c] + kRev2[r]];
        }
    }
}

// Up to `threshold` elements the source is read in order; above it the
// destination is written in order (4 bytes: groups upward, the partner
// read one entry ahead; 16 bytes: groups downward).
template <int Bytes>
void index_copy(const void* src, void* dst, int n, const int32_t* table, int64_t threshold) {
    const Element<Bytes>* s = elements<Bytes>(src);
    Element<Bytes>* d = elements<Bytes>(dst);
    if (n == 8) {
        static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (int i = 0; i < 8; ++i) d[i] = s[kRev3[i]];
        return;
    }
    const int64_t quarter = n / 4, groups = n / 16;
    if (n <= threshold) {
        for (int64_t j = groups - 1; j >= 0; --j) move_block(s, 4 * j, d, table[j] / 2, quarter);
    } else if (Bytes == 4) {
        for (int64_t j = 0; j < groups; ++j) move_block(s, j ? table[j] / 2 : 0, d, 4 * j, quarter);
    } else {
        for (int64_t j = groups - 1; j >= 0; --j) move_block(s, table[j] / 2, d, 4 * j, quarter);
    }
}

// Block k of the two halves is elements 2k, 2k+1 of each half. A pair
// (4k, 4k') exchanges blocks k and k', each transposed; the 0 that ends the
// pairs and the values up to the closing 0 name blocks transposed in place.
template <int Bytes>
void pairs_inplace(void* data, int n, const int32_t* pairs) {
    if (n < 4) return;
    Element<Bytes>* row0 = elements<Bytes>(data);
    Element<Bytes>* row1 = row0 + n / 2;
    const int32_t* t = pairs;
    for (; t[0] > 0; t += 2) {
        const int64_t p = t[0] / 2, q = t[1] / 2;
        std::swap(row0[p], row0[q]);
        std::swap(row0[p + 1], row1[q]);
        std::swap(row1[p], row0[q + 1]);
        std::swap(row1[p + 1], row1[q + 1]);
    }
    do {
        const int64_t p = t[0] / 2;
        std::swap(row0[p + 1], row1[p]);
        ++t;
    } while (t[0] != 0);
}

template <int Bytes>
void pairs_copy(const void* src, void* dst, int n, const int32_t* pairs) {
    const Element<Bytes>* s = elements<Bytes>(src);
    Element<Bytes>* d = elements<Bytes>(dst);
    if (n < 8) {
        d[0] = s[0];
        d[n - 1] = s[n - 1];
        if (n >= 4) {
            d[1] = s[2];
            d[2] = s[1];
        }
        return;
    }
    const int64_t half = n / 2;
    auto block = [&](int64_t p, int64_t q) {  // destination block p from source block q
        d[p] = s[q];
        d[p + 1] = s[half + q];
        d[half + p] = s[q + 1];
        d[half + p + 1] = s[half + q + 1];
    };
    const int32_t* t = pairs;
    for (; t[0] > 0; t += 2) {
        block(t[0] / 2, t[1] / 2);
        block(t[1] / 2, t[0] / 2);
    }
    do {
        block(t[0] / 2, t[0] / 2);
        ++t;
    } while (t[0] != 0);
}

}  // namespace

void fft_bitrev_index_inplace_w4_p345(void* data, int n, const int32_t* table) { index_inplace<4>(data, n, table); }
void fft_bitrev_index_inplace_w16_p345(void* data, int n, const int32_t* table) { index_inplace<16>(data, n, table); }
void fft_bitrev_index_copy_w4_p345(const void* src, void* dst, int n, const int32_t* table) {
    index_copy<4>(src, dst, n, table, 65536);
}
void fft_bitrev_index_copy_w16_p345(const void* src, void* dst, int n, const int32_t* table) {
    index_copy<16>(src, dst, n, table, 32768);
}
void fft_bitrev_pairs_inplace_w4_p345(void* data, int n, const int32_t* pairs) { pairs_inplace<4>(data, n, pairs); }
void fft_bitrev_pairs_inplace_w8_p345(void* data, int n, const int32_t* pairs) { pairs_inplace<8>(data, n, pairs); }
void fft_bitrev_pairs_inplace_w16_p345(void* data, int n, const int32_t* pairs) { pairs_inplace<16>(data, n, pairs); }
void fft_bitrev_pairs_copy_w4_p345(const void* src, void* dst, int n, const int32_t* pairs) {
    pairs_copy<4>(src, dst, n, pairs);
}
void fft_bitrev_pairs_copy_w8_p345(const void* src, void* dst, int n, const int32_t* pairs) {
    pairs_copy<8>(src, dst, n, pairs);
}
