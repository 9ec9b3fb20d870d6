// The clipper's spectral passes: the pre-pass against the clean copy, and the
// stereo difference pass against the mono level.
#include "clipper/spectral_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "clip_rig.h"
#include "support/programme_signal.h"

namespace {

constexpr int n = 4096;

// An interleaved block of the programme (frames from `start`) times the
// block's analysis window.
std::vector<float> windowed_pairs(const ClipRig& rig, const std::vector<float>& x, long start) {
    std::vector<float> b(2 * n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) b[2 * i + c] = x[2 * (start + i) + c] * rig.runner.masks.analysis_frames[i];
    return b;
}

// The largest ratio of |L - R| to its ceiling over rows 0 and 1 of `rows`,
// measured at four times the rate as the pass measures it.
float worst_difference_ratio(ClipRig& rig, const float* rows, float level) {
    void* work = rig.buses.lanes.bus[7].fft_work;
    std::vector<float> l(4 * n + 8, 0.0f), r(4 * n + 8, 0.0f);
    std::memcpy(l.data(), rows, sizeof(float) * n);
    std::memcpy(r.data(), rows + 4128, sizeof(float) * n);
    for (float* row : {l.data(), r.data()}) {
        forward_fft(row, 12, work);
        raise_rate(row, 12, 2, work);
    }
    float worst = 0.0f;
    for (int i = 0; i < 4 * n; ++i) {
        const float t = rig.runner.masks.soft_inverse_pairs[i / 2] * 4.0f / 32768.0f;
        worst = std::max(worst, pellarmask_ratio(l[i], r[i], t, level));
    }
    return worst;
}

}  // namespace

// The difference ceiling, from the mono level S (linear below 0.35, a root
// above): ratio = |D| / ((2 - 1.277 S') 0.85).
TEST(PellarmaskRatio, KnownValues) {
    const float t = 4.0f / 32768.0f;  // a window of 1, quarter amplitude
    EXPECT_EQ(pellarmask_ratio(5000.0f, 5000.0f, t, 1.0f), 0.0f);
    // Full-scale difference, no mono: S' = 0.34412062.
    const float a0 = (2.0f - 1.277f * 0.34412062f) * 0.85f;
    EXPECT_NEAR(pellarmask_ratio(8192.0f, -8192.0f, t, 1.0f), (2.0f / 1.02f) / a0, 1e-5f);
    // Full mono (S = 2 / 1.01), half-scale difference.
    const float s = std::sqrt(2.0f / 1.01f);
    const float a1 = (2.0f - 1.277f * s) * 0.85f;
    EXPECT_NEAR(pellarmask_ratio(8192.0f + 2048.0f, 8192.0f - 2048.0f, t, 1.0f), (0.5f / 1.02f) / a1, 1e-4f);
    // Far beyond full modulation the ceiling is a floor, not zero.
    EXPECT_TRUE(std::isfinite(pellarmask_ratio(30000.0f, 0.0f, t, 2.0f)));
}

// The pre-pass: nothing below order 10; a block equal to its clean copy
// passes; content the clean copy lacks is taken out.
TEST(ClipPrepare, KeepsTheBlockUnderTheCleanSpectrum) {
    ClipRig rig;
    const std::vector<float> x = music_programme(3 * n, [](long) { return 6000.0; });
    const std::vector<float> clean = windowed_pairs(rig, x, n);
    BlockContext context = rig.runner.context;
    // Order 9: no change, whatever the block.
    std::vector<float> block(2 * n);
    for (int i = 0; i < 2 * n; ++i) block[i] = clean[i] + 3000.0f * static_cast<float>(std::sin(0.9 * i));
    std::vector<float> before = block;
    context.order = 9;
    context.frames = 512;
    rig.clip->prepare(&context, rig.frame_rows, block.data(), const_cast<float*>(clean.data()), 1.0f, 1.125f, 1.25f);
    EXPECT_EQ(block, before);
    context = rig.runner.context;
    // Equal to its copy: unchanged apart from float error.
    block = clean;
    rig.clip->prepare(&context, rig.frame_rows, block.data(), const_cast<float*>(clean.data()), 1.0f, 1.125f, 1.25f);
    for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(block[i], clean[i], 0.05f) << i;
    // A 10 kHz tone on the left only: taken out, the right untouched.
    block = clean;
    for (int i = 0; i < n; ++i)
        block[2 * i] += 4000.0f * rig.runner.masks.analysis_frames[i] *
                        static_cast<float>(std::sin(2 * M_PI * 10000.0 * i / 44100.0));
    rig.clip->prepare(&context, rig.frame_rows, block.data(), const_cast<float*>(clean.data()), 1.0f, 1.125f, 1.25f);
    double tone = 0.0;
    for (int i = 0; i < n; ++i) tone += (block[2 * i] - clean[2 * i]) * std::sin(2 * M_PI * 10000.0 * i / 44100.0);
    EXPECT_LT(std::fabs(tone) * 2.0 / n, 4000.0 * 0.5 * 0.1);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(block[2 * i + 1], clean[2 * i + 1], 0.05f) << i;
}

// The difference pass: a mono signal keeps what the clipper made of it; a
// wide stereo signal leaves with its difference within 1 / 0.985 of the
// ceiling everywhere.
TEST(ClipPellarmask, HoldsTheDifferenceUnderItsCeiling) {
    const std::vector<float> mono = music_programme(3 * n, [](long) { return 12000.0; });
    std::vector<float> wide = mono;
    for (long i = 0; i < 3 * n; ++i) wide[2 * i + 1] = -mono[2 * i];
    for (const bool stereo : {false, true}) {
        const std::vector<float>& x = stereo ? wide : mono;
        std::vector<float> rows_plain(8 * 4128), rows_pellar(8 * 4128);
        for (const bool pellar : {false, true}) {
            ClipRig rig;
            rig.clip->pellar_enabled = pellar;
            rig.clip->pellar_level = 1.0f;
            const std::vector<float> block = windowed_pairs(rig, x, n);
            std::vector<float>& rows = pellar ? rows_pellar : rows_plain;
            deinterleave_to_planar(block.data(), rows.data(), 2, n);
            rig.clip->process(&rig.runner.context, rig.frame_rows, rows.data(), rows.data(), rows.data(), 0, 2, 0,
                              nullptr);
            if (pellar && stereo) {
                EXPECT_GT(worst_difference_ratio(rig, rows_plain.data(), 1.0f), 1.3f);
                EXPECT_LT(worst_difference_ratio(rig, rows.data(), 1.0f), 1.0f / 0.985f + 0.01f);
            }
        }
        if (!stereo) {
            float worst = 0.0f;
            for (int i = n / 4; i < 3 * n / 4; ++i) worst = std::max(worst, std::fabs(rows_pellar[i] - rows_plain[i]));
            EXPECT_LT(worst, 30.0f);
        }
    }
}
