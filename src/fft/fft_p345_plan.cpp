// Plan set-up of paths 3 to 5: one routine for the three paths, each with
// its own large-tier recursion tables. Stage tables serve half orders up to
// 17 (orders up to 18); the large tier starts at half order 18, with rows of
// at most 2^17 values and 64x64-tile bit reversal from half order 19.
#include "fft/fft_memory.h"
#include "fft/fft_p345.h"
#include "fft/fft_plan_build.h"

namespace {

// By half order h = 7 .. 30: log2 of the rows of a large-tier level (0: no
// split) and log2 of the values one column block gathers. Plans up to half
// order 20 are therefore the same on the three paths; from 21 the column
// blocks differ, from 23 the recursion itself.
constexpr int kSplitOrderP3[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 4, 4, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr int kColumnBlockP3[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 10, 10, 13, 15, 15, 15, 15, 15, 15, 15, 15, 15};
constexpr int kSplitOrderP45[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 5, 8, 7, 8, 8, 8, 8, 8, 8, 8};
constexpr int kColumnBlockP45[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 12, 14, 14, 14, 14, 14, 14, 14, 14, 14};

int at(const int (&table)[24], int h) { return h < 7 || h > 30 ? 0 : table[h - 7]; }

// The table reserves 8 x 2^h bytes whatever it holds (2 x 2^h - 8 floats).
float* twiddle_table(int h, const FftSine& sine, float* dst) {
    cfft_twiddle_table_p2(h, sine, dst);
    return next_boundary<float>(dst + 2 * (int64_t(1) << h));
}

// A level's twiddle-multiply table reserves 8 x 2^n bytes; the next table
// starts right after the reservation.
float* twiddle_multiply(int n, int a, int k, const FftSine& sine, float* dst) {
    fft_twiddle_multiply_p12(n, a, k, sine, dst);
    return dst + 2 * (int64_t(1) << n);
}

const FftPathLayout kLayoutP3 = {3, 4, 17, 17, 19, fft_split_order_p3, fft_column_block_p3, cfft_twiddle_table_p3,
                                 fft_zero_bytes_checked_p345, twiddle_multiply};
const FftPathLayout kLayoutP4 = {4, 4, 17, 17, 19, fft_split_order_p45, fft_column_block_p45, cfft_twiddle_table_p45,
                                 fft_zero_bytes_checked_p345, twiddle_multiply};
const FftPathLayout kLayoutP5 = {5, 4, 17, 17, 19, fft_split_order_p45, fft_column_block_p45, cfft_twiddle_table_p45,
                                 fft_zero_bytes_checked_p345, twiddle_multiply};

}  // namespace

int fft_split_order_p3(int h) { return at(kSplitOrderP3, h); }
int fft_column_block_p3(int h) { return at(kColumnBlockP3, h); }
int fft_split_order_p45(int h) { return at(kSplitOrderP45, h); }
int fft_column_block_p45(int h) { return at(kColumnBlockP45, h); }

float* cfft_twiddle_table_p3(int h, const FftSine& sine, float* dst) { return twiddle_table(h, sine, dst); }
float* cfft_twiddle_table_p45(int h, const FftSine& sine, float* dst) { return twiddle_table(h, sine, dst); }

int32_t* cfft_bitrev_index_table_p345(int h, int32_t* dst) {
    if (h < 2) return dst;
    return cfft_bitrev_index_table_p12(h, dst);
}

int32_t* cfft_bitrev_pair_table_p345(int bits, int32_t* dst) {
    if (bits < 2) return dst;
    return cfft_bitrev_pair_table_p0(bits, dst);
}

int32_t* cfft_bitrev_block_table_p345(int h, int block_order, int32_t* dst) {
    return cfft_bitrev_block_table_p12(h, block_order, dst);
}

int fft_plan_size_p3(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes) {
    return fft_plan_size_common(kLayoutP3, order, scale_flag, hint, plan_bytes, scratch_bytes, work_bytes);
}
int fft_plan_size_p4(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes) {
    return fft_plan_size_common(kLayoutP4, order, scale_flag, hint, plan_bytes, scratch_bytes, work_bytes);
}
int fft_plan_size_p5(int order, int scale_flag, int hint, int* plan_bytes, int* scratch_bytes, int* work_bytes) {
    return fft_plan_size_common(kLayoutP5, order, scale_flag, hint, plan_bytes, scratch_bytes, work_bytes);
}

int fft_plan_init_p3(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch) {
    return fft_plan_init_common(kLayoutP3, out, order, scale_flag, hint, memory, scratch);
}
int fft_plan_init_p4(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch) {
    return fft_plan_init_common(kLayoutP4, out, order, scale_flag, hint, memory, scratch);
}
int fft_plan_init_p5(FftPlan** out, int order, int scale_flag, int hint, void* memory, void* scratch) {
    return fft_plan_init_common(kLayoutP5, out, order, scale_flag, hint, memory, scratch);
}
