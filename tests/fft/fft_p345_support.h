// Helper of the tests of paths 3 to 5: the tables of a transform size as
// plans hold them.
#pragma once

#include <cstdint>
#include <vector>

#include "fft/fft_p345.h"

namespace fft_test {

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

}  // namespace fft_test
