// The allowed-distortion analysis: pass parameters, windows, dirt curve,
// tonality and the limits at the block and frame resolutions.
#include "clipper/allowed_distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <random>
#include <vector>

#include "clipper/lane_settings.h"
#include "filters/filter_fixture.h"
#include "support/programme_signal.h"

namespace {

struct AnalysisRig {
    TestBus bus;
    LaneSettings settings;
    AllowedDistortion analysis{settings};
    std::vector<float> scratch = std::vector<float>(4128, 0.0f);
    std::vector<float> working = std::vector<float>(32800, 0.0f);

    void analyse(const std::vector<float>& block, int k) {
        analysis.analyse(scratch.data(), block.data(), block.data(), working.data(), k, bus.bus.fft_work);
    }
    // |X_j| of the block.
    std::vector<float> magnitudes(const std::vector<float>& block, int k) {
        std::vector<float> x(block.begin(), block.begin() + (1 << k));
        x.resize((1 << k) + 2);
        forward_fft(x.data(), k, bus.bus.fft_work);
        std::vector<float> m((1 << k) / 2 + 1);
        for (size_t j = 0; j < m.size(); ++j) m[j] = bin_magnitude(x.data(), static_cast<int>(j));
        return m;
    }
};

std::vector<float> programme_block(double rms, int n, long start = 20000) {
    const std::vector<float> x = music_programme(start + n, [&](long) { return rms; });
    std::vector<float> b(4128, 0.0f);
    for (int i = 0; i < n; ++i) b[i] = x[2 * (start + i)];
    return b;
}

std::vector<float> tone_block(double hz, float amplitude, int n) {
    std::vector<float> b(4128, 0.0f);
    for (int i = 0; i < n; ++i) b[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / 44100.0));
    return b;
}

}  // namespace

struct PassCase {
    int strictness;
    uint8_t oversampling_shortcuts;
    int iterations;
    int split;
    uint8_t strict_clip;
};

void PrintTo(const PassCase& c, std::ostream* os) {
    *os << "strictness " << c.strictness << ", shortcuts " << int(c.oversampling_shortcuts);
}

class PassParameters : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassParameters, StrictnessGivesIterationsAndSplit) {
    AnalysisRig rig;
    rig.settings.strictness = GetParam().strictness;
    rig.settings.oversampling_shortcuts = GetParam().oversampling_shortcuts;
    rig.analysis.choose_pass_parameters();
    EXPECT_EQ(rig.analysis.iteration_count, GetParam().iterations);
    EXPECT_EQ(rig.analysis.oversampling_split, GetParam().split);
    EXPECT_EQ(rig.analysis.strict_clip, GetParam().strict_clip);
}

INSTANTIATE_TEST_SUITE_P(Table, PassParameters,
                         ::testing::Values(PassCase{6, 1, 8, 0, 1}, PassCase{0, 1, 2, 2, 0}, PassCase{3, 1, 5, 4, 0},
                                           PassCase{5, 0, 7, 5, 0}, PassCase{1, 0, 3, 3, 0},
                                           PassCase{20, 1, 22, 0, 1},
                                           // Beyond what the item offers: no more iterations.
                                           PassCase{1000000, 1, 22, 0, 1}, PassCase{-5, 1, 2, 2, 0}),
                         [](const auto& info) {
                             const int s = info.param.strictness;
                             return (s < 0 ? "Minus" + std::to_string(-s) : std::to_string(s)) + "Shortcuts" +
                                    std::to_string(info.param.oversampling_shortcuts);
                         });

TEST(AllowedDistortion, FrameRampsFollowOrderAndShortcuts) {
    AnalysisRig rig;
    struct Row {
        int k;
        uint8_t shortcuts;
        int ramp;
    };
    for (const Row r :
         {Row{11, 1, 32}, Row{10, 1, 64}, Row{12, 1, 64}, Row{9, 1, 128}, Row{11, 0, 128}, Row{12, 0, 128}}) {
        rig.settings.shortcuts = r.shortcuts;
        rig.analysis.build_windows(r.k);
        EXPECT_EQ(rig.analysis.short_window_param, r.ramp) << r.k;
        EXPECT_EQ(rig.analysis.long_window_param, 512);
        // The window's squares add up to 1 over its overlap at hop 256 - ramp.
        const float* w = rig.analysis.short_window;
        for (int i = 0; i < r.ramp; ++i)
            EXPECT_NEAR(w[i] * w[i] + w[256 - r.ramp + i] * w[256 - r.ramp + i], 1.0f, 1e-5f);
    }
}

// The dirt curve: bass below 150 Hz, mids 350 Hz to 3 kHz, highs from 5 kHz,
// ramps between.
TEST(AllowedDistortion, DirtCurveWeighsBassMidsAndHighs) {
    AnalysisRig rig;
    rig.settings.dirty_bass = 1.0f;
    rig.settings.dirty_mids = 2.0f;
    rig.settings.dirty_highs = 4.0f;
    constexpr int k = 12;
    rig.analysis.build_windows(k);
    rig.analysis.build_dirt_curves(k);
    auto at = [&](float hz) { return rig.analysis.dirt_curve[static_cast<int>(hz * 4096 / 44100.0f)]; };
    EXPECT_FLOAT_EQ(at(50.0f), 2.0f);
    EXPECT_NEAR(at(250.0f), 1.0f + 0.5f * 1.0f + 0.5f * 2.0f, 0.02f);
    EXPECT_FLOAT_EQ(at(1000.0f), 3.0f);
    EXPECT_NEAR(at(4000.0f), 1.0f + 0.5f * 2.0f + 0.5f * 4.0f, 0.05f);
    EXPECT_FLOAT_EQ(at(8000.0f), 5.0f);
}

// With every dirt setting at 0 (and no tone hold, no fill at 4096 points),
// the limits are the block's own magnitudes: nothing may grow.
TEST(AllowedDistortion, CleanLimitsAreTheMagnitudes) {
    AnalysisRig rig;
    constexpr int k = 12;
    const std::vector<float> block = programme_block(6000.0, 1 << k);
    rig.analyse(block, k);
    const std::vector<float> m = rig.magnitudes(block, k);
    for (int j = 0; j <= 2048; ++j) {
        ASSERT_NEAR(rig.analysis.bin_limits[2 * j], m[j] + 1e-8f, m[j] * 1e-5f + 1e-6f) << j;
        ASSERT_EQ(rig.analysis.bin_limits[2 * j + 1], rig.analysis.bin_limits[2 * j]);
    }
    // The working row holds the input; the energy is the clean block's.
    double energy = 0.1;
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(rig.working[i], block[i]);
        energy += double(block[i]) * block[i];
    }
    EXPECT_NEAR(rig.analysis.clean_energy, energy, energy * 1e-4);
}

// A pure tone above 1.5 kHz is tonal (the dirt allowance above 2 kHz goes);
// noise is not (it stays in full). Below 1 kHz the allowance always holds.
TEST(AllowedDistortion, TonesTakeLessDirtAbove2kHz) {
    constexpr int k = 12;
    AnalysisRig rig;
    rig.settings.dirty_mids = 1.0f;
    rig.settings.dirty_highs = 1.0f;
    const std::vector<float> tone = tone_block(3000.0, 10000.0f, 1 << k);
    std::vector<float> noise(4128, 0.0f);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 3000.0f);
    for (int i = 0; i < 4096; ++i) noise[i] = g(rng);
    EXPECT_LT(rig.analysis.tonality(rig.magnitudes(tone, k).data(), k), 0.05f);
    EXPECT_EQ(rig.analysis.tonality(rig.magnitudes(noise, k).data(), k), 1.0f);
    rig.settings.protect_tones = 0;
    EXPECT_EQ(rig.analysis.tonality(rig.magnitudes(tone, k).data(), k), 1.0f);
    rig.settings.protect_tones = 1;
    // The tone's block: its limits at 8 kHz barely above the magnitude, at
    // 500 Hz twice it.
    std::vector<float> mixed = tone;
    for (int i = 0; i < 4096; ++i) mixed[i] += 0.01f * noise[i];
    rig.analyse(mixed, k);
    const std::vector<float> m = rig.magnitudes(mixed, k);
    const int b500 = 500 * 4096 / 44100, b8k = 8000 * 4096 / 44100;
    EXPECT_NEAR(rig.analysis.bin_limits[2 * b500] / m[b500], 2.0f, 0.01f);
    EXPECT_LT(rig.analysis.bin_limits[2 * b8k] / m[b8k], 1.1f);
}

// Tone peak-hold: a loud 100 Hz tone raises the limits around its odd
// harmonics (which it masks), up to the edge frequency; a settings file's
// huge edge keeps the spread inside the mask.
TEST(AllowedDistortion, ToneHoldRaisesLimitsAroundOddHarmonics) {
    constexpr int k = 12;
    std::vector<float> block = tone_block(100.0, 20000.0f, 1 << k);
    for (int i = 0; i < 4096; ++i) block[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / 4096));
    AnalysisRig plain;
    plain.analyse(block, k);
    AnalysisRig hold;
    hold.settings.tone_hold = 0.5f;
    hold.settings.tone_hold_edge = 400.0f;
    hold.analyse(block, k);
    const int third = 300 * 4096 / 44100;
    EXPECT_GT(hold.analysis.bin_limits[2 * third], 10.0f * plain.analysis.bin_limits[2 * third]);
    const int far = 3000 * 4096 / 44100;
    EXPECT_FLOAT_EQ(hold.analysis.bin_limits[2 * far], plain.analysis.bin_limits[2 * far]);
    for (float edge : {1e6f, 1e30f, 0.0f, -50.0f}) {
        AnalysisRig wild;
        wild.settings.tone_hold = 1.0f;
        wild.settings.tone_hold_edge = edge;
        wild.analyse(block, k);
        for (int j = 0; j <= 2048; ++j) ASSERT_TRUE(std::isfinite(wild.analysis.bin_limits[2 * j])) << edge << " " << j;
        for (int s = 0; s < 32 * 2080; ++s) ASSERT_TRUE(std::isfinite(wild.analysis.short_frame_limits[s]));
    }
}

// Airy highs: the limits of loud highs are lifted towards their band's
// floor, by at most (1 + o) times themselves; quiet highs are left alone.
TEST(AllowedDistortion, FloorFillLiftsLoudHighsOnly) {
    constexpr int k = 12;
    // Noise of 50 leaves the mean limit above 4 kHz under 5000.
    for (double level : {20000.0, 50.0}) {
        AnalysisRig rig;
        rig.settings.block_fill = 4.0f;
        const float most = 1.0f + std::sqrt(0.5f * 4.0f);
        std::vector<float> block(4128, 0.0f);
        std::mt19937 rng(9);
        std::normal_distribution<float> g(0.0f, static_cast<float>(level));
        for (int i = 0; i < 4096; ++i) block[i] = g(rng);
        rig.analyse(block, k);
        const std::vector<float> m = rig.magnitudes(block, k);
        int lifted = 0;
        for (int j = 400; j < 2040; ++j) {
            const float own = m[j] + 1e-8f;
            ASSERT_LE(rig.analysis.bin_limits[2 * j], most * own * 1.0001f) << j;
            ASSERT_GE(rig.analysis.bin_limits[2 * j], own * 0.9999f) << j;
            if (rig.analysis.bin_limits[2 * j] > 1.2f * own) ++lifted;
        }
        if (level > 1000.0) {
            EXPECT_GT(lifted, 200) << level;
        } else {
            EXPECT_EQ(lifted, 0) << level;
        }
    }
}

// The floor fill's band peak and share histogram (four bins side by side)
// give the plain loops' results on limits of every kind: ordinary, equal to
// the peak, tiny, zero, negative; a share that is no number or below the
// bottom counts at step 0, never outside the histogram.
TEST(AllowedDistortion, FloorHistogramMatchesThePlainLoops) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int round = 0; round < 40; ++round) {
        std::vector<float> limits(2 * 300 + 8);
        for (size_t i = 0; i < limits.size(); ++i) {
            const float r = u(rng);
            limits[i] = r < 0.1f ? 0.0f : r < 0.2f ? 1e-8f : r < 0.3f ? 5000.0f : 5000.0f * u(rng);
            if (round % 4 == 3 && r > 0.95f) limits[i] = -400.0f * u(rng);  // a negative dirt setting
        }
        const int first = round % 7;
        const int last = first + round * 7 % 290;
        float plain_peak = 0.0f;
        for (int j = first; j <= last; ++j) plain_peak = std::max(plain_peak, limits[2 * j]);
        const float peak = AllowedDistortion::peak_limit(limits.data(), first, last);
        EXPECT_EQ(std::memcmp(&peak, &plain_peak, sizeof peak), 0) << round;
        if (!(peak > 0.0f)) continue;
        int plain[33] = {};
        for (int j = first; j <= last; ++j) {
            const float q = limits[2 * j] * 32.0f / peak + 0.5f;
            ++plain[q < 1.0f ? 0 : std::min(static_cast<int>(q), 32)];
        }
        int counted[33];
        AllowedDistortion::count_limit_shares(limits.data(), first, last, peak, counted);
        int total = 0;
        for (int b = 0; b <= 32; ++b) {
            EXPECT_EQ(counted[b], plain[b]) << round << " " << b;
            total += counted[b];
        }
        EXPECT_EQ(total, last - first + 1) << round;  // every bin counted, none outside
    }
    EXPECT_EQ(AllowedDistortion::share_step(NAN), 0);
    EXPECT_EQ(AllowedDistortion::share_step(-1e30f), 0);
    EXPECT_EQ(AllowedDistortion::share_step(INFINITY), 32);
    EXPECT_EQ(AllowedDistortion::share_step(32.5f), 32);
}

// A negative dirt setting makes negative limits: the floor fill of loud
// highs keeps its histogram indices inside the table (the sanitizer build
// checks) and leaves no limit that is no number.
TEST(AllowedDistortion, NegativeLimitsStayInsideTheHistogram) {
    AnalysisRig rig;
    rig.settings.frame_fill = 4.0f;
    std::vector<float> limits(2 * 129 + 8, 20000.0f);
    for (int j = 6; j < 23; j += 2) limits[2 * j] = limits[2 * j + 1] = -20000.0f;
    rig.analysis.fill_limit_floor(8, 128, 0.1f, 2, limits.data());
    for (int j = 0; j <= 128; ++j) ASSERT_FALSE(std::isnan(limits[2 * j])) << j;
}

namespace {

// The frame clip in its plain form: each frame copied, its ramps windowed in
// place, clipped, transformed back and overlap-added.
void plain_clip_frames(float* frame, const FrameGrid& grid, const float* src, float* dst, float scale, int k,
                       void* work) {
    const int n = 1 << k;
    const int length = grid.length();
    const int ramp = grid.ramp;
    const int hop = length - ramp;
    const float* w = grid.window;
    for (int o = 0; o + length <= n; o += hop) {
        for (int i = 0; i < length; ++i) frame[i] = src[o + i];
        if (o > 0)
            for (int i = 0; i < ramp; ++i) frame[i] *= w[i];
        if (o < n - length)
            for (int i = length - ramp; i < length; ++i) frame[i] *= w[i];
        forward_fft(frame, grid.order, work);
        clip_spectrum_magnitudes(frame, grid.slots + (o / hop) * AllowedDistortion::slot_floats, length, scale,
                                 DcBin::limit);
        inverse_fft(frame, grid.order, work);
        float* d = dst + o;
        for (int i = 0; i < ramp; ++i) d[i] = o > 0 ? d[i] + frame[i] * w[i] : frame[i];
        for (int i = ramp; i < length - ramp; ++i) d[i] = frame[i];
        for (int i = length - ramp; i < length; ++i) d[i] = o < n - length ? frame[i] * w[i] : frame[i];
    }
}

}  // namespace

// The frame clip's one-pass frame loading gives the plain form's bits on
// both grids and every ramp the analysis picks.
TEST(AllowedDistortion, FrameClipMatchesThePlainFormBitForBit) {
    constexpr int k = 12;
    AnalysisRig rig;
    const std::vector<float> block = programme_block(12000.0, 4096);
    rig.analyse(block, k);
    std::vector<float> loud(block);
    for (float& v : loud) v *= 1.7f;
    for (bool long_grid : {false, true}) {
        for (int ramp : {32, 64, 128}) {
            FrameGrid grid = long_grid ? rig.analysis.long_grid() : rig.analysis.short_grid();
            grid.ramp = long_grid ? 4 * ramp : ramp;
            std::vector<float> frame(1024 + 8), fast(4128, 0.0f), plain(4128, 0.0f);
            AllowedDistortion::clip_frames(frame.data(), grid, loud.data(), fast.data(), 0.9f, k, rig.bus.bus.fft_work);
            plain_clip_frames(frame.data(), grid, loud.data(), plain.data(), 0.9f, k, rig.bus.bus.fft_work);
            EXPECT_EQ(std::memcmp(fast.data(), plain.data(), sizeof(float) * 4096), 0) << long_grid << " " << ramp;
        }
    }
}

// Frame limits exist from order 10 (256 points) and 12 (1024 points); they
// bound each frame of the clean block.
TEST(AllowedDistortion, FrameLimitsOnlyForLargerBlocks) {
    for (int k : {9, 10, 12}) {
        AnalysisRig rig;
        std::fill(rig.analysis.short_frame_limits, rig.analysis.short_frame_limits + 32 * 2080, -1.0f);
        std::fill(rig.analysis.long_frame_limits, rig.analysis.long_frame_limits + 8 * 2080, -1.0f);
        rig.analyse(programme_block(5000.0, 1 << k), k);
        EXPECT_EQ(rig.analysis.short_frame_limits[0] >= 0.0f, k > 9) << k;
        EXPECT_EQ(rig.analysis.long_frame_limits[0] >= 0.0f, k > 11) << k;
    }
}
