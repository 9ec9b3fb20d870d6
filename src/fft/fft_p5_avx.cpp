// Path 5's operation record for processors with AVX, and the test that
// chooses it. Everything but the medium tier's transforms and stage passes
// (also the rows of the large tier), the split and the merge is path 5's
// four-lane code.
#include "fft/fft_p5_avx.h"

#include "fft/fft_memory.h"
#include "fft/fft_p345.h"
#include "fft/fft_sse_large.h"
#include "platform/cpu_features.h"

bool fft_avx_runs() { return avx_usable(); }

namespace {

// The medium tier followed by the scaling step when the plan scales this
// direction, as on four lanes: a factor other than 1 and 0 is applied as
// the results are stored.
template <bool Inv>
void medium(const float* s, float* d, int n, const FftPlan* p, void* w) {
    const float* tw = plan_table<float>(p, p->twiddle_table);
    const int32_t* br = plan_table<int32_t>(p, p->bitrev_table);
    float* work = static_cast<float*>(w);
    const float f = p->scale_factor;
    if (!(Inv ? p->scale_inverse : p->scale_forward) || f == 1.0f) {
        cfft_medium_p5_avx(Inv, s, d, n, tw, br, work, nullptr);
    } else if (f == 0.0f) {
        cfft_medium_p5_avx(Inv, s, d, n, tw, br, work, nullptr);
        fft_scale_p345(f, d, 2 * n);
    } else {
        cfft_medium_p5_avx(Inv, s, d, n, tw, br, work, &f);
    }
}
void medium_fwd(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<false>(s, d, n, p, w); }
void medium_inv(const float* s, float* d, int n, const FftPlan* p, void* w) { medium<true>(s, d, n, p, w); }

void stages_fwd(float* d, int n, const float* t, void* w, int i) {
    cfft_stages_p5_avx(false, d, n, t, static_cast<float*>(w), i);
}
void stages_inv(float* d, int n, const float* t, void* w, int i) {
    cfft_stages_p5_avx(true, d, n, t, static_cast<float*>(w), i);
}

// The large tier of paths 4 and 5 (fft_p345.cpp) with the eight-lane
// stage passes for its rows.
const fft_sse::LargeTier kLarge = {fft_split_order_p45, fft_column_block_p45, 17, 19, 20, {stages_fwd, stages_inv},
                                   cfft_bitrev_inplace_p345, fft_copy_checked_p345, fft_scale_p345,
                                   cfft_bitrev_block_p345};
void large_fwd(const FftPlan* p, const float* s, float* d, int h, void* w) {
    fft_sse::large_driver<false>(kLarge, p, s, d, h, w);
}
void large_inv(const FftPlan* p, const float* s, float* d, int h, void* w) {
    fft_sse::large_driver<true>(kLarge, p, s, d, h, w);
}

}  // namespace

// The tiers of path 5 (fft_path5_ops), written out so that the record is
// initialised before any code runs.
const FftPathOps fft_path5_avx_ops = {
    4, 4, 16, 17, 1,
    medium_fwd, medium_inv,
    cfft_bitrev_copy_p345, cfft_bitrev_inplace_p345,
    stages_fwd, stages_inv,
    large_fwd, large_inv,
    rfft_fwd_split_p5_avx, rfft_inv_merge_p5_avx,
    fft_scale_p345,
    fft_plan_size_p5, fft_plan_init_p5,
    fft_small_kernels_p345,
};
