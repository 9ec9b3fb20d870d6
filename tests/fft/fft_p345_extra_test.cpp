// The kernels of paths 3 to 5 that no transform calls, each against the
// live kernel it mirrors: planar and paired transforms against the medium
// tier, planar stage passes against the interleaved ones, the radix-4 pass
// joining phase transforms, the permutations of other widths against the
// bit reversal, and the planar column copies against the interleaved block.
#include <gtest/gtest.h>

#include <cstring>

#include "fft/fft_p345.h"
#include "fft/fft_p345_extra.h"
#include "fft/fft_sse_large.h"
#include "fft_p345_support.h"
#include "fft_test_support.h"

using namespace fft_test;

namespace {

// The complete planar transforms equal the interleaved ones on the same
// values, in place and out of place, on 16- and 4-byte boundaries.
TEST(FftP345Planar, CompleteTransformsEqualTheInterleaved) {
    for (int h : {3, 4, 5, 6, 7, 8, 12}) {
        const size_t n = size_t(1) << h;
        const Tables t(h);
        const std::vector<float> x = random_floats(2 * n, 100 + h);
        Buffer work(2 * n, 0), want(2 * n, 0);
        for (bool inverse : {false, true}) {
            (inverse ? cfft_inv_medium_p345 : cfft_fwd_medium_p345)(x.data(), want.p, int(n), t.twiddles,
                                                                      t.index.data(), work.p);
            auto planar = inverse ? cfft_inv_medium_planar_p345 : cfft_fwd_medium_planar_p345;
            for (int offset : {0, 4}) {
                Buffer re(n, offset), im(n, offset), re_out(n, offset), im_out(n, offset);
                for (size_t i = 0; i < n; ++i) {
                    re.p[i] = x[2 * i];
                    im.p[i] = x[2 * i + 1];
                }
                planar(re.p, im.p, re_out.p, im_out.p, int(n), t.twiddles, t.index.data(), work.p);
                planar(re.p, im.p, re.p, im.p, int(n), t.twiddles, t.index.data(), work.p);  // in place
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(re_out.p[i], want.p[2 * i]) << n << " " << i;
                    ASSERT_EQ(im_out.p[i], want.p[2 * i + 1]) << n << " " << i;
                    ASSERT_EQ(re.p[i], want.p[2 * i]) << n << " " << i;
                    ASSERT_EQ(im.p[i], want.p[2 * i + 1]) << n << " " << i;
                }
            }
        }
    }
}

// The planar stage passes equal the interleaved ones on bit-reversed data.
TEST(FftP345Planar, StagePassesEqualTheInterleaved) {
    for (int h : {5, 6, 7, 8, 9, 12, 13}) {
        const size_t n = size_t(1) << h;
        const Tables t(h);
        const std::vector<float> x = random_floats(2 * n, 200 + h);
        Buffer work(2 * n, 0), want(2 * n, 0);
        for (bool inverse : {false, true}) {
            std::memcpy(want.p, x.data(), 8 * n);
            (inverse ? cfft_inv_stages_p345 : cfft_fwd_stages_p345)(want.p, int(n), t.twiddles, work.p, 1);
            for (int offset : {0, 12}) {
                Buffer re(n, offset), im(n, 0);
                for (size_t i = 0; i < n; ++i) {
                    re.p[i] = x[2 * i];
                    im.p[i] = x[2 * i + 1];
                }
                (inverse ? cfft_inv_stages_planar_p345 : cfft_fwd_stages_planar_p345)(re.p, im.p, int(n), t.twiddles,
                                                                                      work.p);
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(re.p[i], want.p[2 * i]) << n << " " << i;
                    ASSERT_EQ(im.p[i], want.p[2 * i + 1]) << n << " " << i;
                }
            }
        }
    }
}

// Two signals at once: each half of the result is the medium transform of
// that signal alone, in the split-quad layout; a zero signal stays zero.
TEST(FftP345Pairs, EachHalfEqualsTheSingleTransform) {
    for (int h : {5, 6, 7, 8, 9, 11, 12}) {
        const size_t s = size_t(1) << h;
        const Tables t(h);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "s " << s << (inverse ? " inverse" : " forward"));
            // 4s complex values; b is zero in the second round.
            for (bool zero_b : {false, true}) {
                std::vector<float> src = random_floats(8 * s, 300 + h);
                if (zero_b)
                    for (size_t k = 0; k < s; ++k) src[8 * k + 2] = src[8 * k + 3] = 0.0f;
                Buffer work(4 * s, 0), single(2 * s, 0), sig(2 * s, 0);
                std::vector<float> want[2];
                for (int which = 0; which < 2; ++which) {
                    for (size_t k = 0; k < s; ++k) {
                        sig.p[2 * k] = src[8 * k + 2 * which];
                        sig.p[2 * k + 1] = src[8 * k + 2 * which + 1];
                    }
                    (inverse ? cfft_inv_medium_p345 : cfft_fwd_medium_p345)(sig.p, single.p, int(s), t.twiddles,
                                                                              t.index.data(), work.p);
                    want[which].resize(2 * s);
                    for (size_t k = 0; k < s; ++k) {  // to the split-quad layout
                        want[which][8 * (k / 4) + k % 4] = single.p[2 * k];
                        want[which][8 * (k / 4) + 4 + k % 4] = single.p[2 * k + 1];
                    }
                }
                for (int offset : {0, 8}) {
                    Buffer in(8 * s, offset), out(4 * s, offset);
                    std::memcpy(in.p, src.data(), 32 * s);
                    (inverse ? cfft_inv_medium_pair_p345 : cfft_fwd_medium_pair_p345)(in.p, out.p, int(s), t.twiddles,
                                                                                        t.index.data(), work.p);
                    EXPECT_TRUE(same_bits(out.p, want[0].data(), 2 * s)) << "offset " << offset;
                    EXPECT_TRUE(same_bits(out.p + 2 * s, want[1].data(), 2 * s)) << "offset " << offset;
                    EXPECT_TRUE(same_bits(in.p, src.data(), 8 * s));
                }
                // Planar input: the same samples in two arrays.
                std::vector<float> re(4 * s), im(4 * s);
                for (size_t i = 0; i < 4 * s; ++i) {
                    re[i] = src[2 * i];
                    im[i] = src[2 * i + 1];
                }
                Buffer buffer(4 * s, 0);
                (inverse ? cfft_inv_medium_planar_pair_p345 : cfft_fwd_medium_planar_pair_p345)(
                    re.data(), im.data(), buffer.p, int(s), t.twiddles, t.index.data());
                EXPECT_TRUE(same_bits(buffer.p, want[0].data(), 2 * s));
                EXPECT_TRUE(same_bits(buffer.p + 2 * s, want[1].data(), 2 * s));
                if (zero_b) {
                    for (size_t i = 0; i < 2 * s; ++i) ASSERT_EQ(buffer.p[2 * s + i], 0.0f);
                }
            }
        }
    }
}

// A pair transform of x and of x two values further gives the four phase
// transforms; the radix-4 pass with twiddle groups for length 4M joins them
// into the transform of all 4M values.
TEST(FftP345Pass, JoinsThePhaseTransforms) {
    for (int h : {5, 6, 7}) {
        const size_t m = size_t(1) << h;
        const Tables phase(h);
        // W^p, W^2p, W^3p for length 4M, four positions per group, as a
        // radix-4 section of a stage twiddle table holds them.
        std::vector<float> sine_store(4 * m + 64), store(6 * m + 16);
        float* sine_table = next_boundary<float>(sine_store.data());
        if (h + 2 > 10) fft_sine_table(h + 2, sine_table);
        const FftSine sine = fft_sine_for(h + 2, sine_table);
        float* section = next_boundary<float>(store.data());
        for (size_t g = 0; g < m / 4; ++g)
            for (int k = 1; k <= 3; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    sine.root(k * int64_t(4 * g + lane), h + 2, section + 24 * g + 8 * (k - 1) + lane,
                              section + 24 * g + 8 * (k - 1) + 4 + lane);
        const std::vector<float> x = random_floats(8 * m, 400 + h);
        for (int sign : {-1, 1}) {
            std::vector<std::complex<double>> ref(4 * m);
            for (size_t i = 0; i < 4 * m; ++i) ref[i] = {x[2 * i], x[2 * i + 1]};
            reference_fft(ref, sign);
            Buffer rows(8 * m, 0), work(8 * m, 0), out(8 * m, 8), re(4 * m, 4), im(4 * m, 0);
            auto pair = sign < 0 ? cfft_fwd_medium_pair_p345 : cfft_inv_medium_pair_p345;
            pair(x.data(), rows.p, int(m), phase.twiddles, phase.index.data(), work.p);
            pair(x.data() + 4, rows.p + 4 * m, int(m), phase.twiddles, phase.index.data(), work.p);
            (sign < 0 ? cfft_fwd_radix4_pass_p345 : cfft_inv_radix4_pass_p345)(rows.p, out.p, int(m), int(m), section);
            (sign < 0 ? cfft_fwd_radix4_pass_planar_p345 : cfft_inv_radix4_pass_planar_p345)(rows.p, re.p, im.p,
                                                                                              int(m), int(m), section);
            double err = 0, sig = 0;
            for (size_t i = 0; i < 4 * m; ++i) {
                err += std::norm(std::complex<double>(out.p[2 * i], out.p[2 * i + 1]) - ref[i]);
                sig += std::norm(ref[i]);
                ASSERT_EQ(re.p[i], out.p[2 * i]);
                ASSERT_EQ(im.p[i], out.p[2 * i + 1]);
            }
            EXPECT_LE(std::sqrt(err / sig), 2e-7 * (h + 2)) << "M " << m << " sign " << sign;
        }
    }
}

// With every twiddle 1 the pass is the 4-point transform across the rows;
// a count below 4 still makes one step of four positions.
TEST(FftP345Pass, UnitTwiddlesAndShortCount) {
    const int m = 8;
    Buffer rows(8 * m, 0), out(8 * m + 8, 0);
    std::fill(rows.p, rows.p + 8 * m, 0.0f);
    for (int p = 0; p < 4; ++p) rows.p[2 * m + p] = 1.0f;  // row 1 = 1 + 0i at positions 0..3
    std::vector<float> store(24 + 8);
    float* ones = next_boundary<float>(store.data());
    for (int k = 0; k < 3; ++k)
        for (int lane = 0; lane < 4; ++lane) {
            ones[8 * k + lane] = 1.0f;
            ones[8 * k + 4 + lane] = 0.0f;
        }
    for (int sign : {-1, 1}) {
        std::fill(out.p, out.p + 8 * m + 8, 9.0f);
        (sign < 0 ? cfft_fwd_radix4_pass_p345 : cfft_inv_radix4_pass_p345)(rows.p, out.p, m, 2, ones);
        const float want_im[4] = {0.0f, float(sign), 0.0f, -float(sign)};  // 1, -+i, -1, +-i
        const float want_re[4] = {1.0f, 0.0f, -1.0f, 0.0f};
        for (int row = 0; row < 4; ++row) {
            for (int p = 0; p < 4; ++p) {
                EXPECT_EQ(out.p[2 * (row * m + p)], want_re[row]) << row << " " << p;
                EXPECT_EQ(out.p[2 * (row * m + p) + 1], want_im[row]) << row << " " << p;
            }
            EXPECT_EQ(out.p[2 * (row * m + 4)], 9.0f);  // one step only
        }
    }
}

// Every permutation moves element i to rev(i), in place and out of place,
// aligned and misaligned; out of place leaves the source alone; the index
// forms agree with the pair forms, and the 8-byte pair form with the bit
// reversal of complex values.
TEST(FftP345Permutations, EveryWidthAndTableForm) {
    using InPlace = void (*)(void*, int, const int32_t*);
    using Copy = void (*)(const void*, void*, int, const int32_t*);
    struct Form {
        int width;  // floats per element
        bool index_table;
        InPlace in_place;
        Copy copy;
    };
    const Form forms[] = {
        {1, true, fft_bitrev_index_inplace_w4_p345, fft_bitrev_index_copy_w4_p345},
        {4, true, fft_bitrev_index_inplace_w16_p345, fft_bitrev_index_copy_w16_p345},
        {1, false, fft_bitrev_pairs_inplace_w4_p345, fft_bitrev_pairs_copy_w4_p345},
        {2, false, fft_bitrev_pairs_inplace_w8_p345, fft_bitrev_pairs_copy_w8_p345},
        {4, false, fft_bitrev_pairs_inplace_w16_p345, nullptr},
        {2, true, [](void* d, int n, const int32_t* t) { cfft_bitrev_inplace_p345(static_cast<float*>(d), n, t); },
         [](const void* s, void* d, int n, const int32_t* t) {
             cfft_bitrev_copy_p345(static_cast<const float*>(s), static_cast<float*>(d), n, t);
         }},
    };
    for (const Form& f : forms)
        for (int bits = 0; bits <= 13; ++bits) {
            const size_t n = size_t(1) << bits;
            if (f.index_table && (bits < 3 || (bits > 9 && bits != 13))) continue;
            if (!f.index_table && bits > 9 && bits != 12) continue;
            std::vector<int32_t> table(n + 16, -1);
            if (f.index_table)
                cfft_bitrev_index_table_p345(bits, table.data());
            else
                cfft_bitrev_pair_table_p345(bits, table.data());
            const std::vector<float> x = numbered(n * f.width);
            for (int offset : {0, 4, 8}) {
                SCOPED_TRACE(testing::Message() << "width " << 4 * f.width << (f.index_table ? " index" : " pairs")
                                                << " n " << n << " offset " << offset);
                Buffer a(n * f.width, offset), b(n * f.width, offset);
                std::memcpy(a.p, x.data(), x.size() * sizeof(float));
                if (f.copy) {
                    f.copy(a.p, b.p, int(n), table.data());
                    EXPECT_TRUE(same_bits(a.p, x.data(), x.size()));
                }
                f.in_place(a.p, int(n), table.data());
                for (size_t i = 0; i < n; ++i) {
                    const size_t from = bits ? size_t(bit_reverse(int64_t(i), bits)) : 0;
                    for (int w = 0; w < f.width; ++w) {
                        ASSERT_EQ(a.p[f.width * i + w], x[f.width * from + w]) << i;
                        if (f.copy) {
                            ASSERT_EQ(b.p[f.width * i + w], x[f.width * from + w]) << i;
                        }
                    }
                }
            }
        }
    // The out-of-place index forms on both sides of their traversal switch.
    struct Large {
        Copy copy;
        int width, bits;
    };
    for (auto [copy, width, bits] : {Large{fft_bitrev_index_copy_w4_p345, 1, 17}, Large{fft_bitrev_index_copy_w16_p345, 4, 16}}) {
        const size_t n = size_t(1) << bits;
        std::vector<int32_t> table(n / 4 + 16);
        cfft_bitrev_index_table_p345(bits, table.data());
        const std::vector<float> x = numbered(n * width);
        std::vector<float> y(x.size());
        copy(x.data(), y.data(), int(n), table.data());
        for (size_t i = 0; i < n; i += 97) {
            const size_t from = size_t(bit_reverse(int64_t(i), bits));
            for (int w = 0; w < width; ++w) ASSERT_EQ(y[width * i + w], x[width * from + w]) << bits << " " << i;
        }
    }
}

// The planar column copies: gather then scatter restores the rows; the
// block holds what the interleaved gather would hold for the same values
// already in the split-quad layout; a column count of 12 copies 16.
TEST(FftP345Columns, PlanarGatherAndScatter) {
    const int rows = 5, stride = 40, columns = 12;
    const std::vector<float> re0 = random_floats(rows * stride, 1), im0 = random_floats(rows * stride, 2);
    Buffer block(rows * 32, 0);
    std::fill(block.p, block.p + rows * 32, 0.0f);
    for (int offset : {0, 4}) {
        Buffer re(rows * stride, offset), im(rows * stride, offset);
        std::memcpy(re.p, re0.data(), sizeof(float) * rows * stride);
        std::memcpy(im.p, im0.data(), sizeof(float) * rows * stride);
        cfft_col_gather_planar_p345(re.p, im.p, block.p, stride, rows, columns);
        // The same rows as interleaved split-quad groups, through the
        // interleaved gather of the large tier.
        std::vector<float> quads(rows * stride * 2);
        for (int i = 0; i < rows * stride; ++i) {
            quads[8 * (i / 4) + i % 4] = re0[i];
            quads[8 * (i / 4) + 4 + i % 4] = im0[i];
        }
        Buffer want(rows * 32, 0);
        fft_sse::gather(quads.data(), want.p, stride, rows, 16);
        EXPECT_TRUE(same_bits(block.p, want.p, rows * 32));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 16; ++c) re.p[r * stride + c] = im.p[r * stride + c] = -1.0f;
        cfft_col_scatter_planar_p345(re.p, im.p, block.p, stride, rows, columns);
        EXPECT_TRUE(same_bits(re.p, re0.data(), rows * stride));
        EXPECT_TRUE(same_bits(im.p, im0.data(), rows * stride));
    }
}

}  // namespace
