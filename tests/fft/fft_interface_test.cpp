// Status codes, exact values, work sizes, plan sizes and the aligned
// allocator of the FFT interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fft/fft_memory.h"
#include "fft/fft_path0.h"
#include "fft/fft_plan_build.h"
#include "fft_test_support.h"

using namespace fft_test;

namespace {

// Order is checked twice: its 0..30 range is checked before the flag, and a size limit is checked
// after it. Rows 28 to 30 with a valid flag fail that second check, while order 29 with flag 3
// fails on the flag.
TEST(FftStatus, CreateChecksOutputFirstThenOrderThenFlag) {
    struct Case {
        bool null_out;
        int order, flag, want;
    };
    const Case cases[] = {
        {true, 40, 0, FftNullPointer},  // null output before any other check
        {false, -1, ScaleInverse, FftBadOrder},
        {false, 28, ScaleInverse, FftBadOrder},
        {false, 29, ScaleInverse, FftBadOrder},
        {false, 30, ScaleInverse, FftBadOrder},
        {false, 31, ScaleInverse, FftBadOrder},
        {false, 31, 0, FftBadOrder},  // order outside 0..30 before the flag
        {false, 5, 0, FftBadScaleFlag},
        {false, 5, 3, FftBadScaleFlag},
        {false, 5, 16, FftBadScaleFlag},
        {false, 29, 3, FftBadScaleFlag},  // flag before the 2^28 limit
    };
    // Every built path is forced in turn, so all of them must report failures in the same order.
    for (int path : built_paths()) {
        ForcedPath forced(path);
        for (const Case& c : cases) {
            // The plan pointer starts at a sentinel address that is never dereferenced, so any
            // write by a failing create would show.
            FftPlan* plan = reinterpret_cast<FftPlan*>(0x1);
            EXPECT_EQ(fft_plan_create(c.null_out ? nullptr : &plan, c.order, c.flag, 1), c.want)
                << "path " << path << " order " << c.order << " flag " << c.flag;
            EXPECT_EQ(plan, reinterpret_cast<FftPlan*>(0x1));  // untouched on failure
        }
    }
}

TEST(FftStatus, OperationsRejectNullAndForeignPlans) {
    // The fake plan is 128 bytes and aligned to 32, so reading its tag stays inside valid memory.
    alignas(32) int32_t fake[32] = {5};  // first word is not the plan tag
    const FftPlan* bad = reinterpret_cast<const FftPlan*>(fake);
    Plan good(4, ScaleInverse);
    ASSERT_EQ(good.status, FftOk);
    // 18 floats is N + 2 for the order-4 plan of 16 samples. That is the packed output, with bins
    // 0 to N/2 stored as real and imaginary pairs.
    float buf[18] = {};
    int bytes = 0;
    struct Case {
        const FftPlan* plan;
        const float* src;
        float* dst;
        int want;
    };
    const Case cases[] = {
        {nullptr, buf, buf, FftNullPointer},
        {bad, buf, buf, FftNotPlan},
        {bad, nullptr, nullptr, FftNotPlan},  // the plan is checked before the buffers
        {good.p, nullptr, buf, FftNullPointer},
        {good.p, buf, nullptr, FftNullPointer},
    };
    for (const Case& c : cases) {
        // The forward and the inverse transform must give the same status for each row.
        EXPECT_EQ(fft_forward_real(c.src, c.dst, c.plan, nullptr), c.want);
        EXPECT_EQ(fft_inverse_real(c.src, c.dst, c.plan, nullptr), c.want);
    }
    // The in-place forms take the plan as their second argument. A null plan gives FftNullPointer
    // and the fake block gives FftNotPlan, as with the out-of-place forms.
    EXPECT_EQ(fft_forward_real_inplace(buf, nullptr, nullptr), FftNullPointer);
    EXPECT_EQ(fft_inverse_real_inplace(buf, bad, nullptr), FftNotPlan);
    EXPECT_EQ(fft_forward_real_inplace(nullptr, good.p, nullptr), FftNullPointer);
    EXPECT_EQ(fft_work_size(nullptr, &bytes), FftNullPointer);
    EXPECT_EQ(fft_work_size(bad, &bytes), FftNotPlan);
    EXPECT_EQ(fft_work_size(good.p, nullptr), FftNullPointer);
    // Freeing a null or fake plan reports a status instead of freeing anything.
    EXPECT_EQ(fft_plan_free(nullptr), FftNullPointer);
    EXPECT_EQ(fft_plan_free(const_cast<FftPlan*>(bad)), FftNotPlan);
}

// fft_work_size by order on each path: the portable path needs a work area
// only from order 14 (its first split into rows and columns); the vector
// paths need one of N/2 complex values from order 7.
TEST(FftWorkSize, ByPathAndOrder) {
    for (int path : built_paths()) {
        ForcedPath forced(path);
        for (int order = 0; order <= 16; ++order) {
            int want;
            // For example, at order 10 a vector path needs 1024 / 2 complex values at 8 bytes
            // each, plus 32: 4128 bytes, the same as the portable path needs at order 16.
            if (path == 0)
                want = order <= 13 ? 0 : order <= 15 ? 2080 : 4128;
            else
                want = order <= 6 ? 0 : (1 << order) / 2 * 8 + 32;
            Plan plan(order, ScaleInverse);
            ASSERT_EQ(plan.status, FftOk);
            // Starting at -1 makes a call that returns FftOk without writing the size fail.
            int bytes = -1;
            ASSERT_EQ(fft_work_size(plan.p, &bytes), FftOk);
            EXPECT_EQ(bytes, want) << "path " << path << " order " << order;
        }
    }
}

// fft_plan_size_p0 gives plan, scratch and work sizes without building a plan. A row whose plan
// size is 0 checks only the work size, at orders 14 and 16.
TEST(FftPlanSize, PortableSizes) {
    struct Case {
        int order, plan, scratch, work;
    };
    const Case cases[] = {
        {0, 116, 0, 0},  {5, 116, 0, 0},          {6, 384, 0, 0},
        {11, 17600, 2112, 0},  // first order with a computed sine table
        {14, 0, 0, 2080}, {16, 0, 0, 4128},
    };
    for (const Case& c : cases) {
        int plan = 0, scratch = 0, work = 0;
        ASSERT_EQ(fft_plan_size_p0(c.order, ScaleInverse, 1, &plan, &scratch, &work), FftOk);
        if (c.plan) {
            EXPECT_EQ(plan, c.plan) << "order " << c.order;
            EXPECT_EQ(scratch, c.scratch) << "order " << c.order;
        }
        EXPECT_EQ(work, c.work) << "order " << c.order;
    }
    // Each out pointer must be non-null. At order 31 the order check comes before the null check,
    // and order 28 fails even with all three pointers given.
    int a, b, c;
    EXPECT_EQ(fft_plan_size_p0(5, ScaleInverse, 1, nullptr, &b, &c), FftNullPointer);
    EXPECT_EQ(fft_plan_size_p0(31, ScaleInverse, 1, nullptr, &b, &c), FftBadOrder);
    EXPECT_EQ(fft_plan_size_p0(28, ScaleInverse, 1, &a, &b, &c), FftBadOrder);
}

// The vector paths size their plans alike for every order the processor
// uses (paths 3 to 5 have larger stage tables only from order 17); the
// portable path agrees with them up to order 11 except at order 5, where
// its plan is a bare header.
TEST(FftPlanSize, PathsAgreeWhereTheirTablesAgree) {
    // The comparison needs path 1 and at least one higher path.
    if (fft_highest_built_path() < 2) GTEST_SKIP() << "vector paths not built";
    // Only the plan and scratch sizes are compared, because the work sizes differ by path as the
    // work-size test shows.
    auto sizes = [](int path, int order) {
        int p = 0, s = 0, w = 0;
        EXPECT_EQ(fft_path_ops(path)->plan_size(order, ScaleInverse, 1, &p, &s, &w), FftOk);
        return std::vector<int>{p, s};
    };
    for (int order = 0; order <= 16; ++order) {
        for (int path = 2; path <= fft_highest_built_path(); ++path) {
            EXPECT_EQ(sizes(1, order), sizes(path, order)) << "path " << path << " order " << order;
        }
        if (order <= 11 && order != 5) {
            EXPECT_EQ(sizes(0, order), sizes(1, order)) << "order " << order;
        }
    }
    // At order 5 the portable plan is the same 116 bytes it is at order 0, while path 1 needs 256.
    EXPECT_EQ(sizes(0, 5)[0], 116);
    EXPECT_EQ(sizes(1, 5)[0], 256);
}

// With two points, bin 0 is x0 + x1 = 2.25 and bin 1 is x0 - x1 = 4.75, both real, in the layout
// re0, im0, re1, im1. ScaleInverse leaves the forward unscaled and halves the inverse, so 3.5 and
// -1.25 come back exactly.
TEST(FftExact, TwoPointsGiveSumAndDifference) {
    for (int path : built_paths()) {
        ForcedPath forced(path);
        Plan plan(1, ScaleInverse);
        const float x[2] = {3.5f, -1.25f};
        // Filling with 9 means an imaginary slot left unwritten would not pass as 0.
        float out[4] = {9, 9, 9, 9};
        ASSERT_EQ(fft_forward_real(x, out, plan.p, nullptr), FftOk);
        EXPECT_EQ(out[0], 2.25f);
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_EQ(out[2], 4.75f);
        EXPECT_EQ(out[3], 0.0f);
        float back[2];
        ASSERT_EQ(fft_inverse_real(out, back, plan.p, nullptr), FftOk);
        EXPECT_EQ(back[0], 3.5f);
        EXPECT_EQ(back[1], -1.25f);
    }
}

TEST(FftExact, OnePointCopiesTheSampleForEveryFlag) {
    for (int path : built_paths()) {
        ForcedPath forced(path);
        // For a single point, N, 1/N and 1/sqrt(N) are all 1, so every flag must return the sample
        // unchanged.
        for (int flag : {ScaleForward, ScaleInverse, ScaleSqrtBoth, ScaleNone}) {
            Plan plan(0, flag);
            const float x = -0.375f;
            float out[2] = {9, 9};
            ASSERT_EQ(fft_forward_real(&x, out, plan.p, nullptr), FftOk);
            EXPECT_EQ(out[0], x);
            EXPECT_EQ(out[1], 0.0f);
            float back = 9;
            ASSERT_EQ(fft_inverse_real(out, &back, plan.p, nullptr), FftOk);
            EXPECT_EQ(back, x);
        }
    }
}

// Signals whose transforms are exact in single precision: a constant, the
// alternating sequence and an impulse, for every order up to 16.
TEST(FftExact, ConstantAlternatingAndImpulse) {
    for (int path : built_paths()) {
        ForcedPath forced(path);
        for (int order = 1; order <= 16; ++order) {
            SCOPED_TRACE(testing::Message() << "path " << path << " order " << order);
            const int n = 1 << order;
            // ScaleNone leaves the forward sums unscaled. At order 4, the constant 0.75 gives 12
            // in bin 0, and the alternating ±0.5 gives 8 in bin N/2 at buf[n].
            Plan plan(order, ScaleNone);
            std::vector<float> buf(n + 2);
            auto check = [&](float want0, float want_nyquist) {
                EXPECT_EQ(buf[0], want0);
                EXPECT_EQ(buf[n], want_nyquist);
                // Only the first nonzero float among 1 to n - 1 is reported, so a wrong result
                // does not flood the log.
                for (int i = 1; i < n; ++i)
                    if (buf[i] != 0.0f) {
                        ADD_FAILURE() << "float " << i << " is " << buf[i];
                        break;
                    }
                EXPECT_EQ(buf[n + 1], 0.0f);
            };
            std::fill(buf.begin(), buf.end(), 0.75f);
            ASSERT_EQ(fft_forward_real_inplace(buf.data(), plan.p, nullptr), FftOk);
            check(0.75f * n, 0.0f);
            for (int i = 0; i < n; ++i) buf[i] = (i & 1) ? -0.5f : 0.5f;
            ASSERT_EQ(fft_forward_real_inplace(buf.data(), plan.p, nullptr), FftOk);
            check(0.0f, 0.5f * n);
            // An impulse at sample 0: every bin is 1.
            std::fill(buf.begin(), buf.end(), 0.0f);
            buf[0] = 1.0f;
            ASSERT_EQ(fft_forward_real_inplace(buf.data(), plan.p, nullptr), FftOk);
            for (int k = 0; k <= n / 2; ++k) {
                EXPECT_EQ(buf[2 * k], 1.0f) << "bin " << k;
                EXPECT_EQ(buf[2 * k + 1], 0.0f) << "bin " << k;
            }
            // Stops at the first path and order that fail, leaving the rest unrun.
            if (HasFailure()) return;
        }
    }
}

TEST(FftExact, ImpulseAtSampleOneOfEight) {
    for (int path : built_paths()) {
        ForcedPath forced(path);
        Plan plan(3, ScaleInverse);
        // Eight samples plus the two extra packed floats. An impulse at sample 1 makes bin 1 equal
        // cos(π/4) - i·sin(π/4), and 6e-8 is about one unit in the last place at 0.707.
        float buf[10] = {0, 1, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(fft_forward_real_inplace(buf, plan.p, nullptr), FftOk);
        EXPECT_NEAR(buf[2], 0.70710677f, 6e-8f);
        EXPECT_NEAR(buf[3], -0.70710677f, 6e-8f);
    }
}

// The inverse never reads the imaginary slots of bins 0 and N/2.
TEST(FftExact, InverseIgnoresTheZeroSlots) {
    for (int path : built_paths()) {
        ForcedPath forced(path);
        for (int order : {1, 2, 4, 5, 6, 7, 10, 12, 14}) {
            const int n = 1 << order;
            Plan plan(order, ScaleInverse);
            std::vector<float> clean = random_floats(n + 2, 77 + order);
            // The two inputs differ only in floats 1 and n + 1, the imaginary slots of bins 0 and
            // N/2. Identical output bits therefore show those slots are never read.
            clean[1] = clean[n + 1] = 0.0f;
            std::vector<float> dirty(clean);
            dirty[1] = 123.0f;
            dirty[n + 1] = -55.0f;
            std::vector<float> a(n), b(n);
            ASSERT_EQ(fft_inverse_real(clean.data(), a.data(), plan.p, nullptr), FftOk);
            ASSERT_EQ(fft_inverse_real(dirty.data(), b.data(), plan.p, nullptr), FftOk);
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), n * sizeof(float))) << "path " << path << " order " << order;
        }
    }
}

// Without a work buffer the transform allocates its own and gives the same
// bits.
TEST(FftExact, NullWorkGivesTheSameBits) {
    for (int path : built_paths()) {
        ForcedPath forced(path);
        for (int order : {7, 12, 14, 16}) {
            const int n = 1 << order;
            Plan plan(order, ScaleForward);
            int bytes = 0;
            // The status is not checked. If the query writes nothing, bytes stays 0 and the first
            // call also passes null.
            fft_work_size(plan.p, &bytes);
            // The extra byte keeps the vector from being empty when the work size is 0.
            std::vector<char> work(bytes + 1);
            const std::vector<float> x = random_floats(n, 5 + order);
            std::vector<float> a(n + 2), b(n + 2);
            ASSERT_EQ(fft_forward_real(x.data(), a.data(), plan.p, bytes ? work.data() : nullptr), FftOk);
            ASSERT_EQ(fft_forward_real(x.data(), b.data(), plan.p, nullptr), FftOk);
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), (n + 2) * sizeof(float)));
        }
    }
}

// Sizes 0 and -5 give null. The other sizes fall on both sides of the 32-byte alignment, and
// fft_aligned_free also accepts null.
TEST(FftAlloc, AlignedBlocksAndNullForNonPositiveSizes) {
    EXPECT_EQ(fft_aligned_alloc(0), nullptr);
    EXPECT_EQ(fft_aligned_alloc(-5), nullptr);
    for (int bytes : {1, 3, 31, 32, 33, 4096, 100000}) {
        void* p = fft_aligned_alloc(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        std::memset(p, 0xab, bytes);  // the whole block is usable
        fft_aligned_free(p);
    }
    fft_aligned_free(nullptr);
}

TEST(FftScale, CheckedScaleAndZeroFill) {
    const float nan = std::nanf("");
    float data[5] = {nan, 1e-40f, 2.0f, -3.0f, 4.0f};
    // A scale of 1 leaves every value as it was, including NaN and the subnormal 1e-40, so nothing
    // is flushed to zero.
    EXPECT_EQ(fft_scale_p0(1.0f, data, 5), FftOk);
    EXPECT_TRUE(std::isnan(data[0]));
    EXPECT_EQ(data[1], 1e-40f);
    EXPECT_EQ(fft_scale_p0(0.5f, data + 2, 3), FftOk);
    EXPECT_EQ(data[2], 1.0f);
    EXPECT_EQ(data[4], 2.0f);
    // A scale of 0 turns even the NaN into 0, which multiplying by 0 would not do, so a zero scale
    // is handled as a fill.
    EXPECT_EQ(fft_scale_p0(0.0f, data, 5), FftOk);
    for (float v : data) EXPECT_EQ(v, 0.0f);
    // A count of zero is FftBadSize, checked here before any data is touched.
    EXPECT_EQ(fft_scale_p0(2.0f, data, 0), FftBadSize);
    EXPECT_EQ(fft_scale_p0(2.0f, nullptr, 3), FftNullPointer);
    EXPECT_EQ(fft_zero_checked_p0(nullptr, 3), FftNullPointer);
    EXPECT_EQ(fft_zero_bytes_checked_p0(data, 0), FftBadSize);
}

// The zero fill and copy write exactly the bytes asked for, at every
// alignment and length around their block sizes.
TEST(FftMemory, ZeroAndCopyTouchExactlyTheirBytes) {
    using Zero = int (*)(void*, int);
    // The portable and path-1 zero fills must pass the same checks. The 0xee fill shows any stray
    // write, and the 48 spare bytes cover the largest offset of 15 plus a tail.
    for (Zero zero : {Zero(fft_zero_bytes_checked_p0), Zero(fft_zero_bytes_checked_p1)}) {
        for (int offset = 0; offset < 16; ++offset)
            for (int n : {1, 3, 4, 5, 15, 16, 31, 32, 33, 63, 64, 65, 200}) {
                std::vector<unsigned char> buf(n + 48, 0xee);
                ASSERT_EQ(zero(buf.data() + offset, n), FftOk);
                for (int i = 0; i < int(buf.size()); ++i)
                    ASSERT_EQ(buf[i], (i >= offset && i < offset + n) ? 0 : 0xee) << n << " at " << offset;
            }
    }
    for (int offset = 0; offset < 16; ++offset)
        for (int n : {1, 7, 63, 64, 65, 129, 1000}) {
            std::vector<unsigned char> src(n), dst(n + 48, 0xee);
            // The source bytes vary with position, so a copy shifted by one byte would not match.
            for (int i = 0; i < n; ++i) src[i] = static_cast<unsigned char>(i * 7 + 1);
            ASSERT_EQ(fft_copy_checked_p1(src.data(), dst.data() + offset, n), FftOk);
            for (int i = 0; i < int(dst.size()); ++i)
                ASSERT_EQ(dst[i], (i >= offset && i < offset + n) ? src[i - offset] : 0xee);
        }
    unsigned char b[4];
    EXPECT_EQ(fft_copy_checked_p1(nullptr, b, 4), FftNullPointer);
    // Copying zero bytes is FftBadSize even when both pointers are valid.
    EXPECT_EQ(fft_copy_checked_p1(b, b + 1, 0), FftBadSize);
}

}  // namespace
