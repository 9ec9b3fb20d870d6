// The pass of fir_sums.h on a vector of any width, included by the file of
// each instruction set (the AVX one inside its target region).
#pragma once

#include <algorithm>
#include <cstring>

namespace fir_sums_kernel {

// Taps a sweep over the outputs takes: with their stretch of the signal
// they stay in the first-level cache however long the filter is.
inline constexpr int taps_per_sweep = 256;

// Every lane `x` exactly (a -0 tap stays -0), as one broadcast.
template <class V, int Lanes>
inline V splat(float x) {
    const V first = {x};
    if constexpr (Lanes == 4)
        return __builtin_shufflevector(first, first, 0, 0, 0, 0);
    else
        return __builtin_shufflevector(first, first, 0, 0, 0, 0, 0, 0, 0, 0);
}

// `Vectors` accumulators of `Lanes` outputs each: one splat of a tap feeds
// them all, and the independent sums hide the adder's latency. Long filters
// run in sweeps of `taps_per_sweep` taps, each sweep carrying the sums on
// from `out`; every lane still adds its products in the order of t, from
// +0, as the scalar sum does.
template <class V, int Lanes, int Vectors>
inline void run(const float* signal, const float* taps, int c, float* out, int count) {
    constexpr int per_pass = Lanes * Vectors;
    for (int from = 0; from <= c || from == 0; from += taps_per_sweep) {
        const int to = std::min(c, from + taps_per_sweep - 1);
        for (int j = 0; j < count; j += per_pass) {
            V sum[Vectors];
            for (int r = 0; r < Vectors; ++r)
                if (from == 0)
                    sum[r] = V{};
                else
                    std::memcpy(&sum[r], out + j + r * Lanes, sizeof(V));
            const float* x = signal + j;
            for (int t = from; t <= to; ++t) {
                const V tap = splat<V, Lanes>(taps[t]);
                for (int r = 0; r < Vectors; ++r) {
                    V v;
                    std::memcpy(&v, x + t + r * Lanes, sizeof v);
                    sum[r] = sum[r] + v * tap;
                }
            }
            for (int r = 0; r < Vectors; ++r) std::memcpy(out + j + r * Lanes, &sum[r], sizeof(V));
        }
    }
}

}  // namespace fir_sums_kernel
