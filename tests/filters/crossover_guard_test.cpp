// The spectral guard's bin gains: the eight-bin form against the one-bin
// form, to the bit, on every path, over ranges that start and end between
// groups of eight, with bins above, below and equal to their reference and
// silent bins.
#include "filters/crossover_guard.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/packed_spectrum.h"
#include "support/float_bits.h"

namespace {

// Per bin: processed re, im, reference re, im.
std::vector<float> records(int bins, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> part(-30000.0f, 30000.0f), ratio(0.0f, 2.5f);
    std::vector<float> w(4 * bins);
    for (int j = 0; j < bins; ++j) {
        const float s = j % 11 == 5 ? 1.0f : ratio(rng);  // some bins equal to their reference
        w[4 * j + 2] = part(rng);
        w[4 * j + 3] = part(rng);
        w[4 * j] = w[4 * j + 2] * s;
        w[4 * j + 1] = w[4 * j + 3] * s;
        if (j % 13 == 7) w[4 * j] = w[4 * j + 1] = 0.0f;          // silent processed bin
        if (j % 17 == 3) w[4 * j + 2] = w[4 * j + 3] = 0.0f;      // silent reference
    }
    return w;
}

}  // namespace

TEST(CrossoverGuard, EightBinsMatchOneAtATimeToTheBit) {
    const int bins = 1024;
    std::vector<float> mask(bins);
    for (int j = 0; j < bins; ++j) mask[j] = j < 300 ? 1.0f : j < 400 ? 1.0f - (j - 300) * 0.01f : 0.0f;
    GuardBins factor;
    factor.path = GuardBins::Path::Factor;
    factor.gain_factor = 1.6f;
    factor.peak = 25000.0f;
    factor.low_edge = 104;
    factor.high_edge = 580;
    factor.lift = 0.7f;
    GuardBins factor_down = factor;
    factor_down.gain_factor = 0.8f;
    GuardBins limit;
    limit.lift = 0.3f;
    GuardBins restore;
    restore.path = GuardBins::Path::Restore;
    restore.reduction = 0.9f;
    restore.bin_level = 3000.0f;
    restore.mask_scale = 0.5f;
    restore.bin_mask = mask.data();
    restore.sixth = bins / 6;
    restore.blend_weight = 0.4f;
    restore.boost_ceiling = 2.0f;
    const GuardBins* paths[] = {&factor, &factor_down, &limit, &restore};
    struct Range {
        int from, to;
    } ranges[] = {{0, bins}, {1, 2}, {3, 100}, {5, 13}, {128, 256}};
    for (const GuardBins* g : paths)
        for (const Range& range : ranges) {
            std::vector<float> w = records(bins, 3);
            std::vector<float> expected = w;
            for (int j = range.from; j < range.to; ++j) {
                float* pair = expected.data() + 4 * j;
                const float p = floored_magnitude(pair[0], pair[1], guard_magnitude_floor);
                const float r = floored_magnitude(pair[2], pair[3], guard_magnitude_floor);
                const float t = guard_bin_gain(*g, j, p, r);
                pair[0] *= t;
                pair[1] *= t;
            }
            guard_bin_range(*g, w.data(), range.from, range.to);
            for (int i = 0; i < 4 * bins; ++i)
                ASSERT_EQ(float_bits(w[i]), float_bits(expected[i]))
                    << "path " << static_cast<int>(g->path) << ", bins " << range.from << " to " << range.to
                    << ", float " << i;
        }
}
