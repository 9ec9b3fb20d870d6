// Path 5's operation record for processors with AVX, and the test that
// chooses it. Everything but the medium tier, the split and the merge is
// path 5's four-lane code.
#include "fft/fft_p5_avx.h"

#include "fft/fft_p345.h"
#include "platform/cpu_features.h"

bool fft_avx_runs() {
    static const bool runs = [] {
        uint64_t mask = 0;
        return fft_cpu_features(&mask) == 1 && (mask & CpuAvx) && (mask & CpuOsSavesYmm);
    }();
    return runs;
}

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
    cfft_fwd_stages_p345(d, n, t, static_cast<float*>(w), i);
}
void stages_inv(float* d, int n, const float* t, void* w, int i) {
    cfft_inv_stages_p345(d, n, t, static_cast<float*>(w), i);
}

}  // namespace

// The tiers of path 5 (fft_path5_ops), written out so that the record is
// initialised before any code runs.
const FftPathOps fft_path5_avx_ops = {
    4, 4, 16, 17, 1,
    medium_fwd, medium_inv,
    cfft_bitrev_copy_p345, cfft_bitrev_inplace_p345,
    stages_fwd, stages_inv,
    cfft_fwd_large_p45, cfft_inv_large_p45,
    rfft_fwd_split_p5_avx, rfft_inv_merge_p5_avx,
    fft_scale_p345,
    fft_plan_size_p5, fft_plan_init_p5,
    fft_small_kernels_p345,
};
