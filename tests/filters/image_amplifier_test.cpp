// The stereo image's amplifiers: the eight-bin form against the one-bin
// form, to the bit (spectrum and both sums), over settings that take every
// branch: the amount's bass fade with and without centred bass, amounts
// above and below 1, a vanishing mid, widening and narrowing, silent bins.
#include "filters/image_amplifier.h"
#include "support/float_bits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Per bin: left re, im, right re, im.
std::vector<float> spectrum(int bins, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> part(-20000.0f, 20000.0f), shade(0.5f, 1.5f);
    std::vector<float> w(4 * bins);
    for (int k = 0; k < bins; ++k) {
        for (int v = 0; v < 4; ++v) w[4 * k + v] = part(rng);
        if (k % 9 == 4) {  // right nearly the negative of left: the mid all but vanishes
            w[4 * k + 2] = -w[4 * k] * (1.0f - 1e-6f);
            w[4 * k + 3] = -w[4 * k + 1];
        }
        if (k % 11 == 6) {  // the same phase, another level
            const float s = shade(rng);
            w[4 * k + 2] = w[4 * k] * s;
            w[4 * k + 3] = w[4 * k + 1] * s;
        }
        if (k % 13 == 1) std::fill(w.begin() + 4 * k, w.begin() + 4 * k + 4, 0.0f);
    }
    return w;
}

}  // namespace

TEST(ImageAmplifier, EightBinsMatchOneAtATimeToTheBit) {
    auto settings = [](bool amplifier, bool width, bool center, float amount, float alpha, float w) {
        ImageAmplifier a;
        a.amplifier = amplifier;
        a.width = width;
        a.center_bass = center;
        if (center) {
            a.lo = 9;
            a.hi = 18;
        }
        a.span = static_cast<float>(a.hi - a.lo) + 0.5f;
        a.phase_amount = amount;
        a.separation_gain = 0.83f;
        a.alpha = alpha;
        a.width_amount = w;
        a.inverse_width = 1.0f / w;
        return a;
    };
    const ImageAmplifier cases[] = {
        settings(true, false, false, 2.0f, 1.0f, 1.0f),   // wider phase, fading in over the bass
        settings(true, false, false, 0.4f, 0.7f, 1.0f),   // narrower
        settings(true, false, true, 1.5f, 0.5f, 1.0f),    // centred bass
        settings(true, true, false, 1.3f, 0.0005f, 1.8f), // no angle: g = 0; widened
        settings(false, true, false, 1.0f, 1.0f, 0.6f),   // width alone, narrowed
        settings(true, true, true, 3.0f, 0.9f, 2.5f),
    };
    const int bins = 1024;
    for (const ImageAmplifier& a : cases)
        for (int count : {bins, 13, 8, 3}) {
            std::vector<float> expected = spectrum(bins, 5);
            std::vector<float> got = expected;
            float separation = 0.0f, levels = 0.0f;
            for (int k = 0; k < count; ++k) amplify_bin(a, k, expected.data() + 4 * k, &separation, &levels);
            float got_separation = 0.0f, got_levels = 0.0f;
            amplify_bins(a, got.data(), count, &got_separation, &got_levels);
            EXPECT_EQ(float_bits(got_separation), float_bits(separation)) << count;
            EXPECT_EQ(float_bits(got_levels), float_bits(levels)) << count;
            for (int i = 0; i < 4 * bins; ++i)
                ASSERT_EQ(float_bits(got[i]), float_bits(expected[i])) << "count " << count << ", float " << i << ", amount "
                                                           << a.phase_amount;
        }
}
