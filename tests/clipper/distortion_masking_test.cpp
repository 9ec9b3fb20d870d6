// Distortion masking: the clip level of the low band from the loudness of
// the mids and highs, the deep bass's symmetry and the delayed clipping.
#include "clipper/distortion_masking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lane_rig.h"

namespace {

// One channel of `frames` of signal f(t) (t in samples from `start`).
template <class F>
std::vector<float> signal(long frames, F f) {
    std::vector<float> x(2 * frames);
    for (long t = 0; t < frames; ++t) x[2 * t] = x[2 * t + 1] = static_cast<float>(f(static_cast<double>(t)));
    return x;
}

double sine(double hz, double t) { return std::sin(2 * M_PI * hz * t / 44100.0); }

// Runs the masking pass on the block of `x` from frame `start`.
void mask_block(LaneRig& rig, const std::vector<float>& x, long start) {
    std::vector<float> block = rig.windowed_block(x, start);
    forward_fft(block.data(), rig.order, rig.lane->fft_work);
    rig.lane->masking.process(block.data(), 0, rig.order, rig.lane->fft_work);
}

}  // namespace

TEST(DistortionMasking, SilenceClipsAtTheHighestLevel) {
    LaneRig rig(12);
    const std::vector<float> x(2 * 8192, 0.0f);
    mask_block(rig, x, 0);
    const DistortionMasking& m = rig.lane->masking;
    EXPECT_FLOAT_EQ(m.masking_floor, 0.91f);
    EXPECT_FLOAT_EQ(m.masking_top, 0.91f);
    EXPECT_EQ(m.masking_count, 1);
    // The equal-energy search keeps its start: (1 + P) / 2 times the window.
    for (int i = 0; i < 4096; i += 97) EXPECT_NEAR(m.masking_envelope[i], 0.955f * rig.a()[i], 1e-6f) << i;
}

// Loud mids and highs mask bass distortion: the frame's level falls from
// "Always clip deep bass below" to "Dynamically reduce deep bass to" as
// their weighted level rises.
TEST(DistortionMasking, LoudMidsLowerTheLevel) {
    float previous = 1.0f;
    for (double mids : {0.0, 2000.0, 6000.0, 12000.0, 25000.0}) {
        LaneRig rig(12);
        const std::vector<float> x = signal(8192, [&](double t) { return mids * sine(1000.0, t); });
        mask_block(rig, x, 0);
        const float floor = rig.lane->masking.masking_floor;
        EXPECT_LE(floor, previous) << mids;
        EXPECT_GE(floor, 0.71f) << mids;
        EXPECT_LE(floor, 0.91f) << mids;
        previous = floor;
    }
    EXPECT_FLOAT_EQ(previous, 0.71f);
}

// Asymmetric deep bass lowers both levels (halves them with loud mids),
// symmetric deep bass does not.
TEST(DistortionMasking, OneSidedDeepBassLowersTheLevels) {
    auto floor_after_two_blocks = [](bool one_sided, uint8_t reduce) {
        LaneRig rig(12);
        rig.lane->settings.deep_bass_lowest = 0.2f;
        rig.lane->settings.reduce_asymmetric_bass = reduce;
        const std::vector<float> x = signal(3 * 8192, [&](double t) {
            const double bass = one_sided ? 6000.0 + 6000.0 * sine(60.0, t) : 12000.0 * sine(60.0, t);
            return bass + 6000.0 * sine(1500.0, t);
        });
        mask_block(rig, x, 0);
        mask_block(rig, x, 2048);
        return rig.lane->masking.masking_floor;
    };
    const float plain = floor_after_two_blocks(true, 0);
    EXPECT_GT(plain, 0.4f);
    EXPECT_NEAR(floor_after_two_blocks(true, 1), 0.5f * plain, 0.02f);
    EXPECT_NEAR(floor_after_two_blocks(false, 1), plain, 0.02f);
}

// Without delayed clipping (a delay under two samples) the top is the floor
// and the excess state stays as it was; a delay from a settings file far
// beyond the ring keeps every read inside it.
TEST(DistortionMasking, DelayedClippingOffAndOutOfRange) {
    const std::vector<float> x =
        signal(3 * 8192, [](double t) { return 40000.0 * sine(50.0, t) + 8000.0 * sine(900.0, t); });
    {
        LaneRig rig(12);
        rig.lane->settings.delay_time = 0.0f;
        mask_block(rig, x, 0);
        const DistortionMasking& m = rig.lane->masking;
        EXPECT_EQ(m.masking_top, m.masking_floor);
        EXPECT_EQ(m.excess_ring_pos, 0);
        EXPECT_EQ(m.low_level_pos, 0);
    }
    for (float delay : {1e9f, 0.2f, -3.0f, NAN}) {
        LaneRig rig(12);
        rig.lane->settings.delay_time = delay;
        for (long start = 0; start + 4096 <= 3 * 8192; start += 2048) mask_block(rig, x, start);
        const DistortionMasking& m = rig.lane->masking;
        for (int i = 0; i < 4096; ++i) ASSERT_TRUE(std::isfinite(m.masking_envelope[i])) << delay;
        EXPECT_TRUE(m.excess_ring_pos >= 0 && m.excess_ring_pos < DistortionMasking::ring_length);
    }
}

// After a sudden rise of the low band the envelope is raised where the
// excess stands above the excess of a delay earlier.
TEST(DistortionMasking, BassOnsetRaisesTheEnvelope) {
    LaneRig rig(12);
    const long onset = 4 * 2048 + 3000;
    const std::vector<float> x = signal(8 * 2048 + 4096, [&](double t) {
        return (t >= onset ? 45000.0 * sine(45.0, t) : 0.0) + 9000.0 * sine(1200.0, t);
    });
    float raise = 0.0f;
    for (long start = 0; start + 4096 <= 8 * 2048 + 4096; start += 2048) {
        mask_block(rig, x, start);
        const DistortionMasking& m = rig.lane->masking;
        if (start < onset - 4096) {
            EXPECT_EQ(m.masking_top, m.masking_floor) << start;
        }
        raise = std::max(raise, m.masking_top - m.masking_floor);
    }
    EXPECT_GT(raise, 0.01f);
}

// Two ceilings at once give, to the bit, what two single calls give, for a
// band within and a band beyond what the boost keeps under full scale.
TEST(DistortionMasking, TwoBassCeilingsAtOnceMatchOneAtATime) {
    LaneRig rig(12);
    const DistortionMasking& m = rig.lane->masking;
    std::vector<float> low(4128), work(4128), second(4128), ceiling_a(4128), ceiling_b(4128), one(4128);
    for (float amplitude : {5000.0f, 30000.0f}) {
        float energy = 1.0f;
        for (int i = 0; i < 4096; ++i) {
            low[i] = amplitude * static_cast<float>(sine(60.0, i) + 0.3 * sine(35.0, i)) * rig.a()[i];
            energy += low[i] * low[i];
        }
        const float levels[2] = {0.9f, 0.45f};
        float* const rows[2] = {work.data(), second.data()};
        float* const ceilings[2] = {ceiling_a.data(), ceiling_b.data()};
        m.find_bass_ceilings(low.data(), rows, levels, energy, ceilings, 12, rig.lane->fft_work);
        for (int j = 0; j < 2; ++j) {
            m.find_bass_ceiling(low.data(), work.data(), levels[j], energy, one.data(), 12, rig.lane->fft_work);
            ASSERT_EQ(0, std::memcmp(one.data(), ceilings[j], sizeof(float) * 4096)) << amplitude << " " << j;
        }
    }
}

// The bass ceiling: a low band that its deep-bass boost keeps within full
// scale needs no ceiling below itself; one whose boost goes beyond full
// scale is held below itself somewhere, never below the equal-energy level.
TEST(DistortionMasking, BassCeilingFollowsTheBoostedBand) {
    LaneRig rig(12);
    const DistortionMasking& m = rig.lane->masking;
    std::vector<float> low(4128), work(4128), ceiling(4128);
    for (float amplitude : {5000.0f, 30000.0f}) {
        float energy = 1.0f;
        for (int i = 0; i < 4096; ++i) {
            low[i] = amplitude * static_cast<float>(sine(60.0, i)) * rig.a()[i];
            energy += low[i] * low[i];
        }
        m.find_bass_ceiling(low.data(), work.data(), 0.7f, energy, ceiling.data(), 12, rig.lane->fft_work);
        int below = 0;
        for (int i = 0; i < 4096; ++i) below += ceiling[i] < std::fabs(low[i]) * 0.999f ? 1 : 0;
        if (amplitude < 10000.0f) {
            EXPECT_EQ(below, 0);
        } else {
            EXPECT_GT(below, 500);
        }
        // A level of 0 (a settings file's 0 % for both bass levels) stays finite.
        m.find_bass_ceiling(low.data(), work.data(), 0.0f, energy, ceiling.data(), 12, rig.lane->fft_work);
        for (int i = 0; i < 4096; ++i) ASSERT_TRUE(std::isfinite(ceiling[i])) << i;
    }
}
