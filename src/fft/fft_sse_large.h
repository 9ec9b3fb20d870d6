// The large tier of the vector paths, written once for both: a bit reversal
// of the whole array (in 64x64 tiles through the work buffer from the tiled
// threshold on), complete FFTs of consecutive rows by the path's stage
// routine, and the remaining stages on chunks of columns gathered into the
// work buffer with precomputed per-position factors. Rows stay in the split
// layout until the last scatter.
#pragma once

#include <cstring>

#include "fft/fft_path0.h"
#include "fft/fft_plan.h"
#include "fft/fft_sse.h"

namespace fft_sse {

struct LargeTier {
    int (*split_order)(int h);  // log2 of the rows of a level
    int (*chunk_order)(int h);  // log2 of the values gathered per column chunk
    int row_limit;              // rows up to 2^row_limit go to the stage routine
    int tiled_from;             // half order from which the reversal is tiled
    int direct_tiles_to;        // out of place up to this half order, tiles come straight from src
    void (*stages[2])(float* data, int n, const float* twiddles, void* work, int interleave);
    void (*bitrev_inplace)(float* data, int n, const int32_t* table);
    int (*copy)(const void* src, void* dst, int bytes);
    int (*scale)(float factor, float* data, int count);
    // The 12-bit reversal of one gathered 64x64 tile by the pair list.
    void (*bitrev_block)(float* data, int count, const int32_t* pairs);
};

// Copies `rows` rows of `width` complex values from the matrix (row stride
// `stride` values) into a contiguous buffer, and back.
inline void gather(const float* m, float* buf, int64_t stride, int64_t rows, int64_t width) {
    for (int64_t r = 0; r < rows; ++r) std::memcpy(buf + 2 * r * width, m + 2 * r * stride, 8 * width);
}
inline void scatter(float* m, const float* buf, int64_t stride, int64_t rows, int64_t width, bool interleave) {
    for (int64_t r = 0; r < rows; ++r) {
        float* row = m + 2 * r * stride;
        const float* b = buf + 2 * r * width;
        if (interleave)
            for (int64_t j = 0; j < width; j += 4) store_interleaved(row, j, load_group(b, j));
        else
            std::memcpy(row, b, 8 * width);
    }
}

template <bool Inv>
void column_radix4(float* buf, int64_t L, int64_t blocks, const float* w) {
    radix4_pass<Inv>(buf, 4 * L * blocks, L, w);
}

template <bool Inv>
void column_radix2(float* buf, int64_t L, const float* w) {
    for (int64_t j = 0; j < L; j += 4) {
        CV a = load_group(buf, j), b = load_group(buf, j + L);
        radix2<Inv>(a, b, _mm_load_ps(w + 2 * j), _mm_load_ps(w + 2 * j + 4));
        store_group(buf, j, a);
        store_group(buf, j + L, b);
    }
}

// One level on bit-reversed data in place: rows, then column chunks.
template <bool Inv>
void large_step(const LargeTier& T, const FftPlan* plan, float* data, int h, int depth, float* work) {
    const int a = T.split_order(h), k = T.chunk_order(h);
    const int64_t rows = int64_t(1) << a, c = int64_t(1) << (h - a), g = int64_t(1) << (k - a);
    const bool scale = Inv ? plan->scale_inverse : plan->scale_forward;
    const float* tw = plan_table<float>(plan, plan->twiddle_table);
    for (int64_t r = 0; r < rows; ++r) {
        float* row = data + 2 * r * c;
        if (h - a <= T.row_limit) {
            T.stages[Inv](row, static_cast<int>(c), tw, work, 0);
            if (scale) T.scale(plan->scale_factor, row, static_cast<int>(2 * c));
        } else {
            large_step<Inv>(T, plan, row, h - a, depth + 1, work);
        }
    }
    const float* w = plan_table<float>(plan, plan->twiddle_multiply[depth < 2 ? depth : 1]);
    const int64_t chunk = rows * g;
    for (int64_t e = 0; e < c; e += g) {
        gather(data + 2 * e, work, c, rows, g);
        int64_t L = g;
        for (; 4 * L <= chunk; L *= 4) {
            column_radix4<Inv>(work, L, chunk / (4 * L), w);
            w += 6 * L;
        }
        if (a & 1) {
            column_radix2<Inv>(work, L, w);
            w += 2 * L;
        }
        scatter(data + 2 * e, work, c, rows, g, depth == 0);
    }
}

// 64x64 tiles: gather, reverse the 4096 values, scatter to the partner.
inline void tile_gather(const float* m, float* buf, int64_t n, int64_t col) {
    gather(m + 2 * col, buf, n / 64, 64, 64);
}
inline void tile_scatter(float* m, const float* buf, int64_t n, int64_t col) {
    scatter(m + 2 * col, buf, n / 64, 64, 64, false);
}

template <bool Inv>
void large_driver(const LargeTier& T, const FftPlan* plan, const float* src, float* dst, int h, void* work_ptr) {
    const int64_t n = int64_t(1) << h;
    float* work = static_cast<float*>(work_ptr);
    const int32_t* table = plan_table<int32_t>(plan, plan->bitrev_table);
    if (h < T.tiled_from) {
        if (src != dst) T.copy(src, dst, static_cast<int>(8 * n));
        T.bitrev_inplace(dst, static_cast<int>(n), table);
    } else {
        const int64_t tiles = n / 4096;
        const int32_t* pairs = table + tiles;
        if (src != dst && h <= T.direct_tiles_to) {
            for (int64_t i = 0; i < tiles; ++i) {
                tile_gather(src, work, n, table[i]);
                T.bitrev_block(work, 4096, pairs);
                tile_scatter(dst, work, n, 64 * i);
            }
        } else {
            if (src != dst) T.copy(src, dst, static_cast<int>(8 * n));
            for (int64_t i = 0; i < tiles; ++i) {
                const int64_t o = 64 * i, p = table[i];
                if (o < p) {
                    tile_gather(dst, work, n, o);
                    tile_gather(dst, work + 8192, n, p);
                    T.bitrev_block(work, 4096, pairs);
                    T.bitrev_block(work + 8192, 4096, pairs);
                    tile_scatter(dst, work, n, p);
                    tile_scatter(dst, work + 8192, n, o);
                } else if (o == p) {
                    tile_gather(dst, work, n, o);
                    T.bitrev_block(work, 4096, pairs);
                    tile_scatter(dst, work, n, o);
                }
            }
        }
    }
    large_step<Inv>(T, plan, dst, h, 0, work);
}

}  // namespace fft_sse
