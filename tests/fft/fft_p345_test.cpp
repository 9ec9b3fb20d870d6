// Paths 3 to 5: plan sizes and tables, the medium tier against the bit
// reversal and stage passes, the permutations, the small kernels' exact
// networks, the scaling step, and the three paths against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fft/fft_memory.h"
#include "fft/fft_p345.h"
#include "fft_p345_support.h"
#include "fft_test_support.h"

using namespace fft_test;

namespace {

int path_plan_sizes(int path, int order, int flag, int* plan, int* scratch, int* work) {
    return fft_path_ops(path)->plan_size(order, flag, 1, plan, scratch, work);
}

TEST(FftP345Plan, SizesByOrderAndPath) {
    struct Case {
        int order, plan3, plan45, scratch, work3, work45;
    };
    const Case cases[] = {
        {0, 116, 116, 0, 0, 0},
        {4, 116, 116, 0, 0, 0},
        {5, 256, 256, 0, 0, 0},
        {7, 1280, 1280, 0, 544, 544},
        {10, 8896, 8896, 0, 4128, 4128},
        {11, 17600, 17600, 2112, 8224, 8224},
        {16, 557248, 557248, 65600, 262176, 262176},
        {18, -1, -1, -1, 1048608, 1048608},  // the largest stage-pass transform
        {19, -1, -1, -1, 131104, 131104},    // rows of 2^14 in the large tier
        {23, -1, -1, -1, 262176, 131104},    // column blocks of 2^15 against 2^14
        {24, 142868672, 143130816, -1, -1, -1},
    };
    for (const Case& c : cases)
        for (int path : {3, 4, 5}) {
            int plan = 0, scratch = 0, work = 0;
            ASSERT_EQ(path_plan_sizes(path, c.order, ScaleInverse, &plan, &scratch, &work), FftOk);
            SCOPED_TRACE(testing::Message() << "path " << path << " order " << c.order);
            if (c.plan3 >= 0) {
                EXPECT_EQ(plan, path == 3 ? c.plan3 : c.plan45);
            }
            if (c.scratch >= 0) {
                EXPECT_EQ(scratch, c.scratch);
            }
            if (c.work3 >= 0) {
                EXPECT_EQ(work, path == 3 ? c.work3 : c.work45);
            }
        }
}

TEST(FftP345Plan, SizeAndInitRejectInOrder) {
    int plan, scratch, work;
    EXPECT_EQ(fft_plan_size_p4(-1, ScaleInverse, 1, nullptr, &scratch, &work), FftBadOrder);  // range first
    EXPECT_EQ(fft_plan_size_p4(31, ScaleInverse, 1, &plan, &scratch, &work), FftBadOrder);
    EXPECT_EQ(fft_plan_size_p4(7, ScaleInverse, 1, &plan, nullptr, &work), FftNullPointer);
    EXPECT_EQ(fft_plan_size_p4(7, 3, 1, &plan, &scratch, &work), FftBadScaleFlag);
    for (int order : {28, 29, 30}) {
        EXPECT_EQ(fft_plan_size_p5(order, ScaleInverse, 1, &plan, &scratch, &work), FftBadOrder);
    }
    alignas(32) char memory[256] = {};
    FftPlan* out = nullptr;
    EXPECT_EQ(fft_plan_init_p3(nullptr, -1, ScaleInverse, 1, memory, nullptr), FftNullPointer);
    EXPECT_EQ(fft_plan_init_p3(&out, 28, ScaleInverse, 1, memory, nullptr), FftBadOrder);
    EXPECT_EQ(fft_plan_init_p3(&out, 4, ScaleInverse, 1, nullptr, nullptr), FftNullPointer);
    EXPECT_EQ(fft_plan_init_p3(&out, 4, 3, 7, memory, nullptr), FftBadScaleFlag);
    const auto* header = reinterpret_cast<const FftPlan*>(memory);
    EXPECT_EQ(header->tag, 0);
    EXPECT_EQ(header->order, 4);
    EXPECT_EQ(header->hint, 7);
    EXPECT_EQ(out, nullptr);
    // From order 11 the sine table needs the scratch block.
    std::vector<char> big(20000);
    EXPECT_EQ(fft_plan_init_p5(&out, 11, ScaleInverse, 1, big.data(), nullptr), FftNullPointer);
    EXPECT_EQ(out, nullptr);
}

// Where each table lies in the block and what the header holds.
TEST(FftP345Plan, LayoutAndHeader) {
    struct Case {
        int order;
        uint32_t bitrev, twiddle, split_forward, split_inverse;
    };
    const Case cases[] = {
        {4, 0, 0, 0, 0},
        {5, 0, 0, 96, 160},
        {7, 84, 160, 160 + 512, 160 + 512 + 256},  // 17 index entries, 8 x 64 twiddle bytes, 2 x 128 split bytes
    };
    for (const Case& c : cases) {
        int bytes, scratch, work;
        ASSERT_EQ(fft_plan_size_p5(c.order, ScaleSqrtBoth, 1, &bytes, &scratch, &work), FftOk);
        std::vector<char> memory(bytes);
        FftPlan* plan = nullptr;
        ASSERT_EQ(fft_plan_init_p5(&plan, c.order, ScaleSqrtBoth, 9, memory.data() + 1, nullptr), FftOk);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plan) % 32, 0u);
        EXPECT_LE(reinterpret_cast<char*>(plan) + (c.order < 5 ? 84 : c.split_inverse + (2 << c.order)),
                  memory.data() + bytes);
        EXPECT_EQ(plan->tag, 6);
        EXPECT_EQ(plan->owned, 0);
        EXPECT_EQ(plan->hint, 9);
        EXPECT_EQ(plan->scale_forward, 1);
        EXPECT_EQ(plan->scale_inverse, 1);
        EXPECT_EQ(plan->scale_factor, float(1.0 / std::sqrt(double(1 << c.order))));
        EXPECT_EQ(plan->bitrev_table, c.bitrev) << c.order;
        EXPECT_EQ(plan->twiddle_table, c.twiddle) << c.order;
        EXPECT_EQ(plan->split_forward, c.split_forward) << c.order;
        EXPECT_EQ(plan->split_inverse, c.split_inverse) << c.order;
        EXPECT_EQ(plan->work_bytes, c.order >= 7 ? 8 << (c.order - 1) : 0);
    }
}

// The stage twiddle table of 2^7 points: sections for the radix-4 stages
// of length 16 and 64 (per four positions W^p, W^2p, W^3p) and the closing
// radix-2 section of length 128.
TEST(FftP345Plan, StageTwiddleTableSections) {
    std::vector<float> store(2 * 128 + 16);
    float* table = next_boundary<float>(store.data());
    float* end = cfft_twiddle_table_p45(7, fft_sine_for(7, nullptr), table);
    EXPECT_EQ(end, table + 256);  // 8 x 2^7 bytes reserved
    auto expect_root = [](float re, float im, double angle) {
        EXPECT_NEAR(re, std::cos(angle), 1e-7);
        EXPECT_NEAR(im, -std::sin(angle), 1e-7);
    };
    const float* t = table;
    for (int length : {16, 64})
        for (int p = 0; p < length / 4; p += 4, t += 24)
            for (int k = 1; k <= 3; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    expect_root(t[8 * (k - 1) + lane], t[8 * (k - 1) + 4 + lane], 2 * M_PI * k * (p + lane) / length);
    for (int p = 0; p < 64; p += 4, t += 8)
        for (int lane = 0; lane < 4; ++lane) expect_root(t[lane], t[4 + lane], 2 * M_PI * (p + lane) / 128);
    EXPECT_EQ(t - table, 2 * 128 - 8);
    // Path 3's builder gives the same values.
    std::vector<float> other(2 * 128 + 16);
    cfft_twiddle_table_p3(7, fft_sine_for(7, nullptr), next_boundary<float>(other.data()));
    EXPECT_TRUE(same_bits(table, next_boundary<float>(other.data()), 2 * 128 - 8));

    int32_t index[32];
    cfft_bitrev_index_table_p345(6, index);
    const int32_t want[9] = {0, 16, 8, 24, 4, 20, 12, 28, 2};
    EXPECT_EQ(0, std::memcmp(index, want, sizeof want));
    EXPECT_EQ(index[16], 0);
    int32_t untouched = 77;
    EXPECT_EQ(cfft_bitrev_index_table_p345(1, &untouched), &untouched);
    EXPECT_EQ(untouched, 77);
}

// The complete transform equals the bit reversal followed by the stage
// passes bit for bit, whatever the placement and alignment; the stage
// passes give the same values in the split-quad layout.
TEST(FftP345Medium, EqualsBitReversalThenStages) {
    for (int h = 5; h <= 16; ++h) {
        const size_t n = size_t(1) << h;
        const Tables tables(h);
        const std::vector<float> x = random_floats(2 * n, 40 + h);
        Buffer work(2 * n, 0), reversed(2 * n, 0), split(2 * n, 8), out(2 * n, 0), src(2 * n, 8), dst(2 * n, 8);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << (inverse ? " inverse" : " forward"));
            auto medium = inverse ? cfft_inv_medium_p345 : cfft_fwd_medium_p345;
            auto stages = inverse ? cfft_inv_stages_p345 : cfft_fwd_stages_p345;
            cfft_bitrev_copy_p345(x.data(), reversed.p, int(n), tables.index.data());
            std::memcpy(split.p, reversed.p, 8 * n);
            stages(reversed.p, int(n), tables.twiddles, work.p, 1);
            stages(split.p, int(n), tables.twiddles, work.p, 0);  // misaligned: through the work buffer
            for (size_t g = 0; g < n; g += 4)
                for (int lane = 0; lane < 4; ++lane) {
                    ASSERT_EQ(split.p[2 * g + lane], reversed.p[2 * (g + lane)]);
                    ASSERT_EQ(split.p[2 * g + 4 + lane], reversed.p[2 * (g + lane) + 1]);
                }
            // Out of place into an aligned destination: the work area stays untouched.
            std::fill(work.p, work.p + 2 * n, 5.0f);
            medium(x.data(), out.p, int(n), tables.twiddles, tables.index.data(), work.p);
            EXPECT_TRUE(same_bits(out.p, reversed.p, 2 * n));
            EXPECT_EQ(work.p[0], 5.0f);
            EXPECT_EQ(work.p[2 * n - 1], 5.0f);
            // From a misaligned source into a misaligned destination, and in place.
            std::memcpy(src.p, x.data(), 8 * n);
            medium(src.p, dst.p, int(n), tables.twiddles, tables.index.data(), work.p);
            EXPECT_TRUE(same_bits(dst.p, reversed.p, 2 * n));
            EXPECT_TRUE(same_bits(src.p, x.data(), 2 * n));
            medium(src.p, src.p, int(n), tables.twiddles, tables.index.data(), work.p);
            EXPECT_TRUE(same_bits(src.p, reversed.p, 2 * n));
            // The version that scales its results matches a separate scaling pass.
            medium(x.data(), out.p, int(n), tables.twiddles, tables.index.data(), work.p);
            fft_scale_p345(0.37f, out.p, int(2 * n));
            cfft_medium_scaled_p345(inverse, x.data(), dst.p, int(n), tables.twiddles, tables.index.data(), work.p,
                                    0.37f);
            EXPECT_TRUE(same_bits(dst.p, out.p, 2 * n));
        }
        if (HasFailure()) return;
    }
}

// Eight and sixteen points: the direct transform (tables not read) and
// the shortest first pass, against the reference.
TEST(FftP345Medium, SmallestSizesAgainstReference) {
    for (int n : {8, 16}) {
        const Tables tables(n == 8 ? 3 : 4);
        const std::vector<float> x = random_floats(2 * n, 3 + n);
        for (int sign : {-1, 1}) {
            std::vector<std::complex<double>> ref(n);
            for (int i = 0; i < n; ++i) ref[i] = {x[2 * i], x[2 * i + 1]};
            reference_fft(ref, sign);
            Buffer out(2 * n, 8);
            std::vector<float> work(2 * n + 8);
            (sign < 0 ? cfft_fwd_medium_p345 : cfft_inv_medium_p345)(
                x.data(), out.p, n, n == 8 ? nullptr : tables.twiddles, n == 8 ? nullptr : tables.index.data(),
                next_boundary<float>(work.data()));
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(out.p[2 * i], ref[i].real(), 1e-5) << n << " " << i;
                EXPECT_NEAR(out.p[2 * i + 1], ref[i].imag(), 1e-5) << n << " " << i;
            }
        }
    }
}

// Every value i of n lands at rev(i): in place, out of place on both sides
// of the traversal switch, aligned and on an 8-byte boundary.
TEST(FftP345Permutation, BitReversalOfComplexValues) {
    for (int h : {3, 4, 5, 6, 9, 15, 16}) {
        const size_t n = size_t(1) << h;
        const Tables tables(h);
        const std::vector<float> x = numbered(2 * n);
        for (int offset : {0, 8}) {
            Buffer a(2 * n, offset), b(2 * n, offset);
            std::memcpy(a.p, x.data(), 8 * n);
            cfft_bitrev_copy_p345(a.p, b.p, int(n), tables.index.data());
            EXPECT_TRUE(same_bits(a.p, x.data(), 2 * n));
            cfft_bitrev_inplace_p345(a.p, int(n), tables.index.data());
            EXPECT_TRUE(same_bits(a.p, b.p, 2 * n)) << n;
            for (size_t i = 0; i < n; ++i) {
                const size_t from = size_t(bit_reverse(int64_t(i), h));
                ASSERT_EQ(b.p[2 * i], x[2 * from]) << "n " << n << " i " << i;
                ASSERT_EQ(b.p[2 * i + 1], x[2 * from + 1]);
            }
            cfft_bitrev_inplace_p345(a.p, int(n), tables.index.data());
            EXPECT_TRUE(same_bits(a.p, x.data(), 2 * n));  // its own inverse
        }
    }
    // The pair-list form: the 12-bit reversal of 4096 values as two rows.
    std::vector<int32_t> pairs(1025 + 8);
    cfft_bitrev_pair_table_p345(12, pairs.data());
    const std::vector<float> x = numbered(8192);
    for (int offset : {0, 4, 8}) {
        Buffer a(8192, offset);
        std::memcpy(a.p, x.data(), sizeof(float) * 8192);
        cfft_bitrev_block_p345(a.p, 4096, pairs.data());
        for (size_t i = 0; i < 4096; ++i) {
            const size_t from = size_t(bit_reverse(int64_t(i), 12));
            ASSERT_EQ(a.p[2 * i], x[2 * from]) << i;
            ASSERT_EQ(a.p[2 * i + 1], x[2 * from + 1]) << i;
        }
    }
    Buffer tiny(8, 0);
    std::fill(tiny.p, tiny.p + 8, 1.0f);
    cfft_bitrev_block_p345(tiny.p, 2, pairs.data());
    EXPECT_EQ(tiny.p[2], 1.0f);
}

// Exact outputs of the small kernels: the signs of the exponents and the
// constants of the networks.
TEST(FftP345SmallKernels, ExactValues) {
    const FftKernelGroup& fwd = fft_small_kernels_p345(0);
    const FftKernelGroup& inv = fft_small_kernels_p345(1);
    const float c = 0.707106769f;
    {  // complex, 4 points, impulse at 1: (1, -i, -1, i) and (1, i, -1, -i)
        const float x[8] = {0, 0, 1, 0, 0, 0, 0, 0};
        float y[8];
        fwd.complex[2](x, y);
        const float want_f[8] = {1, 0, 0, -1, -1, 0, 0, 1};
        EXPECT_TRUE(same_bits(y, want_f, 8));
        inv.complex[2](x, y);
        const float want_i[8] = {1, 0, 0, 1, -1, 0, 0, -1};
        EXPECT_TRUE(same_bits(y, want_i, 8));
    }
    {  // complex, 8 and 32 points, impulse at 1
        float x[64] = {}, y[64];
        x[2] = 1;
        fwd.complex[3](x, y);
        EXPECT_EQ(y[2], c);
        EXPECT_EQ(y[3], -c);
        EXPECT_EQ(y[10], -c);
        EXPECT_EQ(y[11], c);
        inv.complex[3](x, y);
        EXPECT_EQ(y[2], c);
        EXPECT_EQ(y[3], c);
        EXPECT_EQ(y[10], -c);
        EXPECT_EQ(y[11], -c);
        inv.complex[5](x, y);
        EXPECT_EQ(y[2], 0.980785251f);
        EXPECT_EQ(y[3], 0.195090324f);
    }
    {  // real, 4 samples (0, 1, 0, 0): X0 = 1, X2 = -1, X1 = -i
        const float x[4] = {0, 1, 0, 0};
        float y[4];
        fwd.real[2](x, y);
        const float want[4] = {1, -1, 0, -1};
        EXPECT_TRUE(same_bits(y, want, 4));
    }
    {  // real, 8 samples, impulse at 1
        const float x[8] = {0, 1, 0, 0, 0, 0, 0, 0};
        float y[8];
        fwd.real[3](x, y);
        EXPECT_EQ(y[0], 1.0f);
        EXPECT_EQ(y[1], -1.0f);
        EXPECT_EQ(y[2], c);
        EXPECT_EQ(y[3], -c);
        EXPECT_EQ(y[6], -c);
        EXPECT_EQ(y[7], -c);
    }
}

// Against the reference for every kernel; scaled kernels with factor 1
// give the plain kernels' bits; in place and on any float alignment give
// the same bits.
TEST(FftP345SmallKernels, EveryKernelAgainstReference) {
    for (int direction : {0, 1}) {
        const FftKernelGroup& g = fft_small_kernels_p345(direction);
        const int sign = direction ? 1 : -1;
        for (int order = 0; order <= 5; ++order) {
            SCOPED_TRACE(testing::Message() << "direction " << direction << " order " << order);
            const int n = 1 << order;
            // Complex.
            const std::vector<float> z = random_floats(2 * n, 500 + order);
            std::vector<std::complex<double>> ref(n);
            for (int i = 0; i < n; ++i) ref[i] = {z[2 * i], z[2 * i + 1]};
            reference_fft(ref, sign);
            std::vector<float> out(2 * n), scaled(2 * n), in_place(z);
            g.complex[order](z.data(), out.data());
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(out[2 * i], ref[i].real(), 2e-6 * n);
                EXPECT_NEAR(out[2 * i + 1], ref[i].imag(), 2e-6 * n);
            }
            g.complex_scaled[order](z.data(), scaled.data(), 1.0f);
            EXPECT_TRUE(same_bits(scaled.data(), out.data(), 2 * n));
            g.complex_scaled[order](z.data(), scaled.data(), 0.25f);
            for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(scaled[i], out[i] * 0.25f);
            g.complex[order](in_place.data(), in_place.data());
            EXPECT_TRUE(same_bits(in_place.data(), out.data(), 2 * n));
            for (int offset : {4, 8}) {
                Buffer a(2 * n, offset), b(2 * n, offset);
                std::memcpy(a.p, z.data(), 8 * n);
                g.complex[order](a.p, b.p);
                EXPECT_TRUE(same_bits(b.p, out.data(), 2 * n));
            }
            // Real: forward kernels against the reference spectrum, inverse
            // kernels against the reference inverse of a packed spectrum.
            const std::vector<float> x = random_floats(n, 600 + order);
            std::vector<float> packed(n), real_scaled(n), real_in_place(x);
            g.real[order](x.data(), packed.data());
            if (direction == 0) {
                const auto spectrum = reference_forward(x);
                EXPECT_NEAR(packed[0], spectrum[0].real(), 2e-6 * n);
                if (n > 1) {
                    EXPECT_NEAR(packed[1], spectrum[n / 2].real(), 2e-6 * n);
                }
                for (int k = 1; k < n / 2; ++k) {
                    EXPECT_NEAR(packed[2 * k], spectrum[k].real(), 2e-6 * n);
                    EXPECT_NEAR(packed[2 * k + 1], spectrum[k].imag(), 2e-6 * n);
                }
            } else {
                std::vector<float> half(n + 2, 0.0f);  // the packed input as a half spectrum
                half[0] = x[0];
                if (n > 1) half[n] = x[1];
                for (int k = 2; k < n; ++k) half[k] = x[k];
                const auto samples = reference_inverse(half, n);
                for (int i = 0; i < n; ++i) EXPECT_NEAR(packed[i], samples[i], 4e-6 * n);
            }
            g.real_scaled[order](x.data(), real_scaled.data(), 1.0f);
            EXPECT_TRUE(same_bits(real_scaled.data(), packed.data(), n));
            g.real[order](real_in_place.data(), real_in_place.data());
            EXPECT_TRUE(same_bits(real_in_place.data(), packed.data(), n));
        }
    }
}

// Forward then inverse returns N times the input; a scaled inverse with
// factor 1/N returns the input.
TEST(FftP345SmallKernels, ForwardThenInverse) {
    const FftKernelGroup& fwd = fft_small_kernels_p345(0);
    const FftKernelGroup& inv = fft_small_kernels_p345(1);
    for (int order = 1; order <= 5; ++order) {
        const int n = 1 << order;
        const std::vector<float> x = random_floats(2 * n, 700 + order);
        std::vector<float> y(2 * n), back(2 * n);
        fwd.complex[order](x.data(), y.data());
        inv.complex_scaled[order](y.data(), back.data(), 1.0f / float(n));
        for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(back[i], x[i], 1e-6) << order;
        fwd.real[order](x.data(), y.data());
        inv.real_scaled[order](y.data(), back.data(), 1.0f / float(n));
        for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 1e-6) << order;
    }
}

TEST(FftP345Scale, StatusesAndExactRegion) {
    const float nan = std::nanf("");
    float a[3] = {nan, INFINITY, 2.0f};
    EXPECT_EQ(fft_scale_p345(1.0f, a, 3), FftOk);
    EXPECT_TRUE(std::isnan(a[0]));
    EXPECT_EQ(a[1], INFINITY);
    EXPECT_EQ(fft_scale_p345(-0.0f, a, 3), FftOk);
    for (float v : a) {
        EXPECT_EQ(v, 0.0f);
        EXPECT_FALSE(std::signbit(v));
    }
    EXPECT_EQ(fft_scale_p345(1.0f, a, 0), FftBadSize);
    EXPECT_EQ(fft_scale_p345(2.0f, nullptr, -1), FftNullPointer);
    // 10, 11 and 40 floats at 0, 4 and 12 bytes past a 16-byte boundary:
    // one product per float, nothing outside the range.
    for (int count : {10, 11, 40})
        for (int offset : {0, 4, 12}) {
            std::vector<unsigned char> store(4 * count + 64, 0);
            unsigned char* base = reinterpret_cast<unsigned char*>(
                (reinterpret_cast<uintptr_t>(store.data()) + 16 + 15) & ~uintptr_t(15));
            auto* p = reinterpret_cast<float*>(base + offset);
            for (int i = -1; i <= count; ++i) {
                const float v = 1.5f + float(i);
                std::memcpy(reinterpret_cast<unsigned char*>(p + i), &v, 4);
            }
            fft_mul_scalar_p345(0.5f, p, count);
            for (int i = -1; i <= count; ++i) {
                float v;
                std::memcpy(&v, reinterpret_cast<unsigned char*>(p + i), 4);
                EXPECT_EQ(v, (i < 0 || i == count) ? 1.5f + float(i) : (1.5f + float(i)) * 0.5f)
                    << count << " at " << offset << " float " << i;
            }
        }
}

// The streaming zero fill and copy of large blocks write exactly their
// bytes.
TEST(FftP345Memory, LargeZeroAndCopyTouchExactlyTheirBytes) {
    const int n = (4 << 20) + 77;
    std::vector<unsigned char> src(n), dst(n + 64, 0xee);
    for (int i = 0; i < n; ++i) src[i] = static_cast<unsigned char>(i * 13 + 5);
    ASSERT_EQ(fft_copy_checked_p345(src.data(), dst.data() + 3, n), FftOk);
    EXPECT_EQ(dst[2], 0xee);
    EXPECT_EQ(0, std::memcmp(dst.data() + 3, src.data(), n));
    EXPECT_EQ(dst[n + 3], 0xee);
    ASSERT_EQ(fft_zero_bytes_checked_p345(dst.data() + 5, n - 9), FftOk);
    EXPECT_EQ(dst[4], src[1]);
    for (int i = 5; i < n - 4; ++i) ASSERT_EQ(dst[i], 0) << i;
    EXPECT_EQ(dst[n - 4], src[n - 7]);
    EXPECT_EQ(fft_copy_checked_p345(nullptr, dst.data(), 4), FftNullPointer);
    EXPECT_EQ(fft_zero_checked_p345(reinterpret_cast<float*>(dst.data()), 0), FftBadSize);
}

// One transform on the given path; forward gives N+2 floats, inverse N.
std::vector<float> run(int path, int order, int flag, bool inverse, const std::vector<float>& input) {
    ForcedPath forced(path);
    Plan plan(order, flag);
    EXPECT_EQ(plan.status, FftOk);
    const size_t n = size_t(1) << order;
    std::vector<float> out(inverse ? n : n + 2);
    const int status = inverse ? fft_inverse_real(input.data(), out.data(), plan.p, nullptr)
                               : fft_forward_real(input.data(), out.data(), plan.p, nullptr);
    EXPECT_EQ(status, FftOk);
    return out;
}

// The three paths run the same code; their plans agree up to order 21, so
// their results do too; paths 4 and 5 agree at every order.
void expect_paths_agree(int first_order, int last_order, std::initializer_list<int> paths) {
    for (int order = first_order; order <= last_order; ++order) {
        const size_t n = size_t(1) << order;
        const std::vector<float> samples = random_floats(n, 800 + order);
        const std::vector<float> spectrum = random_floats(n + 2, 900 + order);
        const int flag = order % 3 == 0 ? ScaleInverse : order % 3 == 1 ? ScaleSqrtBoth : ScaleForward;
        std::vector<float> want_f, want_i;
        for (int path : paths) {
            const auto f = run(path, order, flag, false, samples);
            const auto i = run(path, order, flag, true, spectrum);
            if (want_f.empty()) {
                want_f = f;
                want_i = i;
                continue;
            }
            EXPECT_TRUE(same_bits(f.data(), want_f.data(), f.size())) << "path " << path << " order " << order;
            EXPECT_TRUE(same_bits(i.data(), want_i.data(), i.size())) << "path " << path << " order " << order;
        }
    }
}

TEST(FftP345Paths, BitIdenticalWherePlansAgree) { expect_paths_agree(0, 18, {3, 4, 5}); }

TEST(FftP345Paths, SlowBitIdenticalWherePlansAgree) {
    expect_paths_agree(19, 21, {3, 4, 5});
    expect_paths_agree(22, 24, {4, 5});
}

}  // namespace
