// SSE2 code path: a decimation-in-time FFT of bit-reversed input, radix 4
// but for a radix-2 stage at stride 4 when the half order is odd, in the
// split-block layout between its first and last pass.
#include "fft/fft_sse2.h"

#include "fft/fft_kernels.h"
#include "fft/fft_memory.h"
#include "fft/fft_p345.h"
#include "fft/fft_plan_build.h"
#include "fft/fft_sse.h"
#include "fft/fft_sse_large.h"

using namespace fft_sse;

namespace {

// In place, the passes run in work, which must hold n complex values, because the fused first pass
// reads src while writing bit-reversed positions; the closing stage then moves the result into
// dst.
template <bool Inv>
void medium(const float* src, float* dst, int n, const FftPlan* plan, void* work) {
    float* out = src != dst ? dst : static_cast<float*>(work);
    const float* w = plan_table<float>(plan, plan->twiddle_table);
    bitrev_radix4_first<Inv>(src, out, n, plan_table<int32_t>(plan, plan->bitrev_table));
    int64_t s = 4;
    // For odd log2 n, the stride-4 stage is radix 2 with fixed eighth-root factors, so the table's
    // first record belongs to stride 8; n = 32 goes from s = 8 straight to the closing stage.
    if (odd_log2(n)) {
        for (int64_t base = 0; base < n; base += 8) {
            CV x = load_group(out, base), y = load_group(out, base + 4);
            radix2_w8<Inv>(x, y);
            store_group(out, base, x);
            store_group(out, base + 4, y);
        }
        s = 8;
    }
    // The loop stops once 4s reaches n, leaving stride n/4 for radix4_last. Each stage uses s/4
    // records of 24 floats, hence w += 6s. For n = 64 there is one pass at s = 4, then the closing
    // stage at s = 16.
    for (; 4 * s < n; s *= 4) {
        radix4_pass<Inv>(out, n, s, w);
        w += 6 * s;
    }
    radix4_last<Inv>(out, dst, n, w, true);
}

// Works in place on data that is already bit-reversed and interleaved. Only the even branch reads
// the first table record, for stride 4, and then skips it.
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
    // With interleave 0 the result stays in the split layout that large-tier rows keep.
    radix4_last<Inv>(data, data, n, w, interleave != 0);
}

void medium_fwd(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<false>(s, d, n, p, w); }
void medium_inv(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<true>(s, d, n, p, w); }
void stages_fwd(float* d, int n, const float* t, void* w, int i) { stages<false>(d, n, t, w, i); }
void stages_inv(float* d, int n, const float* t, void* w, int i) { stages<true>(d, n, t, w, i); }

// Rows of up to 2^15 values go to stages. The reversal is tiled from half order 17, and out of
// place up to half order 18 the tiles are read straight from src.
const LargeTier kLarge = {fft_split_order_p1, fft_column_chunk_p1, 15, 17, 18, {stages_fwd, stages_inv},
                          cfft_bitrev_inplace_p1, fft_copy_checked_p1, fft_scale_p1, cfft_bitrev_inplace_p0};

void large_fwd(const FftPlan* p, const float* s, float* d, int h, void* w) { large_driver<false>(kLarge, p, s, d, h, w); }
void large_inv(const FftPlan* p, const float* s, float* d, int h, void* w) { large_driver<true>(kLarge, p, s, d, h, w); }

}  // namespace

// The bit reversals, the real split and the merge are the vector routines
// of paths 3 to 5: the same permutations and the same arithmetic.
void cfft_bitrev_inplace_p1(float* data, int n, const int32_t* table) { cfft_bitrev_inplace_p345(data, n, table); }
void cfft_bitrev_copy_p1(const float* src, float* dst, int n, const int32_t* table) {
    cfft_bitrev_copy_p345(src, dst, n, table);
}
void rfft_fwd_split_p1(float* data, int n, const float* table) { rfft_fwd_split_p345(data, n, table); }
void rfft_inv_merge_p1(const float* src, float* dst, int n, const float* table) {
    rfft_inv_merge_p345(src, dst, n, table);
}

// One product per float, as on paths 3 to 5.
void fft_mul_scalar_p1(float factor, float* data, int count) { fft_mul_scalar_p345(factor, data, count); }

// The checks come first, so a null or empty buffer fails even with factor 1. Factor 0 zeroes the
// data instead of multiplying it.
int fft_scale_p1(float factor, float* data, int count) {
    if (!data) return FftNullPointer;
    if (count < 1) return FftBadSize;
    if (factor == 1.0f) return FftOk;
    if (factor == 0.0f) return fft_zero_checked_p1(data, count);
    fft_mul_scalar_p1(factor, data, count);
    return FftOk;
}

// Gives log2 of the rows per level. For example, h = 20 gives 64 rows of 2^14 values, within the
// row limit of 15.
int fft_split_order_p1(int h) {
    if (h <= 15) return 0;
    if (h <= 18) return 4;
    if (h == 19) return 5;
    if (h <= 21) return 6;
    return 8;
}

// With split order a, a chunk is 2^(k-a) columns of every row. For h = 20 that is 128 columns of
// 64 rows.
int fft_column_chunk_p1(int h) {
    if (h <= 15) return 0;
    if (h == 16) return 9;
    if (h <= 18) return 10;
    if (h <= 21) return 13;
    return 14;
}

namespace {
// The row limit 15 and tiled-from 17 match kLarge.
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
