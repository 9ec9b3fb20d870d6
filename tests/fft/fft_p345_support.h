// Helpers of the tests of paths 3 to 5: buffers at chosen offsets from
// alignment, the tables of a transform size as plans hold them, and bit
// comparisons.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fft/fft_p345.h"

namespace fft_test {

// A float buffer whose data start `offset` bytes past a 32-byte boundary.
struct Buffer {
    std::vector<float> store;
    float* p;
    Buffer(size_t floats, int offset) : store(floats + 16) {
        const auto base = (reinterpret_cast<uintptr_t>(store.data()) + 31) & ~uintptr_t(31);
        p = reinterpret_cast<float*>(base + offset);
    }
};

// The bit-reversal index table and the stage twiddle table of 2^h points.
struct Tables {
    std::vector<float> sine, twiddle_store;
    std::vector<int32_t> index;
    float* twiddles;
    explicit Tables(int h)
        : sine((size_t(1) << h) + 64), twiddle_store((size_t(2) << h) + 16), index((size_t(1) << h) + 16) {
        float* sine_table = next_boundary<float>(sine.data());
        if (h + 1 > 10) fft_sine_table(h + 1, sine_table);
        twiddles = next_boundary<float>(twiddle_store.data());
        cfft_twiddle_table_p45(h, fft_sine_for(h + 1, sine_table), twiddles);
        cfft_bitrev_index_table_p345(h, index.data());
    }
};

inline bool same_bits(const float* a, const float* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// Distinct values, for permutation tests.
inline std::vector<float> numbered(size_t floats) {
    std::vector<float> v(floats);
    for (size_t i = 0; i < floats; ++i) v[i] = float(i);
    return v;
}

}  // namespace fft_test
