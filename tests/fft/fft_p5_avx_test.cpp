// Path 5's eight-lane form against the four-lane code of paths 3 to 5: the
// medium tier's transforms and stage passes, the split and the merge give
// the same bits for every size, placement and alignment, and so do whole transforms on path 5 against
// path 4. The direct comparisons skip on processors without AVX (path 5
// then runs the four-lane code itself).
#include <gtest/gtest.h>

#include <cstring>

#include "fft/fft_p345.h"
#include "fft/fft_p5_avx.h"
#include "fft_p345_support.h"
#include "fft_test_support.h"

using namespace fft_test;

namespace {

// A path-4 plan of order h + 1: the tables of the split and merge of 2^h
// bins.
struct SplitTables {
    ForcedPath path{4};  // path 4 for the life of the tables: before the plan
    Plan plan;
    const float* split;
    const float* merge;
    explicit SplitTables(int h) : plan(h + 1, ScaleNone) {
        split = plan_table<float>(plan.p, plan.p->split_forward);
        merge = plan_table<float>(plan.p, plan.p->split_inverse);
    }
};

#define SKIP_WITHOUT_AVX() \
    if (!fft_avx_runs()) GTEST_SKIP() << "no AVX on this processor"

// Every size of the medium tier, both directions, unscaled and scaled:
// out of place into an aligned destination (the work area untouched), from
// and to arrays 4, 8 and 12 bytes off alignment, and in place.
void expect_medium_tier_matches(int first_h, int last_h) {
    for (int h = first_h; h <= last_h; ++h) {
        const size_t n = size_t(1) << h;
        const Tables tables(h);
        const float* twiddles = h > 3 ? tables.twiddles : nullptr;  // not read at 8 values
        const int32_t* bitrev = tables.index.data();
        const std::vector<float> x = random_floats(2 * n, 70 + h);
        Buffer work(2 * n, 0), want(2 * n, 0), got(2 * n, 0);
        for (bool inverse : {false, true})
            for (const float* factor : {static_cast<const float*>(nullptr), &x[5]}) {
                SCOPED_TRACE(testing::Message() << "n " << n << (inverse ? " inverse" : " forward")
                                                << (factor ? " scaled" : ""));
                if (factor)
                    cfft_medium_scaled_p345(inverse, x.data(), want.p, int(n), twiddles, bitrev, work.p, *factor);
                else
                    (inverse ? cfft_inv_medium_p345 : cfft_fwd_medium_p345)(x.data(), want.p, int(n), twiddles,
                                                                            bitrev, work.p);
                std::fill(work.p, work.p + 2 * n, 5.0f);
                cfft_medium_p5_avx(inverse, x.data(), got.p, int(n), twiddles, bitrev, work.p, factor);
                EXPECT_TRUE(same_bits(got.p, want.p, 2 * n));
                EXPECT_EQ(work.p[0], 5.0f);
                EXPECT_EQ(work.p[2 * n - 1], 5.0f);
                for (int src_offset : {4, 8, 12})
                    for (int dst_offset : {0, 4, 8, 12}) {
                        Buffer src(2 * n, src_offset), dst(2 * n, dst_offset);
                        std::memcpy(src.p, x.data(), 8 * n);
                        cfft_medium_p5_avx(inverse, src.p, dst.p, int(n), twiddles, bitrev, work.p, factor);
                        EXPECT_TRUE(same_bits(dst.p, want.p, 2 * n)) << src_offset << " to " << dst_offset;
                        EXPECT_TRUE(same_bits(src.p, x.data(), 2 * n));
                        cfft_medium_p5_avx(inverse, src.p, src.p, int(n), twiddles, bitrev, work.p, factor);
                        EXPECT_TRUE(same_bits(src.p, want.p, 2 * n)) << "in place at " << src_offset;
                    }
            }
        if (testing::Test::HasFailure()) return;
    }
}

// Unblocked up to 2,048 values, blocked from 4,096.
TEST(FftP5Avx, MediumTierMatchesFourLanesToOrder13) {
    SKIP_WITHOUT_AVX();
    expect_medium_tier_matches(3, 13);
}

TEST(FftP5Avx, MediumTierMatchesFourLanesAtOrders14To16) {
    SKIP_WITHOUT_AVX();
    expect_medium_tier_matches(14, 16);
}

// The stage passes, unblocked and blocked (from 4,096 values), both
// directions, both output forms, in place on aligned data and through the
// work area on data 4, 8 and 12 bytes off alignment.
TEST(FftP5Avx, StagePassesMatchFourLanes) {
    SKIP_WITHOUT_AVX();
    for (int h = 5; h <= 14; ++h) {
        const size_t n = size_t(1) << h;
        const Tables tables(h);
        const std::vector<float> y = random_floats(2 * n, 110 + h);
        Buffer work(2 * n, 0);
        for (bool inverse : {false, true})
            for (int interleaved : {1, 0})
                for (int offset : {0, 4, 8, 12}) {
                    SCOPED_TRACE(testing::Message() << "n " << n << (inverse ? " inverse" : " forward") << " output "
                                                    << interleaved << " offset " << offset);
                    Buffer want(2 * n, offset), got(2 * n, offset);
                    std::memcpy(want.p, y.data(), 8 * n);
                    std::memcpy(got.p, y.data(), 8 * n);
                    (inverse ? cfft_inv_stages_p345 : cfft_fwd_stages_p345)(want.p, int(n), tables.twiddles, work.p,
                                                                          interleaved);
                    cfft_stages_p5_avx(inverse, got.p, int(n), tables.twiddles, work.p, interleaved);
                    EXPECT_TRUE(same_bits(got.p, want.p, 2 * n));
                }
        if (HasFailure()) return;
    }
}

// The split and the merge of every size from 16 bins, in place and (the
// merge) out of place, at every 4-byte alignment; floats 0, 1 and past bin
// n/2 keep what they held.
TEST(FftP5Avx, SplitAndMergeMatchFourLanes) {
    SKIP_WITHOUT_AVX();
    for (int h = 4; h <= 16; ++h) {
        const size_t n = size_t(1) << h, floats = 2 * n + 4;
        const SplitTables t(h);
        ASSERT_EQ(t.plan.status, FftOk);
        const std::vector<float> z = random_floats(floats, 90 + h);
        for (int offset : {0, 4, 8, 12}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " offset " << offset);
            Buffer want(floats, offset), got(floats, offset), src(floats, (offset + 4) % 16);
            std::memcpy(want.p, z.data(), 4 * floats);
            std::memcpy(got.p, z.data(), 4 * floats);
            rfft_fwd_split_p345(want.p, int(n), t.split);
            rfft_fwd_split_p5_avx(got.p, int(n), t.split);
            EXPECT_TRUE(same_bits(got.p, want.p, floats)) << "split";

            std::memcpy(want.p, z.data(), 4 * floats);
            std::memcpy(got.p, z.data(), 4 * floats);
            rfft_inv_merge_p345(want.p, want.p, int(n), t.merge);
            rfft_inv_merge_p5_avx(got.p, got.p, int(n), t.merge);
            EXPECT_TRUE(same_bits(got.p, want.p, floats)) << "merge in place";

            std::memcpy(src.p, z.data(), 4 * floats);
            std::memcpy(got.p, z.data() + 1, 4 * (floats - 1));
            rfft_inv_merge_p5_avx(src.p, got.p, int(n), t.merge);
            EXPECT_TRUE(same_bits(got.p + 2, want.p + 2, 2 * n - 2)) << "merge out of place";
            EXPECT_EQ(got.p[1], z[2]);
            EXPECT_EQ(got.p[2 * n], z[2 * n + 1]);
            EXPECT_TRUE(same_bits(src.p, z.data(), floats));
        }
        if (HasFailure()) return;
    }
}

// Whole real transforms on path 5 against path 4, the four-lane code that
// path 5 runs without AVX: every scale flag, in place and out of place,
// with caller arrays off alignment, every order that the tests cover.
void expect_path5_matches_path4(int first_order, int last_order) {
    struct Place {
        int src_offset, dst_offset;
        bool in_place;
    };
    const Place places[] = {{0, 0, false}, {4, 12, false}, {8, 0, false}, {0, 0, true}, {12, 12, true}};
    for (int order = first_order; order <= last_order; ++order) {
        const size_t n = size_t(1) << order;
        const std::vector<float> samples = random_floats(n, 500 + order);
        const std::vector<float> spectrum = random_floats(n + 2, 600 + order);
        // The program's flag, and in turn each of the others.
        const int other_flag = order % 3 == 0 ? ScaleForward : order % 3 == 1 ? ScaleSqrtBoth : ScaleNone;
        for (int flag : {int(ScaleInverse), other_flag})
            for (bool inverse : {false, true})
                for (const Place& place : places) {
                    const std::vector<float>& input = inverse ? spectrum : samples;
                    const size_t out_count = inverse ? n : n + 2;
                    std::vector<float> results[2];
                    for (int path : {4, 5}) {
                        ForcedPath forced(path);
                        Plan plan(order, flag);
                        ASSERT_EQ(plan.status, FftOk);
                        Buffer a(n + 2, place.src_offset), b(n + 2, place.dst_offset);
                        std::memcpy(a.p, input.data(), input.size() * sizeof(float));
                        float* dst = place.in_place ? a.p : b.p;
                        const int status = inverse ? fft_inverse_real(a.p, dst, plan.p, nullptr)
                                                   : fft_forward_real(a.p, dst, plan.p, nullptr);
                        ASSERT_EQ(status, FftOk);
                        results[path - 4].assign(dst, dst + out_count);
                    }
                    EXPECT_TRUE(same_bits(results[1], results[0]))
                        << "order " << order << " flag " << flag << (inverse ? " inverse" : " forward") << " src+"
                        << place.src_offset << " dst+" << place.dst_offset << (place.in_place ? " in place" : "");
                }
        if (testing::Test::HasFailure()) return;
    }
}

TEST(FftP5Avx, TransformsMatchPathFour) { expect_path5_matches_path4(1, 14); }

// The largest medium-tier orders, order 18 (the stage passes after a bit
// reversal) and 19 and 20 (the large tier).
TEST(FftP5Avx, SlowTransformsMatchPathFour) { expect_path5_matches_path4(15, 20); }

}  // namespace
