// The AVX form of fir_sums: the same pass on eight lanes. Called only after
// fir_sums_avx_runs(); AVX has no fused multiply-add and nothing here
// enables one, so each lane rounds as the scalar sum does.
#include "stage/fir_sums.h"

#include <algorithm>
#include <cstring>

#include "platform/instruction_set_region.h"

AURIVOX_TARGET_AVX_BEGIN

#include "stage/fir_sums_kernel.h"

namespace {

using Float8 = float __attribute__((vector_size(32)));

// Eight eight-lane sums: 64 outputs a pass.
constexpr int avx_vectors = fir_sums_pass / 8;

}  // namespace

void fir_sums_avx(const float* signal, const float* taps, int c, float* out, int count) {
    fir_sums_kernel::run<Float8, 8, avx_vectors>(signal, taps, c, out, count);
}

AURIVOX_TARGET_END
