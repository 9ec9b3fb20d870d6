// The vector paths against themselves and each other: results that must
// not depend on buffer alignment, in-place use or the work buffer, path 2
// matching path 1 bit for bit where both run the same operations, and the
// large tier's recursion checked against exact values.
#include <gtest/gtest.h>

#include <cstring>

#include "fft_test_support.h"

using namespace fft_test;

namespace {

// One transform with the buffers placed at byte offsets from 16-byte
// alignment. Returns the N+2 (forward) or N (inverse) floats written.
struct Layout {
    int src_offset = 0, dst_offset = 0;
    bool in_place = false, with_work = true;
};

std::vector<float> transform(const Plan& plan, int order, bool inverse, const std::vector<float>& input,
                             const Layout& layout) {
    const size_t n = size_t(1) << order, out_count = inverse ? n : n + 2;
    int work_bytes = 0;
    fft_work_size(plan.p, &work_bytes);
    std::vector<char> work(size_t(work_bytes) + 16);
    void* work_ptr = layout.with_work && work_bytes ? work.data() + 12 : nullptr;  // not 32-byte aligned
    Buffer a(n + 2, layout.src_offset), b(n + 2, layout.dst_offset);
    float* src = a.p;
    std::memcpy(src, input.data(), input.size() * sizeof(float));
    float* dst = layout.in_place ? src : b.p;
    const int status = inverse ? fft_inverse_real(src, dst, plan.p, work_ptr) : fft_forward_real(src, dst, plan.p, work_ptr);
    EXPECT_EQ(status, FftOk);
    return std::vector<float>(dst, dst + out_count);
}

void check_layouts(int order, int flag) {
    const size_t n = size_t(1) << order;
    Plan plan(order, flag);
    ASSERT_EQ(plan.status, FftOk);
    const std::vector<float> samples = random_floats(n, 11 + order);
    const std::vector<float> spectrum = random_floats(n + 2, 12 + order);
    const std::vector<Layout> layouts = {
        {4, 0, false, true}, {8, 0, false, true}, {12, 0, false, true}, {0, 4, false, true},
        {0, 8, false, true}, {0, 12, false, true}, {4, 12, false, false}, {0, 0, true, true},
        {4, 4, true, true},  {8, 8, true, false},  {12, 12, true, true},
    };
    for (bool inverse : {false, true}) {
        const std::vector<float>& input = inverse ? spectrum : samples;
        const std::vector<float> want = transform(plan, order, inverse, input, Layout{});
        for (const Layout& l : layouts)
            EXPECT_TRUE(same_bits(transform(plan, order, inverse, input, l), want))
                << "order " << order << (inverse ? " inverse" : " forward") << " src+" << l.src_offset << " dst+"
                << l.dst_offset << (l.in_place ? " in place" : "") << (l.with_work ? "" : " no work");
    }
}

class FftVectorPath : public testing::TestWithParam<int> {};

TEST_P(FftVectorPath, BitsDoNotDependOnAlignmentPlacementOrWork) {
    ForcedPath path(GetParam());
    for (int order = 0; order <= 18; ++order) {
        check_layouts(order, order % 2 ? ScaleInverse : ScaleForward);
        if (HasFailure()) return;
    }
}

TEST_P(FftVectorPath, SlowBitsDoNotDependOnAlignmentPlacementOrWork) {
    ForcedPath path(GetParam());
    for (int order = 19; order <= 21; ++order) {
        check_layouts(order, ScaleSqrtBoth);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FftVectorPath, testing::Values(1, 2, 3, 4, 5),
                         [](const testing::TestParamInfo<int>& i) { return "path" + std::to_string(i.param); });

// Path 2 runs the same operations as path 1 for orders 0 to 6 and for even
// half orders (odd orders), so the bits agree; at even orders its stages
// differ (a closing radix-2 stage against path 1's radix-2 second stage)
// and only the rounding may differ.
TEST(FftPathAgreement, SseThreeMatchesSseTwo) {
    for (int order = 0; order <= 19; ++order) {
        const size_t n = size_t(1) << order;
        const bool identical = order <= 6 || order % 2 == 1;
        for (int flag : {ScaleForward, ScaleInverse, ScaleNone}) {
            const std::vector<float> samples = random_floats(n, 21 + order);
            const std::vector<float> spectrum = random_floats(n + 2, 22 + order);
            std::vector<float> results[2][2];
            for (int path : {1, 2}) {
                ForcedPath forced(path);
                Plan plan(order, flag);
                ASSERT_EQ(plan.status, FftOk);
                results[path - 1][0] = transform(plan, order, false, samples, Layout{});
                results[path - 1][1] = transform(plan, order, true, spectrum, Layout{});
            }
            for (int dir = 0; dir < 2; ++dir) {
                const auto& a = results[0][dir];
                const auto& b = results[1][dir];
                if (identical) {
                    EXPECT_TRUE(same_bits(a, b)) << "order " << order << " flag " << flag << " dir " << dir;
                } else {
                    double err = 0, sig = 0;
                    for (size_t i = 0; i < a.size(); ++i) {
                        err += double(a[i] - b[i]) * double(a[i] - b[i]);
                        sig += double(a[i]) * double(a[i]);
                    }
                    EXPECT_LE(std::sqrt(err / sig), 2e-7 * order) << "order " << order << " dir " << dir;
                    EXPECT_FALSE(same_bits(a, b)) << "order " << order << " dir " << dir;  // different stages
                }
            }
        }
    }
}

// Orders whose rows are themselves split once more (path 1 from order 25,
// path 2 at order 26): two impulses have an exactly known spectrum.
TEST(FftPathAgreement, SlowRecursiveLargeTier) {
    for (auto [path, order] : {std::pair{1, 25}, std::pair{2, 26}}) {
        ForcedPath forced(path);
        const size_t n = size_t(1) << order;
        Plan plan(order, ScaleInverse);
        ASSERT_EQ(plan.status, FftOk);
        const size_t a = 3, b = 1000001;
        std::vector<float> buf(n + 2, 0.0f);
        buf[a] = 1.0f;
        buf[b] = -0.5f;
        ASSERT_EQ(fft_forward_real_inplace(buf.data(), plan.p, nullptr), FftOk);
        double err = 0, sig = 0;
        for (size_t k = 0; k <= n / 2; ++k) {
            const double ta = -2.0 * M_PI * double((a * k) % n) / double(n);
            const double tb = -2.0 * M_PI * double((b * k) % n) / double(n);
            const double re = std::cos(ta) - 0.5 * std::cos(tb), im = std::sin(ta) - 0.5 * std::sin(tb);
            err += (buf[2 * k] - re) * (buf[2 * k] - re) + (buf[2 * k + 1] - im) * (buf[2 * k + 1] - im);
            sig += re * re + im * im;
        }
        EXPECT_LE(std::sqrt(err / sig), 2e-7 * order) << "path " << path;
        ASSERT_EQ(fft_inverse_real_inplace(buf.data(), plan.p, nullptr), FftOk);
        EXPECT_NEAR(buf[a], 1.0f, 1e-5f);
        EXPECT_NEAR(buf[b], -0.5f, 1e-5f);
        EXPECT_NEAR(buf[a + 1], 0.0f, 1e-5f);
    }
}

}  // namespace
