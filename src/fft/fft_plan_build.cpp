// Plan size and plan construction for every built path. The block holds the
// header, then the bit-reversal table, the complex-FFT tables (in the large
// tier the innermost rows' table first, then per depth from the deepest up
// the column tables), then the two split tables. Sizes are exact
// reservations rounded to 32 bytes.
#include <cmath>

#include "fft/fft_memory.h"
#include "fft/fft_path0.h"
#include "fft/fft_plan.h"
#include "fft/fft_plan_build.h"
#include "fft/fft_tables.h"

namespace {

// Offsets are counted in bytes from the plan start. Tables always lie past the 84-byte header, so
// a stored offset is never the 0 that means no table.
uint32_t offset_of(const FftPlan* plan, const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(plan));
}

bool valid_flag(int f) { return f == ScaleForward || f == ScaleInverse || f == ScaleSqrtBoth || f == ScaleNone; }

// --- Portable large tier ---

void large_size_p0(int n, int64_t* plan, int64_t* scratch, int64_t* work) {
    // Sizes the portable large tier for half order n, level by level as large_setup_step_p0 builds
    // it. With no split, the plan needs the 1,024-point twiddle table and the combine table. The
    // 8,224 added here equals roundup32(8 * 1024 + 8). The combine table holds n/4 factors of 8
    // bytes, which is 2 * 2^n bytes.
    const int b = fft_split_order_p0(n);
    if (b == 0) {
        *plan = roundup32(2 * (int64_t(1) << n)) + 8224;
        *scratch = *work = 0;
        return;
    }
    // The rows' own reservation: either a stages table for c <= 10, a deeper level, or the block
    // procedure's two tables.
    const int c = n - b;
    if (c <= 10) {
        *plan = roundup32(8 * (int64_t(1) << c) + 8);
        *scratch = *work = 0;
    } else if (fft_split_order_p0(c)) {
        large_size_p0(c, plan, scratch, work);
    } else {
        *plan = roundup32(2 * (int64_t(1) << c)) + 8224;
        *scratch = *work = 0;
    }
    // Each level adds a column stages table for 2^b points and one 8-byte multiply factor per
    // point. work is four columns of 2^b points. For h = 16, b = 8 gives plan 2080 + 2080 + 524288
    // = 528448 bytes, scratch 288 + 8192 = 8480 bytes and work 8192 bytes.
    const int64_t rows = int64_t(1) << b;
    *plan += roundup32(8 * rows + 8) + 8 * (int64_t(1) << n);
    *scratch += roundup32(4 * (rows / 4) + 4) + 32 * rows;
    if (32 * rows > *work) *work = 32 * rows;
}

// Builds the tables large_size_p0 reserves, in the same order. The innermost row tables come first
// through recursion, then each depth's column table and multiply table on the way back out. h is
// the full half order and n is the half order at this depth. A plan has one twiddle_table, and it
// is written by the innermost level, whose rows are the only ones to use it.
char* large_setup_step_p0(FftPlan* plan, int h, int n, const FftSine& sine, int depth, char* next) {
    const int b = fft_split_order_p0(n);
    // Half orders 11 and 12 have no rows or columns, only the block procedure's two tables.
    if (depth == 0 && b == 0) {
        plan->twiddle_table = offset_of(plan, next);
        next = reinterpret_cast<char*>(cfft_twiddle_table_p0(10, sine, reinterpret_cast<float*>(next)));
        plan->combine_twiddles = offset_of(plan, next);
        next = reinterpret_cast<char*>(fft_combine_twiddles(h, sine, reinterpret_cast<float*>(next)));
        plan->work_bytes = 0;
        return next;
    }
    const int c = n - b;
    if (c <= 10) {
        plan->twiddle_table = offset_of(plan, next);
        next = reinterpret_cast<char*>(cfft_twiddle_table_p0(c, sine, reinterpret_cast<float*>(next)));
    } else if (fft_split_order_p0(c)) {
        next = large_setup_step_p0(plan, h, c, sine, depth + 1, next);
    } else {
        plan->twiddle_table = offset_of(plan, next);
        next = reinterpret_cast<char*>(cfft_twiddle_table_p0(10, sine, reinterpret_cast<float*>(next)));
        plan->combine_twiddles = offset_of(plan, next);
        next = reinterpret_cast<char*>(fft_combine_twiddles(c, sine, reinterpret_cast<float*>(next)));
    }
    // The column table is a stages table for 2^b points. The multiply table covers all 2^n points
    // at this depth. work_bytes grows to the widest four-column group.
    plan->column_twiddles[depth] = offset_of(plan, next);
    next = reinterpret_cast<char*>(cfft_twiddle_table_p0(b, sine, reinterpret_cast<float*>(next)));
    plan->twiddle_multiply[depth] = offset_of(plan, next);
    next = reinterpret_cast<char*>(fft_twiddle_multiply_p0(n, b, sine, reinterpret_cast<float*>(next)));
    if (32 * (1 << b) > plan->work_bytes) plan->work_bytes = 32 * (1 << b);
    return next;
}

// --- Vector paths' large tier ---

void large_size_p12(const FftPathLayout& L, int n, int64_t* plan, int64_t* scratch, int64_t* work) {
    // The same recursion for the vector paths. It descends on the row order c until c fits
    // row_limit. Each level adds 8 bytes per point, and work keeps the larger of the row buffer
    // and a chunk of 2^k points.
    const int a = L.split_order(n), k = L.chunk_order(n), c = n - a;
    if (c <= L.row_limit) {
        *plan = roundup32(8 * (int64_t(1) << c) + 8);
        *scratch = 0;
        *work = roundup32(8 * (int64_t(1) << c));
    } else {
        large_size_p12(L, c, plan, scratch, work);
    }
    *plan += 8 * (int64_t(1) << n);
    if (8 * (int64_t(1) << k) > *work) *work = 8 * (int64_t(1) << k);
}

// Builds in the same innermost-first order that large_size_p12 counts. The row level sets
// twiddle_table and its work size, and each depth's multiply table follows on the way out.
char* large_setup_step_p12(const FftPathLayout& L, FftPlan* plan, int n, const FftSine& sine, int depth,
                           char* next) {
    const int a = L.split_order(n), k = L.chunk_order(n), c = n - a;
    if (c <= L.row_limit) {
        plan->twiddle_table = offset_of(plan, next);
        next = reinterpret_cast<char*>(L.twiddle(c, sine, reinterpret_cast<float*>(next)));
        const int64_t w = roundup32(8 * (int64_t(1) << c));
        if (w > plan->work_bytes) plan->work_bytes = static_cast<int32_t>(w);
    } else {
        next = large_setup_step_p12(L, plan, c, sine, depth + 1, next);
    }
    plan->twiddle_multiply[depth] = offset_of(plan, next);
    next = reinterpret_cast<char*>(L.twiddle_multiply(n, a, k, sine, reinterpret_cast<float*>(next)));
    if (8 * (1 << k) > plan->work_bytes) plan->work_bytes = 8 * (1 << k);
    return next;
}

}  // namespace

int fft_plan_size_common(const FftPathLayout& L, int order, int scale_flag, int, int* plan_bytes,
                         int* scratch_bytes, int* work_bytes) {
    // The order of the checks decides which error is reported. Order 31 reports FftBadOrder even
    // when the pointers are null, while order 29 with a bad flag reports FftBadScaleFlag.
    if (order < 0 || order > 30) return FftBadOrder;
    if (!plan_bytes || !scratch_bytes || !work_bytes) return FftNullPointer;
    if (!valid_flag(scale_flag)) return FftBadScaleFlag;
    if (order > kFftMaxOrder) return FftBadOrder;  // the size limit comes after the flag
    if (order <= L.small_max) {
        *plan_bytes = 116;
        *scratch_bytes = 0;
        *work_bytes = 0;
        return FftOk;
    }
    const int h = order - 1;
    const int64_t n_real = int64_t(1) << order, m = int64_t(1) << h;
    int64_t plan = 0, scratch = 0, work = 0;
    // A medium half order needs one stages table of 8 bytes per point plus 8 more. The vector
    // paths also need a work copy of the data; path 0 needs none.
    if (h >= 6 && h <= L.medium_limit) {
        plan = roundup32(8 * m + 8);
        if (L.path != 0) work = roundup32(8 * m);
    } else if (h > L.medium_limit) {
        if (L.path == 0)
            large_size_p0(h, &plan, &scratch, &work);
        else {
            large_size_p12(L, h, &plan, &scratch, &work);
            if (h >= L.blocked_from && work < 65536) work = 65536;
        }
    }
    // Half orders from 6 up add the bit-reversal table of m + 4 bytes. Every plan adds two split
    // tables of 2 * n_real bytes each, since the split reads two floats for each k below m/2.
    if (h >= 6) plan += roundup32(m + 4);
    plan += 2 * roundup32(2 * n_real) + 128;
    // Scratch is needed only above order 10. It holds the sine table of n_real/4 + 1 floats, plus
    // 32 bytes so init can align it.
    scratch = order <= 10 ? 0 : roundup32(4 * (n_real / 4) + 4) + scratch + 32;
    if (work > 0) work += 32;
    *plan_bytes = static_cast<int>(plan);
    *scratch_bytes = static_cast<int>(scratch);
    *work_bytes = static_cast<int>(work);
    return FftOk;
}

int fft_plan_init_common(const FftPathLayout& L, FftPlan** out, int order, int scale_flag, int hint, void* memory,
                         void* scratch) {
    if (!out) return FftNullPointer;
    if (order < 0 || order > kFftMaxOrder) return FftBadOrder;
    if (!memory) return FftNullPointer;
    // The header goes at the first 32-byte boundary of memory. owned = 0 marks the block as the
    // caller's.
    auto* plan = reinterpret_cast<FftPlan*>(align32(reinterpret_cast<uintptr_t>(memory)));
    L.zero_bytes(plan, sizeof(FftPlan));
    plan->owned = 0;
    plan->order = order;
    plan->hint = hint;
    const int64_t n_real = int64_t(1) << order;
    // Only a recognised flag sets the tag, so a bad flag leaves a zeroed header with tag 0 that is
    // not marked valid. N is the real length 2^order: order 10 gives 1/1024, or 1/32 when both
    // directions scale by the square root.
    switch (scale_flag) {
        case ScaleNone:
            plan->tag = kFftPlanTag;
            break;
        case ScaleSqrtBoth:
            plan->tag = kFftPlanTag;
            plan->scale_forward = plan->scale_inverse = 1;
            plan->scale_factor = static_cast<float>(1.0 / std::sqrt(double(n_real)));
            break;
        case ScaleForward:
            plan->tag = kFftPlanTag;
            plan->scale_factor = static_cast<float>(1.0 / double(n_real));
            plan->scale_forward = 1;
            break;
        case ScaleInverse:
            plan->tag = kFftPlanTag;
            plan->scale_factor = static_cast<float>(1.0 / double(n_real));
            plan->scale_inverse = 1;
            break;
        default:
            plan->tag = 0;
            return FftBadScaleFlag;
    }
    // Small orders use only kernels, so every table offset stays 0.
    if (order <= L.small_max) {
        plan->work_bytes = 0;
        *out = plan;
        return FftOk;
    }
    // From order 11 the sine table is computed into the scratch. (The rest
    // of the scratch is spare: the twiddle-multiply builders reverse their
    // row indices directly instead of permuting rows there.)
    float* sine_store = nullptr;
    if (order > 10) {
        if (!scratch) return FftNullPointer;
        sine_store = reinterpret_cast<float*>(align32(reinterpret_cast<uintptr_t>(scratch)));
        fft_sine_table(order, sine_store);
    }
    const FftSine sine = fft_sine_for(order, sine_store);
    const int h = order - 1;
    const int64_t m = int64_t(1) << h;
    char* base = reinterpret_cast<char*>(plan);
    char* next;
    // Below half order 6 there are no complex tables. The split tables start at 96, which is the
    // 84-byte header rounded up to 32.
    if (h < 6) {
        plan->work_bytes = 0;
        next = base + 96;
    } else if (h <= L.medium_limit) {
        // The bit-reversal table sits directly after the header, and the twiddle table starts
        // where its builder stops.
        auto* bitrev = reinterpret_cast<int32_t*>(base + sizeof(FftPlan));
        plan->bitrev_table = offset_of(plan, bitrev);
        next = reinterpret_cast<char*>(L.path == 0 ? cfft_bitrev_pair_table_p0(h, bitrev)
                                                   : cfft_bitrev_index_table_p12(h, bitrev));
        plan->twiddle_table = offset_of(plan, next);
        next = reinterpret_cast<char*>(L.twiddle(h, sine, reinterpret_cast<float*>(next)));
        plan->work_bytes = L.path == 0 ? 0 : static_cast<int32_t>(roundup32(8 * m));
    } else {
        auto* bitrev = reinterpret_cast<int32_t*>(base + sizeof(FftPlan));
        plan->bitrev_table = offset_of(plan, bitrev);
        if (L.path == 0)
            cfft_bitrev_pair_table_p0(h, bitrev);
        else if (h >= L.blocked_from)
            cfft_bitrev_block_table_p12(h, 6, bitrev);
        else
            cfft_bitrev_index_table_p12(h, bitrev);
        // The large tier skips the full m + 4 byte reservation, rounded to 32, rather than
        // stopping where the builder did. This keeps the layout matching the size count.
        next = reinterpret_cast<char*>(align32(reinterpret_cast<uintptr_t>(base + sizeof(FftPlan) + roundup32(m + 4))));
        plan->work_bytes = 0;
        if (L.path == 0) {
            next = large_setup_step_p0(plan, h, h, sine, 0, next);
        } else {
            next = large_setup_step_p12(L, plan, h, sine, 0, next);
            if (h >= L.blocked_from && plan->work_bytes < 65536) plan->work_bytes = 65536;
        }
    }
    next = next_boundary<char>(next);
    // The forward split table follows the complex tables, and the inverse table starts at the
    // pointer the forward builder returns.
    plan->split_forward = offset_of(plan, next);
    next = reinterpret_cast<char*>(L.path == 0 ? rfft_fwd_split_table_p0(order, sine, reinterpret_cast<float*>(next))
                                               : rfft_fwd_split_table_p12(order, sine, reinterpret_cast<float*>(next)));
    plan->split_inverse = offset_of(plan, next);
    if (L.path == 0)
        rfft_inv_split_table_p0(order, sine, reinterpret_cast<float*>(next));
    else
        rfft_inv_split_table_p12(order, sine, reinterpret_cast<float*>(next));
    *out = plan;
    return FftOk;
}

namespace {
// Adapts the portable twiddle builder to the layout's function type.
float* twiddle_p0(int log2m, const FftSine& sine, float* dst) { return cfft_twiddle_table_p0(log2m, sine, dst); }
int no_split(int) { return 0; }
// Both common routines branch on L.path == 0 to the portable builders. Members that only the
// vector-path helpers read are therefore never used with this layout.
const FftPathLayout kLayoutP0 = {0, 5, 10, 10, 99, fft_split_order_p0, no_split, twiddle_p0,
                                 fft_zero_bytes_checked_p0, nullptr};
}  // namespace

// The ops table in fft_path0.cpp points at these entries. All checking happens in the common
// routines.
int fft_plan_size_p0(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes) {
    return fft_plan_size_common(kLayoutP0, order, scale_flag, hint, plan_bytes, scratch_bytes, work_bytes);
}

int fft_plan_init_p0(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch) {
    return fft_plan_init_common(kLayoutP0, out, order, scale_flag, hint, memory, scratch);
}
