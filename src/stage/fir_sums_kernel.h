// The pass of fir_sums.h on a vector of any width, included by the file of
// each instruction set (the AVX one inside its target region).
#pragma once

#include <cstring>

namespace fir_sums_kernel {

// `Vectors` accumulators of `Lanes` outputs each: one splat of a tap feeds
// them all, and the independent sums hide the adder's latency. Each lane
// adds its products in the order of t, as the scalar sum does.
// Every lane `x` exactly (a -0 tap stays -0).
template <class V, int Lanes>
inline V splat(float x) {
    V v;
    for (int i = 0; i < Lanes; ++i) v[i] = x;
    return v;
}

template <class V, int Lanes, int Vectors>
inline void run(const float* signal, const float* taps, int c, float* out, int count) {
    constexpr int per_pass = Lanes * Vectors;
    for (int j = 0; j < count; j += per_pass) {
        V sum[Vectors];
        for (int r = 0; r < Vectors; ++r) sum[r] = V{};  // +0, as the scalar sum starts
        const float* x = signal + j;
        for (int t = 0; t <= c; ++t) {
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

}  // namespace fir_sums_kernel
