// Reconstruction of one lane: the acceptance test, the density of
// unreliable samples, and whole frames restored with their limits.
#include "clipper/declipper_reconstruction.h"
#include "clipper/declipper_threshold_avx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "declipper_rig.h"
#include "filters/filter_fixture.h"

using namespace declipper_test;

namespace {

constexpr int n = 4096;

// One lane restoring one windowed frame, as the container calls it.
struct LaneFrame {
    Rig rig;
    DeclipperLane& lane = *rig.container->lanes[0];
    std::vector<float> src = std::vector<float>(DeclipperLane::row_floats, 0.0f);
    std::vector<float> out = std::vector<float>(DeclipperLane::row_floats, 0.0f);
    std::vector<float> keep = std::vector<float>(DeclipperLane::row_floats, 0.0f);
    std::vector<float> scratch = std::vector<float>(DeclipperLane::row_floats, 0.0f);
    float gain_cap = 0.0f;

    LaneFrame() {
        lane.set_order(12);
        lane.sample_rate = 44100.0f;
        lane.window_pairs = rig.windows.analysis_window;
        lane.inverse_pairs = rig.windows.hp_pre_window;
        lane.soft_inverse_pairs = rig.windows.soft_inverse_pairs;
    }
    float window(int i) const { return rig.windows.analysis_frames[i]; }
    // The frame x with the analysis window, unreliable where `unreliable`.
    void load(const std::vector<float>& x, const std::vector<bool>& unreliable) {
        for (int i = 0; i < n; ++i) {
            src[i] = x[i] * window(i);
            lane.reliable[i] = unreliable[i] ? 0 : 1;
        }
    }
    uint8_t restore(int iterations = 36) {
        return lane.reconstruct(src.data(), src.data(), out.data(), iterations, &gain_cap, src.data(), keep.data(),
                                scratch.data(), n / 2, n / 2);
    }
};

std::vector<bool> beyond(const std::vector<float>& x, float level) {
    std::vector<bool> u(x.size());
    for (size_t i = 0; i < x.size(); ++i) u[i] = std::fabs(x[i]) >= level;
    return u;
}

}  // namespace

TEST(DeclipperAcceptance, AsksForGrowthOrTextureAndEnoughTexture) {
    struct Case {
        const char* name;
        std::vector<int> unreliable;  // indices
        std::vector<float> src, out;  // at those indices
        float required, strength, texture;
        bool expected;
    };
    const Case cases[] = {
        {"nothing restored", {}, {}, {}, 1.0f, 1.0f, 1.0f, false},
        {"nothing asked", {}, {}, {}, 0.0f, 0.0f, 1.0f, true},
        {"peaks grew along a run", {10, 11, 12}, {9000, 9000, 9000}, {9500, 12000, 9600}, 1.0f, 1.0f, 1.0f, true},
        {"grew, but the run stayed flat", {10, 11, 12}, {9000, 9000, 9000}, {9900, 9900, 9900}, 1.0f, 1.0f, 1.0f,
         false},
        {"changed less than asked", {10}, {9000}, {9000.25f}, 1.0f, 1.0f, 0.0f, false},
        // A clipped value of exactly 0 has no relative growth; it must not
        // decide the test on its own.
        {"zero clipped value", {10, 20}, {0.0f, 10000.0f}, {5.0f, 10001.0f}, 1.0f, 1.0f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> reliable(n, 1);
        std::vector<float> src(n, 100.0f), out(n, 100.0f);
        for (size_t k = 0; k < c.unreliable.size(); ++k) {
            reliable[c.unreliable[k]] = 0;
            src[c.unreliable[k]] = c.src[k];
            out[c.unreliable[k]] = c.out[k];
        }
        EXPECT_EQ(restoration_accepted(reliable.data(), src.data(), out.data(), n, c.required, c.strength, c.texture),
                  c.expected);
    }
}

TEST(DeclipperAcceptance, DensestGapsCountTheWorst256Samples) {
    std::vector<uint8_t> reliable(n, 1);
    EXPECT_EQ(count_densest_gaps(reliable.data(), n), 0);
    std::fill(reliable.begin() + 1000, reliable.begin() + 1214, 0);  // 214 in a row
    EXPECT_EQ(count_densest_gaps(reliable.data(), n), 214);
    std::fill(reliable.begin() + 1300, reliable.begin() + 1330, 0);  // 30 more, within 256 of 86 of them
    EXPECT_EQ(count_densest_gaps(reliable.data(), n), 214);
    EXPECT_EQ(count_densest_gaps(reliable.data(), 256), 0) << "frames of 256 or fewer samples";
}

TEST(DeclipperReconstruction, RestoresAClippedSineAboveItsClipLevel) {
    LaneFrame f;
    const std::vector<float> x = sine(n, 441.3, 20000.0);
    const float level = 10000.0f;
    f.load(hard_clip(x, level), beyond(hard_clip(x, level), level));
    EXPECT_EQ(f.restore(), 1);
    double error = 0.0, clipped_error = 0.0;
    float restored_peak = 0.0f;
    for (int i = n / 4; i < 3 * n / 4; ++i) {
        const float w = f.window(i);
        error += std::pow(f.out[i] / w - x[i], 2);
        clipped_error += std::pow(f.src[i] / w - x[i], 2);
        restored_peak = std::max(restored_peak, std::fabs(f.out[i] / w));
    }
    EXPECT_GT(restored_peak, 1.8f * level);
    EXPECT_LT(10 * std::log10(error / clipped_error), -20.0);
    EXPECT_NEAR(f.lane.densest_gap_count, 256 * 2 / 3, 6);  // |sin| >= 1/2 two thirds of the time
    EXPECT_GT(f.gain_cap, 1.0f);
}

TEST(DeclipperReconstruction, RestoredPeaksStayWithinTheirBound) {
    // Clipped at a fifth of its peak, the sine would come back at 5 times
    // the clip level; the rounds keep every restored sample within "DcMaxPk"
    // times full scale times the window (before the spectral limits, in
    // `keep`).
    LaneFrame f;
    f.lane.settings.DcMaxPk = 1.0f;
    const std::vector<float> x = sine(n, 441.3, 100000.0);
    const std::vector<float> clipped = hard_clip(x, 20000.0f);
    f.load(clipped, beyond(clipped, 20000.0f));
    f.restore();
    float largest = 0.0f;
    for (int i = 0; i < n; ++i) {
        ASSERT_LE(std::fabs(f.keep[i]), 32768.0f * f.window(i) * 1.0001f) << i;
        largest = std::max(largest, std::fabs(f.keep[i]) / f.window(i));
    }
    EXPECT_GT(largest, 32000.0f) << "the bound is reached";
}

TEST(DeclipperReconstruction, ForcedHigherNeverRestoresBelowTheClippedValue) {
    LaneFrame f;
    f.lane.settings.DcForHi = 1;
    // Noise on top of the clipped runs pulls some estimates towards zero.
    std::vector<float> x = sine(n, 441.3, 20000.0);
    const std::vector<float> jitter = noise(n, 3000.0f, 7);
    for (int i = 0; i < n; ++i) x[i] += jitter[i];
    const std::vector<float> clipped = hard_clip(x, 12000.0f);
    f.load(clipped, beyond(clipped, 11000.0f));
    f.restore();
    for (int i = 16; i < n - 16; ++i) {
        if (f.lane.reliable[i]) continue;
        if (f.src[i] > 0.0f)
            ASSERT_GE(f.keep[i], f.src[i]) << i;
        else
            ASSERT_LE(f.keep[i], f.src[i]) << i;
    }
}

TEST(DeclipperReconstruction, AnalogInputWidensEachGapByItsNeighbours) {
    LaneFrame f;
    f.lane.settings.DcAnalog = 1;
    std::vector<bool> unreliable(n, false);
    unreliable[2000] = true;
    unreliable[3000] = unreliable[3001] = true;
    f.load(sine(n, 441.3, 20000.0), unreliable);
    f.restore();
    int count = 0;
    for (int i = 0; i < n; ++i) count += f.lane.reliable[i] ? 0 : 1;
    EXPECT_EQ(count, 3 + 4);
    EXPECT_EQ(f.lane.reliable[1999] + f.lane.reliable[2000] + f.lane.reliable[2001], 0);
}

TEST(DeclipperReconstruction, DenseGapsSkipTheSecondShortFrameLimit) {
    // More than 213 of 256 samples unreliable: the output is the restoration
    // after the first short-frame limit; at 213 the second limit still acts.
    for (int gap : {214, 213}) {
        SCOPED_TRACE(gap);
        LaneFrame f;
        std::vector<float> x = sine(n, 441.3, 20000.0);
        const std::vector<float> jitter = noise(n, 2000.0f, 3);
        for (int i = 0; i < n; ++i) x[i] += jitter[i];
        std::vector<bool> unreliable(n, false);
        std::fill(unreliable.begin() + 1500, unreliable.begin() + 1500 + gap, true);
        f.load(x, unreliable);
        f.restore(8);
        EXPECT_EQ(f.lane.densest_gap_count, gap);
        int differing = 0;
        for (int i = 0; i < n; ++i) differing += f.out[i] != f.lane.limited_output[i];
        if (gap == 214)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 0);
    }
}

TEST(DeclipperReconstruction, AFrameWithoutGapsIsNotWorthUsing) {
    LaneFrame f;
    f.load(sine(n, 441.3, 20000.0), std::vector<bool>(n, false));
    EXPECT_EQ(f.restore(), 0);
    // Every round copies the input; only the spectral limits touch it.
    for (int i = 0; i < n; ++i) ASSERT_NEAR(f.out[i], f.src[i], 1.0f) << i;
    f.lane.settings.DcIncStr = 0.0f;
    EXPECT_EQ(f.restore(), 1) << "asking nothing takes the restoration";
}

TEST(DeclipperReconstruction, SoftThresholdMatchesTheScalarForm) {
    // Bins of every kind (zero, subnormal, overflowing, infinite, NaN) under
    // thresholds that leave, shrink and remove them, for counts of every
    // remainder by four and by eight (the lane's count is N/2 + 1).
    const float specials[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 3e19f, -3e19f, 1e38f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1.0f, -1.0f};
    for (int count : {1, 3, 4, 5, 8, 9, 15, 16, 17, 257, 2049}) {
        for (float theta : {0.0f, 500.0f, 1e30f}) {
            for (float gain_limit : {1.0f, 1.7f, 1e-3f}) {
                SCOPED_TRACE(testing::Message() << count << " bins, theta " << theta << ", limit " << gain_limit);
                std::vector<float> bins = noise(2 * count, 20000.0f, static_cast<unsigned>(count));
                for (int i = 0; i < 2 * count; i += 3) bins[i] = specials[(i / 3) % std::size(specials)];
                std::vector<float> plain = bins;
                const float restore_largest = 1.25f;
                for (int k = 0; k < count; ++k) {
                    float* bin = plain.data() + 2 * k;
                    const float m = std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]) + 1e-10f;
                    const float g = std::min(std::max(m - theta, 1e-10f) / m * restore_largest, gain_limit);
                    bin[0] = g * bin[0];
                    bin[1] = g * bin[1];
                }
                auto same_as_plain = [&](void (*form)(float*, int, float, float, float)) {
                    std::vector<float> v = bins;
                    form(v.data(), count, theta, restore_largest, gain_limit);
                    return std::memcmp(v.data(), plain.data(), sizeof(float) * v.size()) == 0;
                };
                EXPECT_TRUE(same_as_plain(soft_threshold_bins)) << "the chosen form";
                EXPECT_TRUE(same_as_plain(soft_threshold_bins_4)) << "four lanes";
                if (declipper_avx_runs()) {
                    EXPECT_TRUE(same_as_plain(soft_threshold_bins_8)) << "eight lanes";
                }
            }
        }
    }
}
