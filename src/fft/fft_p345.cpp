// Paths 3 to 5: the split, merge and scaling steps, the large tier's
// records and the three paths' operation records. Paths 4 and 5 have the
// same plans and run the same code; path 3 differs only in its large-tier
// tables.
#include "fft/fft_p345.h"

#include <xmmintrin.h>

#include "fft/fft_memory.h"
#include "fft/fft_sse_large.h"

// One single-precision product per float, whatever the alignment: up to 3
// floats until a 16-byte boundary, blocks of eight, then the rest.
void fft_mul_scalar_p345(float factor, float* data, int count) {
    int i = 0;
    if (count >= 11) {
        const auto address = reinterpret_cast<uintptr_t>(data);
        const bool word_aligned = (address & 3u) == 0;
        if (word_aligned)
            for (; ((address + 4u * i) & 15u) != 0; ++i) data[i] = data[i] * factor;
        const int blocks = (count - i) / 8;
        const bool prefetch = blocks * 8 > 0x40000;
        const __m128 f = _mm_set1_ps(factor);
        for (int b = 0; b < blocks; ++b, i += 8) {
            float* p = data + i;
            if (prefetch) _mm_prefetch(reinterpret_cast<const char*>(p + 16), _MM_HINT_NTA);
            if (word_aligned) {
                _mm_store_ps(p, _mm_mul_ps(_mm_load_ps(p), f));
                _mm_store_ps(p + 4, _mm_mul_ps(_mm_load_ps(p + 4), f));
            } else {
                _mm_storeu_ps(p, _mm_mul_ps(_mm_loadu_ps(p), f));
                _mm_storeu_ps(p + 4, _mm_mul_ps(_mm_loadu_ps(p + 4), f));
            }
        }
    }
    for (; i < count; ++i) data[i] = data[i] * factor;
}

int fft_scale_p345(float factor, float* data, int count) {
    if (!data) return FftNullPointer;
    if (count < 1) return FftBadSize;
    if (factor == 1.0f) return FftOk;
    if (factor == 0.0f) return fft_zero_checked_p345(data, count);
    fft_mul_scalar_p345(factor, data, count);
    return FftOk;
}

namespace {

void stages_fwd(float* d, int n, const float* t, void* w, int i) {
    cfft_fwd_stages_p345(d, n, t, static_cast<float*>(w), i);
}
void stages_inv(float* d, int n, const float* t, void* w, int i) {
    cfft_inv_stages_p345(d, n, t, static_cast<float*>(w), i);
}

// Rows of up to 2^17 values go to the stage passes; the bit reversal is
// tiled from half order 19, and out of place at half orders 19 and 20 the
// tiles come straight from the source.
const fft_sse::LargeTier kLargeP3 = {fft_split_order_p3, fft_column_block_p3, 17, 19, 20, {stages_fwd, stages_inv},
                                     cfft_bitrev_inplace_p345, fft_copy_checked_p345, fft_scale_p345,
                                     cfft_bitrev_block_p345};
const fft_sse::LargeTier kLargeP45 = {fft_split_order_p45, fft_column_block_p45, 17, 19, 20, {stages_fwd, stages_inv},
                                      cfft_bitrev_inplace_p345, fft_copy_checked_p345, fft_scale_p345,
                                      cfft_bitrev_block_p345};

// The medium tier followed by the scaling step when the plan scales this
// direction; a factor other than 1 and 0 is applied as the results are
// stored, which gives the same values without a further pass.
template <bool Inv>
void medium(const float* s, float* d, int n, const FftPlan* p, void* w) {
    const float* tw = plan_table<float>(p, p->twiddle_table);
    const int32_t* br = plan_table<int32_t>(p, p->bitrev_table);
    float* work = static_cast<float*>(w);
    const float f = p->scale_factor;
    if (!(Inv ? p->scale_inverse : p->scale_forward) || f == 1.0f) {
        (Inv ? cfft_inv_medium_p345 : cfft_fwd_medium_p345)(s, d, n, tw, br, work);
    } else if (f == 0.0f) {
        (Inv ? cfft_inv_medium_p345 : cfft_fwd_medium_p345)(s, d, n, tw, br, work);
        fft_scale_p345(f, d, 2 * n);
    } else {
        cfft_medium_scaled_p345(Inv, s, d, n, tw, br, work, f);
    }
}
void medium_fwd(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<false>(s, d, n, p, w); }
void medium_inv(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<true>(s, d, n, p, w); }

}  // namespace

void cfft_fwd_large_p3(const FftPlan* p, const float* s, float* d, int h, void* w) {
    fft_sse::large_driver<false>(kLargeP3, p, s, d, h, w);
}
void cfft_inv_large_p3(const FftPlan* p, const float* s, float* d, int h, void* w) {
    fft_sse::large_driver<true>(kLargeP3, p, s, d, h, w);
}
void cfft_fwd_large_p45(const FftPlan* p, const float* s, float* d, int h, void* w) {
    fft_sse::large_driver<false>(kLargeP45, p, s, d, h, w);
}
void cfft_inv_large_p45(const FftPlan* p, const float* s, float* d, int h, void* w) {
    fft_sse::large_driver<true>(kLargeP45, p, s, d, h, w);
}

// Small real kernels to order 4, complex kernels at half orders 4 and 5,
// the medium tier to half order 16, bit reversal and stage passes at 17.
const FftPathOps fft_path3_ops = {
    4, 4, 16, 17, 1,
    medium_fwd, medium_inv,
    cfft_bitrev_copy_p345, cfft_bitrev_inplace_p345,
    stages_fwd, stages_inv,
    cfft_fwd_large_p3, cfft_inv_large_p3,
    rfft_fwd_split_p345, rfft_inv_merge_p345,
    fft_scale_p345,
    fft_plan_size_p3, fft_plan_init_p3,
    fft_small_kernels_p345,
};

const FftPathOps fft_path4_ops = {
    4, 4, 16, 17, 1,
    medium_fwd, medium_inv,
    cfft_bitrev_copy_p345, cfft_bitrev_inplace_p345,
    stages_fwd, stages_inv,
    cfft_fwd_large_p45, cfft_inv_large_p45,
    rfft_fwd_split_p345, rfft_inv_merge_p345,
    fft_scale_p345,
    fft_plan_size_p4, fft_plan_init_p4,
    fft_small_kernels_p345,
};

const FftPathOps fft_path5_ops = {
    4, 4, 16, 17, 1,
    medium_fwd, medium_inv,
    cfft_bitrev_copy_p345, cfft_bitrev_inplace_p345,
    stages_fwd, stages_inv,
    cfft_fwd_large_p45, cfft_inv_large_p45,
    rfft_fwd_split_p345, rfft_inv_merge_p345,
    fft_scale_p345,
    fft_plan_size_p5, fft_plan_init_p5,
    fft_small_kernels_p345,
};
