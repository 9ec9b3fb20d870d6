// Processor detection: the feature mask and the path each mask selects.
#include <gtest/gtest.h>

#include "fft/fft_plan.h"
#include "platform/cpu_features.h"

namespace {

// Each mask maps to one path number. A feature does not raise the path unless the features it
// builds on are also present: SSE without SSE2 stays at path 0, and AVX reaches path 5 only
// together with the saved-state bit.
TEST(FftCpu, PathRuleTakesTheFirstMatchingFeature) {
    struct Case {
        uint64_t mask;
        int path;
    };
    const Case cases[] = {
        {0, 0},
        {CpuMmx | CpuSse, 0},
        {CpuSse | CpuSse2, 1},
        {CpuSse2 | CpuSse3, 2},
        {CpuSse2 | CpuSse3 | CpuSsse3, 3},
        {CpuSse2 | CpuSse41, 4},  // SSE4.1 wins whatever SSSE3 says
        {CpuSse2 | CpuSse3 | CpuSsse3 | CpuSse41 | CpuAvx, 4},  // AVX state not saved
        {CpuSse2 | CpuSse41 | CpuAvx | CpuOsSavesYmm, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(fft_path_for_features(c.mask), c.path) << std::hex << c.mask;
}

TEST(FftCpu, MaskBitsFromTheRegisters) {
    // The two words are laid out as the processor's feature query returns them. The expected mask
    // lists the ten features these set bits are read as, and the third argument stands for the
    // XCR0 test.
    const uint32_t edx = (1u << 23) | (1u << 25) | (1u << 26);
    const uint32_t ecx = 1u | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 22) | (1u << 25) | (1u << 1);
    EXPECT_EQ(cpu_feature_mask_from(edx, ecx, true),
              uint64_t(CpuMmx | CpuSse | CpuSse2 | CpuSse3 | CpuSsse3 | CpuSse41 | CpuSse42 | CpuMovbe | CpuAes |
                       CpuPclmulqdq));
    // The saved-state bit needs OSXSAVE, AVX and the XCR0 test together.
    const uint32_t avx = (1u << 27) | (1u << 28);
    EXPECT_EQ(cpu_feature_mask_from(0, avx, true), uint64_t(CpuAvx | CpuOsSavesYmm));
    EXPECT_EQ(cpu_feature_mask_from(0, avx, false), uint64_t(CpuAvx));
    // With one of the two AVX-related bits missing, a passing XCR0 test still leaves the
    // saved-state bit clear.
    EXPECT_EQ(cpu_feature_mask_from(0, 1u << 28, true), uint64_t(CpuAvx));
}

TEST(FftCpu, SelectionFallsBackToTheHighestBuiltPath) {
    // A requested path above the highest built one is clamped to it. For example, with paths up to
    // 3 built, requests 4 and 5 both select 3.
    const int top = fft_highest_built_path();
    for (int q = 0; q <= 5; ++q) EXPECT_EQ(fft_select_path(q), q < top ? q : top);
}

TEST(FftCpu, InitSelectsFromThisProcessorsFeatures) {
    uint64_t mask = 0;
    // A null mask pointer gives -8; a valid pointer is filled and gives 0.
    ASSERT_EQ(fft_cpu_features_query(&mask, nullptr), 0);
    EXPECT_EQ(fft_cpu_features_query(nullptr, nullptr), -8);
    const int result = fft_cpu_init();
    EXPECT_EQ(result, cpu_is_genuine_intel() ? 0 : 20);
    // Init keeps the path the selection rule gives for this processor's own mask.
    EXPECT_EQ(fft_cpu_path(), fft_select_path(fft_path_for_features(mask)));
    EXPECT_NE(mask & CpuSse2, 0u);  // the x86-64 baseline
    // Forcing path 0 here leaves the portable path selected for the tests that follow in the same
    // run.
    fft_force_path(0);
}

}  // namespace
