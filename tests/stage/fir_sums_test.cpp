#include "stage/fir_sums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The one-output-at-a-time sum the vector forms must match.
void plain_sums(const float* signal, const float* taps, int c, float* out, int count) {
    for (int j = 0; j < count; ++j) {
        float y = 0.0f;
        for (int t = 0; t <= c; ++t) y += signal[j + t] * taps[t];
        out[j] = y;
    }
}

using SumsForm = void (*)(const float*, const float*, int, float*, int);

// Random values with signed zeros, subnormals, huge values and infinities
// sprinkled in (no NaN inputs: two NaNs' payloads may meet in either order).
std::vector<float> awkward_values(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const float specials[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 3.0e38f, -3.0e38f,
                              std::numeric_limits<float>::infinity()};
    std::vector<float> v(n);
    for (float& x : v) x = random() % 97 == 0 ? specials[random() % 7] : uniform(random);
    return v;
}

}  // namespace

// Both vector forms give every output bit for bit as the serial sum, for
// tap counts from none (c = -1) to 4096 and output counts that leave a
// partial last pass.
TEST(FirSums, VectorFormsMatchThePlainSumBitForBit) {
    std::vector<SumsForm> forms = {fir_sums_sse, fir_sums};
    if (fir_sums_avx_runs()) forms.push_back(fir_sums_avx);
    for (int c : {-1, 0, 1, 2, 6, 31, 32, 63, 64, 100, 1000, 4095})
        for (int count : {1, 3, 31, 64, 65, 200, 1024}) {
            const std::vector<float> taps = awkward_values(c + 1, 7u * c + 1u);
            std::vector<float> signal = awkward_values(count + c + fir_sums_pass, 13u * count + 5u);
            std::vector<float> want(count);
            plain_sums(signal.data(), taps.data(), c, want.data(), count);
            for (SumsForm form : forms) {
                std::vector<float> got(count + fir_sums_pass, 1.0f);
                form(signal.data(), taps.data(), c, got.data(), count);
                ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * count), 0) << c << " " << count;
            }
        }
}
