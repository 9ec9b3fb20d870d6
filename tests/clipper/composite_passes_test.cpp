// The composite clipping passes, measured on the multiplex that the test
// forms itself from their output channels.
#include "clipper/composite_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "composite_rig.h"
#include "dynamics/block_runner.h"
#include "support/programme_signal.h"

namespace {

constexpr int order = 12;

// Hot programme: a music-like stretch driven well over full scale.
std::vector<float> hot_programme() {
    return music_programme(seconds(1.0), [](double) { return 1.0; });
}

// One iteration of a run at the given rate: the first call hard, later ones
// soft with a growing knee, as a clipping run calls them.
void run_pass(CompositeRig& rig, int factor, int i, int count) {
    EnvelopePass p;
    p.mode = i + 1;
    p.knee = static_cast<float>(std::max(i - 1, 0)) / static_cast<float>(std::max(count - 2, 1));
    p.count = count;
    const float* lim = rig.flat.data();
    if (factor == 4) {
        p.level = CompositePasses::level_4x;
        rig.passes.pass_33(BlockPart::whole, rig.pair(), lim, p);
    } else if (factor == 8) {
        p.level = CompositePasses::level_8x;
        rig.passes.pass_34(BlockPart::whole, PassOutput::time, rig.pair(), lim, p);
    } else {
        p.level = CompositePasses::level_16x;
        rig.passes.pass_36(BlockPart::whole, PassOutput::time, rig.pair(), lim, p);
    }
}

double rms(const float* x, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / n);
}

}  // namespace

// The clipped multiplex of hot programme stays at full modulation at each
// rate: the first (hard) pass leaves the overshoot that the low-pass below
// the pilot puts back, the soft passes of the run take it away.
TEST(CompositePasses, HotProgrammeMultiplexStaysAtFullModulation) {
    const std::vector<float> x = hot_programme();
    for (int factor : {4, 8, 16}) {
        SCOPED_TRACE(factor);
        CompositeRig rig(order);
        rig.load(x, seconds(0.3), 32768.0f * 1.6f);
        const double before = rig.peak_percent();
        EXPECT_GT(before, 180.0);
        constexpr int count = 17;  // the default strictness
        for (int i = 0; i < count; ++i) run_pass(rig, factor, i, count);
        const double after = rig.peak_percent(factor);
        // What the last pass's low-pass below the pilot puts back: 0.1 % at
        // four times the rate, 0.36 % at eight and sixteen (0.03 dB).
        EXPECT_LE(after, 100.5) << "before " << before;
        // The programme keeps its loudness: no more than the clipping takes.
        EXPECT_GT(rms(rig.left.data(), rig.n), 0.3 * 32768.0);
    }
}

// A frame whose multiplex stays inside the level is not clamped: the hard
// pass leaves the channels as they were but for the low-pass above 17.5 kHz.
TEST(CompositePasses, FrameInsideTheLevelPassesThrough) {
    CompositeRig rig(10);
    for (int i = 0; i < rig.n; ++i) {
        rig.left[i] = 12000.0f * static_cast<float>(std::sin(2 * M_PI * 10 * i / rig.n));
        rig.right[i] = 9000.0f * static_cast<float>(std::sin(2 * M_PI * 37 * i / rig.n));
    }
    const std::vector<float> l0 = rig.left, r0 = rig.right;
    rig.passes.pass_17(BlockPart::whole, rig.pair(), rig.flat.data(), CompositePasses::level_4x, false);
    // Away from the frame's ends, where the carriers do not wrap.
    float worst = 0.0f;
    for (int i = rig.n / 4; i < 3 * rig.n / 4; ++i)
        worst = std::max({worst, std::fabs(rig.left[i] - l0[i]), std::fabs(rig.right[i] - r0[i])});
    EXPECT_LT(worst, 1.0f);
}

// Without the stereo subcarrier the multiplex is L + R (and the pilot-free
// carriers), and both demodulated channels are its half: a mono result.
TEST(CompositePasses, WithoutStereoTheResultIsMono) {
    CompositeRig rig(10, false);
    for (int i = 0; i < rig.n; ++i) {
        rig.left[i] = 30000.0f * static_cast<float>(std::sin(2 * M_PI * 12 * i / rig.n));
        rig.right[i] = -10000.0f * static_cast<float>(std::sin(2 * M_PI * 12 * i / rig.n));
    }
    rig.passes.pass_17(BlockPart::whole, rig.pair(), rig.flat.data(), CompositePasses::level_4x, false);
    for (int i = 0; i < rig.n; ++i) {
        EXPECT_NEAR(rig.left[i], rig.right[i], 1e-3f);
        EXPECT_NEAR(rig.left[i], 10000.0f * std::sin(2 * M_PI * 12 * i / rig.n), 0.1f);
    }
}

// The spectra a whole-frame pass hands back are the spectra of the time
// result: N + 1 floats and a zero for the Nyquist bin's imaginary part.
TEST(CompositePasses, SpectraOutAreTheTimeResultsSpectra) {
    const std::vector<float> x = hot_programme();
    CompositeRig a(10), b(10);
    a.load(x, seconds(0.5), 40000.0f);
    b.load(x, seconds(0.5), 40000.0f);
    EnvelopePass p;
    p.level = CompositePasses::level_8x;
    a.passes.pass_34(BlockPart::whole, PassOutput::time, a.pair(), a.flat.data(), p);
    b.left[a.n + 1] = 123.0f;
    b.passes.pass_34(BlockPart::whole, PassOutput::spectra, b.pair(), b.flat.data(), p);
    EXPECT_EQ(b.left[a.n + 1], 0.0f);
    std::vector<float> s(a.n + 2);
    fft_forward_real(a.left.data(), s.data(), fft_plan(10), a.bus0.bus.fft_work);
    float largest = 0.0f;
    for (int j = 0; j <= a.n; ++j) largest = std::max(largest, std::fabs(s[j]));
    for (int j = 0; j <= a.n; ++j) EXPECT_NEAR(b.left[j], s[j], 1e-5f * largest) << j;
}

// The second half of a pass writes nothing in the first half of any buffer,
// and the first half nothing in the second.
TEST(CompositePasses, HalvesWriteOnlyTheirOwnHalf) {
    const std::vector<float> x = hot_programme();
    for (BlockPart part : {BlockPart::first_half, BlockPart::second_half}) {
        CompositeRig rig(10);
        rig.load(x, seconds(0.2), 50000.0f);
        rig.passes.demod_peak_clip = 1;
        const std::vector<float> l0 = rig.left;
        for (float* b : {rig.passes.composite[0], rig.passes.composite[1], rig.passes.oversampled,
                         rig.passes.residual})
            std::fill(b, b + 16 * 1024, -7.0f);
        EnvelopePass p;
        p.level = CompositePasses::level_16x;
        p.mode = 2;
        rig.passes.pass_36(part, PassOutput::time, rig.pair(), rig.flat.data(), p);
        const int n = rig.n;
        const bool first = part == BlockPart::first_half;
        for (int i = 0; i < n / 2; ++i) EXPECT_EQ(rig.left[first ? n / 2 + i : i], l0[first ? n / 2 + i : i]);
        for (int i = 0; i < 2 * n; ++i)
            EXPECT_EQ(rig.passes.composite[0][first ? 2 * n + i : i], -7.0f) << i;
        for (int i = 0; i < 8 * n; ++i) {
            EXPECT_EQ(rig.passes.oversampled[first ? 8 * n + i : i], -7.0f) << i;
            EXPECT_EQ(rig.passes.residual[first ? 8 * n + i : i], -7.0f) << i;
        }
    }
}

// The multipath step limiter: the multiplex moves by at most
// window x 16384 x "COMPMp" per four-times sample; at 2.0 it is off.
TEST(CompositePasses, MultipathLimiterBoundsEachStep) {
    const std::vector<float> x = hot_programme();
    for (float level : {0.05f, 2.0f}) {
        CompositeRig rig(10);
        rig.load(x, seconds(0.4), 32768.0f);
        rig.gen.generator->multipath_enabled = 1;
        rig.gen.generator->multipath_level = level;
        rig.passes.raise_pair(BlockPart::whole, rig.pair());
        rig.passes.form_multiplex(BlockPart::whole, true);
        float largest = 0.0f;
        for (int i = 1; i < 4 * rig.n; ++i)
            largest = std::max(largest, std::fabs(rig.passes.composite[0][i] - rig.passes.composite[0][i - 1]));
        if (level < 1.99f) EXPECT_LE(largest, 16384.0f * level * 1.0001f);
        else EXPECT_GT(largest, 16384.0f * 0.05f);
    }
}
