// SSE3 code path (path 2): radix 4 throughout, with the same first pass for
// every half order and a closing radix-2 stage when the half order is odd.
// Above 1,024 points the early stages run on 1,024-point chunks so a chunk
// stays in the fastest cache through four stages. Only SSE and SSE2
// operations are used, so the rounding is that of the written-out
// butterflies. Bit reversal, split, merge and scaling are path 1's.
#include "fft/fft_kernels.h"
#include "fft/fft_memory.h"
#include "fft/fft_plan_build.h"
#include "fft/fft_sse.h"
#include "fft/fft_sse2.h"
#include "fft/fft_sse_large.h"

using namespace fft_sse;

namespace {

constexpr int64_t kChunk = 1024;

// Radix-4 stages from stride s while the stride is at most `last`, each on
// [0, count) of the buffer; returns the next stride and advances w.
template <bool Inv>
int64_t radix4_stages(float* buf, int64_t count, int64_t s, int64_t last, const float*& w) {
    for (; s <= last; s *= 4) {
        radix4_pass<Inv>(buf, count, s, w);
        w += 6 * s;
    }
    return s;
}

// Middle stages from stride `s` and the closing stage into dst. `first`
// runs the first pass on [base, base + count) of the buffer.
template <bool Inv, class First>
void run(float* out, float* dst, int64_t n, int64_t s, const float* w, bool interleave, First first) {
    const bool odd = odd_log2(n);
    const int64_t last_middle = odd ? n / 8 : n / 16;  // the largest radix-4 stride before the last pass
    if (n > kChunk) {
        const float* wc = w;
        int64_t next = s;
        for (int64_t base = 0; base < n; base += kChunk) {
            first(base, kChunk);
            wc = w;
            next = radix4_stages<Inv>(out + 2 * base, kChunk, s, 256, wc);
        }
        w = wc;
        s = next;
    } else {
        first(0, n);
    }
    s = radix4_stages<Inv>(out, n, s, last_middle, w);
    if (odd)
        radix2_last<Inv>(out, dst, n, w, interleave);
    else
        radix4_last<Inv>(out, dst, n, w, interleave);
}

template <bool Inv>
void medium(const float* src, float* dst, int n, const FftPlan* plan, void* work) {
    float* out = src != dst ? dst : static_cast<float*>(work);
    const float* w = plan_table<float>(plan, plan->twiddle_table);
    bitrev_radix4_first<Inv>(src, out, n, plan_table<int32_t>(plan, plan->bitrev_table));
    run<Inv>(out, dst, n, 4, w, true, [](int64_t, int64_t) {});
}

template <bool Inv>
void stages(float* data, int n, const float* w, void*, int interleave) {
    // First pass: the stride-1 and stride-4 stages, with the table's first
    // record.
    auto first = [data, w](int64_t base, int64_t count) { first_two_stages<Inv>(data, base, count, w); };
    run<Inv>(data, data, n, 16, w + 24, interleave != 0, first);
}

void medium_fwd(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<false>(s, d, n, p, w); }
void medium_inv(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<true>(s, d, n, p, w); }
void stages_fwd(float* d, int n, const float* t, void* w, int i) { stages<false>(d, n, t, w, i); }
void stages_inv(float* d, int n, const float* t, void* w, int i) { stages<true>(d, n, t, w, i); }

int split_order_p2(int h) {
    if (h <= 16) return 0;
    if (h == 17) return 3;
    if (h <= 20) return 4;
    if (h == 21) return 5;
    return 8;
}

int column_chunk_p2(int h) {
    if (h <= 16) return 0;
    if (h == 17) return 9;
    if (h <= 20) return 10;
    if (h == 21) return 13;
    return 15;
}

const LargeTier kLarge = {split_order_p2, column_chunk_p2, 16, 18, 0, {stages_fwd, stages_inv},
                          cfft_bitrev_inplace_p1, fft_copy_checked_p2, fft_scale_p1, cfft_bitrev_inplace_p0};

void large_fwd(const FftPlan* p, const float* s, float* d, int h, void* w) { large_driver<false>(kLarge, p, s, d, h, w); }
void large_inv(const FftPlan* p, const float* s, float* d, int h, void* w) { large_driver<true>(kLarge, p, s, d, h, w); }

const FftPathLayout kLayoutP2 = {2, 4, 16, 16, 18, split_order_p2, column_chunk_p2, cfft_twiddle_table_p2,
                                 fft_zero_bytes_checked_p2, fft_twiddle_multiply_p12};
int plan_size(int order, int flag, int hint, int* p, int* s, int* w) {
    return fft_plan_size_common(kLayoutP2, order, flag, hint, p, s, w);
}
int plan_init(FftPlan** out, int order, int flag, int hint, void* mem, void* scratch) {
    return fft_plan_init_common(kLayoutP2, out, order, flag, hint, mem, scratch);
}

}  // namespace

extern const FftPathOps fft_path2_ops;
const FftPathOps fft_path2_ops = {
    4, 4, 15, 16, 0,
    medium_fwd, medium_inv,
    cfft_bitrev_copy_p1, cfft_bitrev_inplace_p1,
    stages_fwd, stages_inv,
    large_fwd, large_inv,
    rfft_fwd_split_p1, rfft_inv_merge_p1,
    fft_scale_p1,
    plan_size, plan_init,
    fft_small_kernels,
};
