/*
 * Picks the AVX or the four-lane kernel on each call; both keep every output's scalar summation
 * order, so the results match whichever one runs.
 */
#include "stage/fir_sums.h"

#include "platform/cpu_features.h"
#include "stage/fir_sums_kernel.h"

namespace {

using Float4 = float __attribute__((vector_size(16)));

// Eight four-lane sums: 32 outputs a pass, ten of the sixteen registers.
constexpr int sse_vectors = fir_sums_pass / 4 / 2;

}  // namespace

void fir_sums_sse(const float* signal, const float* taps, int c, float* out, int count) {
    fir_sums_kernel::run<Float4, 4, sse_vectors>(signal, taps, c, out, count);
}

// Asked on every fir_sums call; nothing is cached here.
bool fir_sums_avx_runs() { return avx_usable(); }

void fir_sums(const float* signal, const float* taps, int c, float* out, int count) {
    if (fir_sums_avx_runs())
        fir_sums_avx(signal, taps, c, out, count);
    else
        fir_sums_sse(signal, taps, c, out, count);
}
