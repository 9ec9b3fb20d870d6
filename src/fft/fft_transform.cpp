// The nine entry operations: each forwards to the body of the selected path.
// The transform bodies are one algorithm for every path; a path supplies its
// tier boundaries and routines through its FftPathOps.
#include <cstdlib>
#include <cstring>

#include "fft/fft_kernels.h"
#include "fft/fft_p5_avx.h"
#include "fft/fft_plan.h"

namespace {

// Checks run in this order so that tag is read only from a non-null plan. Callers return any
// nonzero status at once.
int check(const FftPlan* plan, const void* src, const void* dst) {
    if (!plan) return FftNullPointer;
    if (plan->tag != kFftPlanTag) return FftNotPlan;
    if (!src || !dst) return FftNullPointer;
    return FftOk;
}

// The work area: the caller's rounded up to 32 bytes, else a private one.
struct WorkArea {
    // ptr is the area the kernels use. owned is set only when the area was allocated here, so the
    // destructor frees nothing that belongs to the caller.
    void* ptr = nullptr;
    void* owned = nullptr;
    // Returns false only when a private allocation fails. Rounding the caller's pointer up can
    // skip up to 31 bytes, which is why fft_work_size asks for 32 extra. When no work area is
    // needed, ptr stays null.
    bool acquire(const FftPlan* plan, void* work) {
        if (plan->work_bytes <= 0) return true;
        if (work) {
            ptr = reinterpret_cast<void*>(align32(reinterpret_cast<uintptr_t>(work)));
            return true;
        }
        owned = ptr = fft_aligned_alloc(plan->work_bytes);
        return ptr != nullptr;
    }
    ~WorkArea() { fft_aligned_free(owned); }
};

// The real kernels and the split leave X(N/2) packed in dst[1]; the output
// holds it after the last bin, with both imaginary slots zero.
void unpack_nyquist(float* dst, int n_real) {
    // The output is n_real + 2 floats long. For example, with n_real = 8, dst[8] takes X(N/2), and
    // dst[9] and dst[1] become 0. With one point there is no packed Nyquist value, and only dst[1]
    // is cleared.
    if (n_real > 1) {
        dst[n_real] = dst[1];
        dst[n_real + 1] = 0.0f;
    }
    dst[1] = 0.0f;
}

// Larger orders run the N real points as n = N/2 complex points: a complex transform chosen by
// tier, then an optional scale, then the split into the real spectrum. The small tiers and the
// large tier are left with scale_pass false, so no separate scale pass runs after them.
int forward_body(const FftPathOps& ops, const float* src, float* dst, const FftPlan* plan, void* work) {
    if (int s = check(plan, src, dst)) return s;
    const int order = plan->order;
    const int n_real = 1 << order;
    const FftKernelGroup& kernels = ops.small_kernels(0);
    if (order <= ops.small_real_max) {
        if (plan->scale_forward)
            kernels.real_scaled[order](src, dst, plan->scale_factor);
        else
            kernels.real[order](src, dst);
        unpack_nyquist(dst, n_real);
        return FftOk;
    }
    WorkArea area;
    if (!area.acquire(plan, work)) return FftNoMemory;
    const int h = order - 1, n = 1 << h;
    bool scale_pass = false;
    if (h <= 5) {
        if (plan->scale_forward)
            kernels.complex_scaled[h](src, dst, plan->scale_factor);
        else
            kernels.complex[h](src, dst);
    } else if (h <= ops.medium_h_max) {
        ops.medium_fwd(src, dst, n, plan, area.ptr);
        scale_pass = !ops.medium_scales;
    } else if (h == ops.stages_h) {
        // An out-of-place call permutes into dst while copying, so the stages can then run in
        // place in dst.
        const int32_t* table = plan_table<int32_t>(plan, plan->bitrev_table);
        if (src == dst)
            ops.bitrev_inplace(dst, n, table);
        else
            ops.bitrev_copy(src, dst, n, table);
        ops.stages_fwd(dst, n, plan_table<float>(plan, plan->twiddle_table), area.ptr, 1);
        scale_pass = true;
    } else {
        ops.large_fwd(plan, src, dst, h, area.ptr);
    }
    if (scale_pass && plan->scale_forward) ops.scale(plan->scale_factor, dst, n_real);
    // Complex bin 0 holds the even-sample sum in its real part and the odd-sample sum in its
    // imaginary part; their sum and difference are X(0) and X(N/2).
    const float a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    ops.split(dst, n, plan_table<float>(plan, plan->split_forward));
    unpack_nyquist(dst, n_real);
    return FftOk;
}

// Runs the forward order backwards: first the merge into half-length complex data, then the
// complex inverse, then the scale.
int inverse_body(const FftPathOps& ops, const float* src, float* dst, const FftPlan* plan, void* work) {
    if (int s = check(plan, src, dst)) return s;
    const int order = plan->order;
    const int n_real = 1 << order;
    const FftKernelGroup& kernels = ops.small_kernels(1);
    if (order <= ops.small_real_max) {
        // The Nyquist value is moved into slot 1, where the real kernels expect it. For one point
        // only dst[0] is set.
        const float nyquist = n_real > 1 ? src[n_real] : 0.0f;
        dst[0] = src[0];
        if (n_real > 1) {
            dst[1] = nyquist;
            if (src != dst) std::memcpy(dst + 2, src + 2, sizeof(float) * (n_real - 2));
        }
        if (plan->scale_inverse)
            kernels.real_scaled[order](dst, dst, plan->scale_factor);
        else
            kernels.real[order](dst, dst);
        return FftOk;
    }
    WorkArea area;
    if (!area.acquire(plan, work)) return FftNoMemory;
    const int h = order - 1, n = 1 << h;
    // Both values are read before dst[0] and dst[1] are written, because those slots alias src
    // when the call is in place.
    const float x0 = src[0], xn = src[n_real];
    dst[0] = x0 + xn;
    dst[1] = x0 - xn;
    ops.merge(src, dst, n, plan_table<float>(plan, plan->split_inverse));
    bool scale_pass = false;
    if (h <= 5) {
        if (plan->scale_inverse)
            kernels.complex_scaled[h](dst, dst, plan->scale_factor);
        else
            kernels.complex[h](dst, dst);
    } else if (h <= ops.medium_h_max) {
        ops.medium_inv(dst, dst, n, plan, area.ptr);
        scale_pass = !ops.medium_scales;
    } else if (h == ops.stages_h) {
        // After the merge the data already sits in dst, so the permutation is always in place.
        ops.bitrev_inplace(dst, n, plan_table<int32_t>(plan, plan->bitrev_table));
        ops.stages_inv(dst, n, plan_table<float>(plan, plan->twiddle_table), area.ptr, 1);
        scale_pass = true;
    } else {
        ops.large_inv(plan, dst, dst, h, area.ptr);
    }
    if (scale_pass && plan->scale_inverse) ops.scale(plan->scale_factor, dst, n_real);
    return FftOk;
}

// The path is looked up again on every call, so a plan and the transform that uses it go through
// whatever fft_cpu_path returns at that moment.
const FftPathOps& current_ops() { return *fft_path_ops(fft_cpu_path()); }

// Path 5's record: the eight-lane one where AVX runs, chosen once.
const FftPathOps* path5_ops() {
    // A static local is initialized on the first call only, so fft_avx_runs is consulted once.
    static const FftPathOps* const ops = fft_avx_runs() ? &fft_path5_avx_ops : &fft_path5_ops;
    return ops;
}

}  // namespace

// Any value outside 1..5 selects path 0.
const FftPathOps* fft_path_ops(int path) {
    switch (path) {
        case 1: return &fft_path1_ops;
        case 2: return &fft_path2_ops;
        case 3: return &fft_path3_ops;
        case 4: return &fft_path4_ops;
        case 5: return path5_ops();
        default: return &fft_path0_ops;
    }
}

int fft_forward_real(const float* src, float* dst, const FftPlan* plan, void* work) {
    return forward_body(current_ops(), src, dst, plan, work);
}

int fft_inverse_real(const float* src, float* dst, const FftPlan* plan, void* work) {
    return inverse_body(current_ops(), src, dst, plan, work);
}

// The buffer must hold n_real + 2 floats, because the forward output extends past the input.
int fft_forward_real_inplace(float* buf, const FftPlan* plan, void* work) {
    return fft_forward_real(buf, buf, plan, work);
}

int fft_inverse_real_inplace(float* buf, const FftPlan* plan, void* work) {
    return fft_inverse_real(buf, buf, plan, work);
}

// The original block address is kept in the 8 bytes below the returned one.
void* fft_aligned_alloc(int bytes) {
    if (bytes <= 0) return nullptr;
    void* block = std::malloc(static_cast<size_t>(bytes) + 40);
    if (!block) return nullptr;
    const uintptr_t result = align32(reinterpret_cast<uintptr_t>(block) + sizeof(void*));
    std::memcpy(reinterpret_cast<void*>(result - sizeof(void*)), &block, sizeof(void*));
    return reinterpret_cast<void*>(result);
}

// Valid only for pointers returned by fft_aligned_alloc, since it reads the block address from the
// 8 bytes below p.
void fft_aligned_free(void* p) {
    if (!p) return;
    void* block;
    std::memcpy(&block, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
    std::free(block);
}

// The tag is cleared even for plans not freed here, so a later call with the same pointer returns
// FftNotPlan. Only blocks marked owned by fft_plan_create are released.
int fft_plan_free(FftPlan* plan) {
    if (!plan) return FftNullPointer;
    if (plan->tag != kFftPlanTag) return FftNotPlan;
    plan->tag = 0;
    if (plan->owned == 1) fft_aligned_free(plan);
    return FftOk;
}

// The scratch area is freed as soon as plan_init returns, so it serves only while the plan is
// built. On any failure, everything allocated is freed and *out is left unchanged.
int fft_plan_create(FftPlan** out, int order, int scale_flag, int hint) {
    if (!out) return FftNullPointer;
    const FftPathOps& ops = current_ops();
    int plan_bytes = 0, scratch_bytes = 0, work_bytes = 0;
    if (int s = ops.plan_size(order, scale_flag, hint, &plan_bytes, &scratch_bytes, &work_bytes)) return s;
    void* block = fft_aligned_alloc(plan_bytes);
    if (!block) return FftNoMemory;
    void* scratch = nullptr;
    if (scratch_bytes > 0) {
        scratch = fft_aligned_alloc(scratch_bytes);
        if (!scratch) {
            fft_aligned_free(block);
            return FftNoMemory;
        }
    }
    FftPlan* plan = nullptr;
    const int s = ops.plan_init(&plan, order, scale_flag, hint, block, scratch);
    fft_aligned_free(scratch);
    if (s) {
        fft_aligned_free(block);
        return s;
    }
    plan->owned = 1;
    *out = plan;
    return FftOk;
}

int fft_work_size(const FftPlan* plan, int* out_bytes) {
    if (!out_bytes) return FftNullPointer;
    if (!plan) return FftNullPointer;
    if (plan->tag != kFftPlanTag) return FftNotPlan;
    *out_bytes = plan->work_bytes > 0 ? plan->work_bytes + 32 : 0;
    return FftOk;
}
