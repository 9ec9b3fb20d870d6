/*
 * Checks the conversions between interleaved two-channel blocks and planar rows, and the limiter
 * that caps a signal's spectrum at a multiple of a reference's. The conversion tests send a ramp
 * through deinterleave_to_planar and back through interleave_planar, and a sentinel shows which
 * slots were written. The limiter tests set up the FFT plans and run limit_spectrum_to_reference
 * with a 256-point sine window at a hop of 128. They then compare the output with the input tone,
 * scaled by the factor the test expects.
 */
#include "stage/sample_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stage/fft_plans.h"
#include "fft/fft.h"

namespace {
constexpr float sentinel = -12345.0f;

std::vector<float> interleaved_ramp(int frames) {
    std::vector<float> v(2 * frames);
    for (int i = 0; i < frames; ++i) {
        v[2 * i] = float(i);
        // The right value is offset by a half so that left and right never match and a swapped
        // channel would show.
        v[2 * i + 1] = -float(i) - 0.5f;
    }
    return v;
}
}  // namespace

struct ConvertCase {
    int frames;
    int written;  // frames converted: whole groups of four
};
class SampleBlockConvert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(SampleBlockConvert, MovesWholeGroupsOfFourBothWays) {
    const int frames = GetParam().frames;
    const std::vector<float> source = interleaved_ramp(frames);
    std::vector<float> planar(max_planar_rows * planar_row_stride, sentinel);
    deinterleave_to_planar(source.data(), planar.data(), 2, frames);
    std::vector<float> back(2 * frames + 8, sentinel);
    interleave_planar(planar.data(), back.data(), 2, frames);
    int written = 0;
    while (written < frames && back[2 * written] != sentinel) ++written;
    EXPECT_EQ(written, GetParam().written);
    for (int i = 0; i < written; ++i) {
        ASSERT_EQ(planar[i], source[2 * i]);
        ASSERT_EQ(planar[planar_row_stride + i], source[2 * i + 1]);
        ASSERT_EQ(back[2 * i], source[2 * i]);
        ASSERT_EQ(back[2 * i + 1], source[2 * i + 1]);
    }
    // The first frame past the converted groups stays untouched in the planar row and in the
    // output.
    EXPECT_EQ(planar[written], sentinel);
    EXPECT_EQ(back[2 * written + 1], sentinel);
}

// 4094 frames convert 4092 because the last two fall short of a group; 3 frames convert none and 7
// convert 4.
INSTANTIATE_TEST_SUITE_P(Cases, SampleBlockConvert,
                         ::testing::Values(ConvertCase{4096, 4096}, ConvertCase{4094, 4092}, ConvertCase{512, 512},
                                           ConvertCase{3, 0}, ConvertCase{7, 4}));

TEST(SampleBlocks, OneChannelFillsBothPlacesOfAPair) {
    std::vector<float> planar(max_planar_rows * planar_row_stride, 0.0f);
    for (int i = 0; i < 8; ++i) planar[i] = float(i + 1);
    std::vector<float> out(16, sentinel);
    // With one channel only the first planar row is read, and each value fills both places of its
    // pair.
    interleave_planar(planar.data(), out.data(), 1, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[2 * i], float(i + 1));
        EXPECT_EQ(out[2 * i + 1], float(i + 1));
    }
}

namespace {
// The square root of the 256-point raised cosine: its square adds up to 1 at
// a hop of 128.
std::vector<float> sine_window() {
    std::vector<float> w(256);
    for (int j = 0; j < 256; ++j) w[j] = float(std::sin(M_PI * (j + 0.5) / 256.0));
    return w;
}

std::vector<float> sine_wave(int count, double cycles_per_sample, float amplitude) {
    std::vector<float> s(count);
    for (int i = 0; i < count; ++i) s[i] = amplitude * float(std::sin(2 * M_PI * cycles_per_sample * i));
    return s;
}

struct LimitRun {
    std::vector<float> out;
};

// The FFT work memory falls back to 64 bytes when fft_work_max reports none; the output starts as
// the sentinel so unwritten samples show.
LimitRun run_limit(const std::vector<float>& signal, const std::vector<float>& reference, float factor) {
    setup_fft_plans();
    std::vector<float> work(2064 + 260 + 64, 0.0f);
    void* fft_work = fft_aligned_alloc(fft_work_max() > 0 ? fft_work_max() : 64);
    const std::vector<float> window = sine_window();
    LimitRun r;
    r.out.assign(signal.size(), sentinel);
    limit_spectrum_to_reference(work.data(), 8, 256, int(signal.size()), 128, signal.data(), reference.data(),
                                r.out.data(), factor, window.data(), fft_work);
    fft_aligned_free(fft_work);
    return r;
}
}  // namespace

TEST(LimitSpectrum, SignalWithinTheReferencePassesUnchanged) {
    const std::vector<float> s = sine_wave(1024, 10.0 / 256.0, 10000.0f);
    // With the reference equal to the signal and factor 1, each bin sits exactly at its cap.
    const LimitRun r = run_limit(s, s, 1.0f);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(r.out[i], s[i], 0.05f) << i;
}

TEST(LimitSpectrum, SilentReferenceRemovesTheSignal) {
    const std::vector<float> s = sine_wave(512, 20.0 / 256.0, 10000.0f);
    const std::vector<float> silence(512, 0.0f);
    // A zero reference gives every bin a cap of zero whatever the factor.
    const LimitRun r = run_limit(s, silence, 2.0f);
    for (float x : r.out) ASSERT_LT(std::fabs(x), 1e-3f);
}

TEST(LimitSpectrum, CapsEachBinAtTheFactorTimesTheReference) {
    // The signal holds a tone the reference has at a quarter of the level:
    // with factor 2 the output tone is half the input's.
    const std::vector<float> s = sine_wave(256, 16.0 / 256.0, 8000.0f);
    const std::vector<float> ref = sine_wave(256, 16.0 / 256.0, 2000.0f);
    // The cap is 2 x 2000 = 4000 against the signal's 8000; 16 cycles in 256 samples put the tone
    // on one bin.
    const LimitRun r = run_limit(s, ref, 2.0f);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(r.out[i], 0.5f * s[i], 0.05f) << i;
}

TEST(LimitSpectrum, ShortBlocksAreLeftAlone) {
    // 255 samples are one short of the 256-point frame, so every output slot keeps the sentinel.
    const std::vector<float> s = sine_wave(255, 0.05, 1000.0f);
    const LimitRun r = run_limit(s, s, 1.0f);
    for (float x : r.out) ASSERT_EQ(x, sentinel);
}
