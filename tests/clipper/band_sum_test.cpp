// The end of the bass protection: the highs distortion limiter, the band sum
// with its limits and tone flags, and the seams of half-block processing.
#include "clipper/band_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clipper/clip_primitives.h"
#include "clipper/half_block_seams.h"
#include "filters/filter_fixture.h"

namespace {

constexpr int n = 4096;

double rms(const std::vector<float>& x, int from, int to) {
    double s = 0.0;
    for (int i = from; i < to; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / (to - from));
}

struct LimiterRig {
    std::vector<float> a = std::vector<float>(n, 1.0f);  // a flat window: levels read directly
    std::vector<float> reference = std::vector<float>(n);
    std::vector<float> signal = std::vector<float>(n);
    HighsDistortionLimiter limiter;
    LimiterRig() {
        for (int i = 0; i < n; ++i)
            reference[i] = 2000.0f * static_cast<float>(std::sin(2 * M_PI * 5000.0 * i / 44100.0));
    }
    void measure() { limiter.measure(reference.data(), signal.data(), n, a.data(), a.data(), 0.01f); }
};

}  // namespace

// A signal at a constant ratio to its reference forms no peak between two
// valleys: nothing is limited.
TEST(HighsDistortionLimiter, ConstantRatioPassesUnchanged) {
    LimiterRig rig;
    for (int i = 0; i < n; ++i) rig.signal[i] = 0.5f * rig.reference[i];
    const std::vector<float> before = rig.signal;
    rig.measure();
    EXPECT_EQ(rig.signal, before);
}

// A short burst against a steady reference is clipped down to the line
// between its valleys (the signal's usual ratio, plus the allowance).
TEST(HighsDistortionLimiter, BurstIsClippedToItsSurroundings) {
    LimiterRig rig;
    for (int i = 0; i < n; ++i) rig.signal[i] = (i >= 2000 && i < 2150 ? 2.5f : 0.5f) * rig.reference[i];
    const std::vector<float> before = rig.signal;
    rig.measure();
    EXPECT_LT(rms(rig.signal, 2025, 2125), 0.7 * rms(rig.reference, 2025, 2125));
    EXPECT_GT(rms(rig.signal, 2025, 2125), 0.4 * rms(rig.reference, 2025, 2125));
    for (int i = 0; i < 1800; ++i) ASSERT_EQ(rig.signal[i], before[i]) << i;
    // The same levels again through apply (the lane's highs step).
    std::vector<float> again = before;
    rig.limiter.apply(again.data(), n, rig.a.data());
    EXPECT_EQ(again, rig.signal);
}

// When no segment away from the edges is loud against the loudest, nothing
// is limited.
TEST(HighsDistortionLimiter, NoLoudSegmentNoLimit) {
    LimiterRig rig;
    for (int i = 0; i < n; ++i) {
        rig.reference[i] *= i < 50 ? 1.0f : 0.01f;
        rig.signal[i] = (i >= 2000 && i < 2150 ? 3.0f : 0.5f) * rig.reference[i];
    }
    const std::vector<float> before = rig.signal;
    rig.measure();
    EXPECT_EQ(rig.signal, before);
}

// A bin stays a tone only when no stronger bin nearby stands above it on the
// decaying peak envelope; the strongest bin always does.
TEST(BandSum, TonesAreThePeaksOfTheDecayingEnvelope) {
    BandSum sum;
    auto set = [&](int j, float v) { sum.band_sum_limits[2 * j] = sum.band_sum_limits[2 * j + 1] = v; };
    for (int j = 0; j <= 2048; ++j) set(j, 1.0f);
    set(100, 1000.0f);
    set(102, 900.0f);  // two bins away, under 1000 x 0.968^2
    set(120, 900.0f);  // twenty away: the envelope has decayed
    set(121, 10.0f);
    const float decay = 1.0f - 0.01f * 0.3f * 44100.0f / 4096.0f;
    sum.find_tones(4096, decay);
    EXPECT_EQ(sum.tone_flags[100], 1);
    EXPECT_EQ(sum.tone_flags[102], 0);
    EXPECT_EQ(sum.tone_flags[120], 1);
    EXPECT_EQ(sum.tone_flags[121], 0);
    EXPECT_EQ(sum.tone_flags[50], 0);
}

// The output is the bands plus the distortion terms, the deep part bounded by
// the highs priority; the limits are the band sum's spectrum times the dirt.
TEST(BandSum, OutputIsBandsPlusBoundedDistortion) {
    TestBus bus;
    std::vector<std::vector<float>> rows(9, std::vector<float>(4 * n + 8, 0.0f));
    BandRows b{rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data(), rows[5].data(),
               rows[6].data(), rows[7].data(), rows[8].data()};
    for (int i = 0; i < n; ++i) {
        b.low_band[i] = 1000.0f * static_cast<float>(std::sin(0.01 * i));
        b.mid_low_band[i] = 200.0f;
        b.mid_band[i] = 300.0f * static_cast<float>(std::sin(0.3 * i));
        b.clipped_highs[i] = 50.0f * static_cast<float>(std::sin(1.3 * i));
        b.deep_distortion[i] = 500.0f;
        b.low_distortion[i] = -7.0f;
    }
    std::vector<float> dirt(2049, 2.0f), spectrum(n + 2), out(n);
    std::vector<float> bands(n);
    for (int i = 0; i < n; ++i) bands[i] = b.low_band[i] + b.mid_low_band[i] + b.mid_band[i];
    const std::vector<float> highs = rows[4];
    BandSum sum;
    sum.clamp(b, dirt.data(), spectrum.data(), out.data(), 12, 44100.0f, 0.05f, 0.3f, bus.bus.fft_work);
    for (int i = 0; i < n; ++i) {
        const float deep = std::min(500.0f, std::fabs(bands[i]) * 0.05f);
        ASSERT_NEAR(b.deep_distortion[i], deep, 1e-3f) << i;
        ASSERT_NEAR(out[i], -7.0f + bands[i] + highs[i] + deep, 1e-2f) << i;
        ASSERT_NEAR(b.low_distortion[i], bands[i] + highs[i] + deep, 1e-2f) << i;
    }
    std::vector<float> x(b.low_distortion, b.low_distortion + n + 2);
    forward_fft(x.data(), 12, bus.bus.fft_work);
    for (int j = 0; j <= n / 2; j += 31)
        EXPECT_NEAR(sum.band_sum_limits[2 * j], 2.0f * bin_magnitude(x.data(), j), 1.0f);
}

// Wrapping a channel pair into halves and joining it again gives back the
// edges exactly when the composite stays within the level, and changes only
// the 2d samples around the middle; a low level holds the edges' composite.
TEST(HalfBlockSeams, WrapThenJoinRestoresTheEdges) {
    for (bool ssb : {false, true}) {
        HalfBlockSeams seams;
        seams.set_geometry(12, ssb);
        EXPECT_EQ(seams.count(), ssb ? 64 : 32);
        EXPECT_EQ(seams.plateau(), ssb ? 32 : 8);
        std::vector<float> p(n), q(n), level(n, 1.0f), sub(4 * n), pilot(4 * n);
        for (int i = 0; i < n; ++i) {
            p[i] = 3000.0f * static_cast<float>(std::sin(0.05 * i));
            q[i] = 2000.0f * static_cast<float>(std::cos(0.031 * i));
        }
        for (int i = 0; i < 4 * n; ++i) {
            sub[i] = static_cast<float>(std::sin(0.7 * i));
            pilot[i] = 100.0f * static_cast<float>(std::sin(0.2 * i));
        }
        const std::vector<float> p0 = p, q0 = q;
        seams.wrap(p.data(), q.data(), n);
        EXPECT_NE(p, p0);
        seams.join(p.data(), q.data(), n, level.data(), 1e6f, sub.data(), pilot.data());
        const int d = seams.plateau();
        for (int i = 0; i < n; ++i) {
            if (i >= n / 2 - d && i < n / 2 + d) continue;
            ASSERT_EQ(p[i], p0[i]) << i;
            ASSERT_EQ(q[i], q0[i]) << i;
        }
        // A low level: the edges come back scaled within it.
        seams.wrap(p.data(), q.data(), n);
        seams.join(p.data(), q.data(), n, level.data(), 500.0f, sub.data(), pilot.data());
        for (int i = 0; i < seams.count(); ++i) {
            EXPECT_LE(std::fabs(p[i]), 500.0f);
            EXPECT_LE(std::fabs(q[n - 1 - i]), 500.0f);
        }
    }
}
