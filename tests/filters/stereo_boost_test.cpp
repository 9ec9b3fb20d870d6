// The stereo boost run as the chain runs it, measured on tones that each
// sit in the flat part of one band, and its band gain limiter measured on
// spectra and blocks whose levels are known.
#include "filters/stereo_boost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dynamics/block_runner.h"
#include "filters/band_gain_limiter.h"
#include "filters/filter_fixture.h"
#include "filters/stereo_boost_bands.h"
#include "support/float_bits.h"
#include "support/programme_signal.h"

namespace {

std::vector<float> run_boost(const std::vector<float>& in, int order, const std::function<void(StereoBoost&)>& set) {
    BlockRunner runner(order);
    TestBus t;
    std::vector<float> shared(16384, 0.0f);
    auto boost = std::make_unique<StereoBoost>(t.bus, shared.data());
    if (set) set(*boost);
    return runner.run(in, [&](float* block) {
        boost->process(&runner.context, runner.work.floats, &block);
        EXPECT_EQ(runner.pool.claimed_count(), 1);
        return block;
    });
}

// Mid and side signals of interleaved stereo.
std::vector<float> side_of(const std::vector<float>& x) {
    std::vector<float> s(x.size());
    for (size_t i = 0; i < x.size(); i += 2) s[i] = s[i + 1] = 0.5f * (x[i] - x[i + 1]);
    return s;
}

// One tone in the flat part of each band: 50 Hz (band 1), 240 Hz (2),
// 950 Hz (3), 3800 Hz (4), 15 kHz (5).
const double band_tones[] = {50.0, 240.0, 950.0, 3800.0, 15000.0};

// Mid tones of 4000 with a side of `side` times that: L = M + S, R = M - S.
std::vector<float> tones_with_side(long frames, float side) {
    std::vector<Tone> left, right;
    for (double hz : band_tones) {
        left.push_back({hz, 4000.0f * (1.0f + side)});
        right.push_back({hz, 4000.0f * (1.0f - side)});
    }
    return stereo_tones(frames, left, right);
}

}  // namespace

// Mono in, mono out: with no side there is nothing to raise, whatever the
// settings, and the limiter scales both channels of a bin alike.
TEST(StereoBoost, MonoStaysMono) {
    const long frames = 44100L;
    std::vector<float> in = music_programme(frames, [](long) { return 5000.0; });
    for (long i = 0; i < frames; ++i) in[2 * i] = in[2 * i + 1] = 0.5f * (in[2 * i] + in[2 * i + 1]);
    const std::function<void(StereoBoost&)> settings[] = {
        {},
        [](StereoBoost& b) {
            b.bands->sb_strength = 20.0f;
            b.bands->sb_max_amplification = 10.0f;
            b.bands->sb_never_below = 0;
            b.reverb_protection = 1;
        },
    };
    for (int order : {9, 12}) {
        for (const auto& set : settings) {
            const std::vector<float> out = run_boost(in, order, set);
            double worst = 0.0;
            for (long i = 0; i < frames; ++i) worst = std::max(worst, double(std::fabs(out[2 * i] - out[2 * i + 1])));
            EXPECT_LE(worst, 1e-4 * stereo_peak(in, 0, frames)) << order;
        }
        // Without the protection (whose frames lose their top bin, 86 Hz
        // below half the rate) the block passes whole.
        EXPECT_LT(max_difference(run_boost(in, order, {}), in, 4096, frames - 4096), 0.5) << order;
    }
}

// A weak side (1 % of the mid) is raised in bands 2 to 5 up to the largest
// amplification times the multiplier, never more, and never lowered; band
// 1 keeps it as it was. A strong side (as large as the mid) has no room to
// grow: with "never below" on it keeps its level. The mid stays.
TEST(StereoBoost, SideRisesUpToMaximumTimesMultiplierAndNeverFalls) {
    const long frames = 44100L * 2, span = 32768, from = frames - 4096 - span;
    struct Case {
        float side, max_amplification, multiplier;
        double boosted;  // the expected side gain of bands 2 to 5
    };
    for (int order : {11, 12}) {
        for (const Case& c : {Case{0.01f, 3.0f, 1.0f, 3.0}, Case{0.01f, 3.0f, 0.5f, 1.5}, Case{0.01f, 2.0f, 1.0f, 2.0},
                              Case{1.0f, 3.0f, 1.0f, 1.0}}) {
            SCOPED_TRACE(testing::Message() << "blocks of 2^" << order << ", side " << c.side << ", maximum "
                                            << c.max_amplification << " x " << c.multiplier);
            const std::vector<float> in = tones_with_side(frames, c.side);
            const std::vector<float> out = run_boost(in, order, [&](StereoBoost& b) {
                b.bands->sb_max_amplification = c.max_amplification;
                b.bands->sb_multiplier = c.multiplier;
            });
            const std::vector<float> si = side_of(in), so = side_of(out);
            for (double hz : band_tones) {
                const double gain = tone_at(so, 0, hz, from, span) / tone_at(si, 0, hz, from, span);
                const double mid_in = tone_at(in, 0, hz, from, span) + tone_at(in, 1, hz, from, span);
                const double mid_out = tone_at(out, 0, hz, from, span) + tone_at(out, 1, hz, from, span);
                std::printf("blocks of %d, side %.2f, %.1f x %.1f: %5.0f Hz side x %.3f\n", 1 << order, c.side,
                            c.max_amplification, c.multiplier, hz, gain);
                EXPECT_LE(gain, c.max_amplification * c.multiplier * 1.003) << hz;
                EXPECT_GE(gain, 0.997) << hz;
                EXPECT_NEAR(gain, hz < 64.0 ? 1.0 : c.boosted, 0.01) << hz;
                if (c.side < 1.0f) {
                    EXPECT_NEAR(mid_out / mid_in, 1.0, 1e-3) << hz;
                }
            }
        }
    }
}

// Band limits below the least the band volumes may be set to (the
// reconfiguration adds two of them, and a settings file may hold 0 or a
// negative volume): a negative limit made the gains run away, and the side
// came out some 1e29 times louder. In both forms of the boost, without the
// amplification cap, each such limit acts as a limit of 1: the output is
// that limit's to the bit, the mid passes, and the side rises no further
// than the law lets it (the mid gain stays at or above
// 1 / (32768 x strength + 1), the side gain at or below 1).
TEST(StereoBoost, BandLimitsBelowOneActAsOne) {
    const long frames = 44100L * 2, span = 32768, from = frames - 4096 - span;
    const std::vector<float> in = tones_with_side(frames, 0.01f);
    const std::vector<float> si = side_of(in);
    const double law_bound = 32768.0 + 1.0;
    for (uint8_t lanes : {0, 1}) {
        auto run_at = [&](float limit) {
            return run_boost(in, 12, [&](StereoBoost& b) {
                b.bands->lanes_across_bands = lanes;
                b.bands->sb_max_amplification = -1.0f;
                for (int k = 1; k <= StereoBoostBands::bands; ++k) b.bands->band_limit[k] = limit;
            });
        };
        const std::vector<float> at_one = run_at(1.0f);
        // The sums of two band volumes of 0.25, of 0, of -4000, and of ten
        // spans (1 .. 10000) below the least.
        for (float limit : {0.5f, 0.0f, -8000.0f, 2.0f * (1.0f - 10.0f * 9999.0f)}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit
                                            << (lanes ? ", bands in lanes" : ", one band at a time"));
            const std::vector<float> out = run_at(limit);
            ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
            const std::vector<float> so = side_of(out);
            for (double hz : band_tones) {
                const double gain = tone_at(so, 0, hz, from, span) / tone_at(si, 0, hz, from, span);
                const double mid_in = tone_at(in, 0, hz, from, span) + tone_at(in, 1, hz, from, span);
                const double mid_out = tone_at(out, 0, hz, from, span) + tone_at(out, 1, hz, from, span);
                std::printf("limit %g, %s: %5.0f Hz side x %.3f, mid x %.4f\n", limit, lanes ? "lanes" : "bands", hz,
                            gain, mid_out / mid_in);
                EXPECT_LE(gain, law_bound) << hz;
                EXPECT_GE(gain, 0.95) << hz;
                EXPECT_NEAR(mid_out / mid_in, 1.0, 0.01) << hz;
            }
            ASSERT_EQ(out.size(), at_one.size());
            EXPECT_EQ(0, std::memcmp(out.data(), at_one.data(), sizeof(float) * out.size()));
        }
    }
}

namespace {
// A limiter of 256-point frames at 44100 Hz, switched on, and two packed
// spectra of its 128 bins (and the two beyond) to fill.
struct LimiterRig {
    static constexpr int half = 128;
    TestBus t;
    BandGainLimiter limiter{t.bus};
    std::vector<float> reference = std::vector<float>(4 * (half + 2));
    std::vector<float> processed = std::vector<float>(4 * (half + 2));
    LimiterRig() {
        limiter.limit_enabled = 1;
        limiter.sample_rate = 44100.0f;
    }
};
}  // namespace

// The limiter's per-bin law (N = 256 at 44100 Hz): a bin ten times louder
// than the reference comes down to the reference, but never below the
// floor max(1 - 0.1 i, f_i / 8 kHz): bin 1 to 0.9, bin 5 to 0.5, bin 20 to
// 0.43, bins from 47 (8 kHz) on not at all; bin 0 never.
TEST(BandGainLimiter, BinsComeDownToTheReferenceAboveTheirFloor) {
    LimiterRig rig;
    BandGainLimiter& limiter = rig.limiter;
    const int half = LimiterRig::half;
    std::vector<float>& reference = rig.reference;
    std::vector<float>& processed = rig.processed;
    for (int i = 0; i <= half; ++i) {
        const float phase = 0.1f * i;
        for (int c = 0; c < 2; ++c) {
            reference[4 * i + 2 * c] = 100.0f * std::cos(phase);
            reference[4 * i + 2 * c + 1] = 100.0f * std::sin(phase);
            processed[4 * i + 2 * c] = 1000.0f * std::cos(phase + 1.0f);
            processed[4 * i + 2 * c + 1] = 1000.0f * std::sin(phase + 1.0f);
        }
    }
    std::vector<float> limited(processed);
    limiter.limit_bins(reference.data(), limited.data());
    for (int i = 0; i < half; ++i) {
        const double floor = std::max(1.0 - 0.1 * i, i * 44100.0 / 256.0 / 8000.0);
        const double expected = std::min(1.0, std::max(floor, 0.1));
        for (int v = 0; v < 4; ++v) ASSERT_NEAR(limited[4 * i + v] / processed[4 * i + v], expected, 1e-5) << i;
    }
    EXPECT_NEAR(limited[4 * 20] / processed[4 * 20], 0.4307, 1e-4);

    // Switched off, the spectrum stays.
    limiter.limit_enabled = 0;
    limited = processed;
    limiter.limit_bins(reference.data(), limited.data());
    EXPECT_EQ(limited, processed);
}

// On a block three times the reference's signal, a 2 kHz tone comes back to
// the reference's level (its bins' floors are below 1.175 / 3) while a
// 12 kHz tone stays three times louder; a block equal to its reference
// passes. The block's first and last frames are the unlimited block's.
TEST(BandGainLimiter, BlockComesBackToTheReferenceBelow8kHz) {
    for (int order : {9, 12}) {
        SCOPED_TRACE(testing::Message() << "blocks of 2^" << order);
        TestBus t;
        ScratchPool pool;
        std::vector<float> work(33024);
        BandGainLimiter limiter(t.bus);
        limiter.limit_enabled = 1;
        limiter.sample_rate = 44100.0f;
        const int frames = 1 << order;
        const std::vector<float> x = stereo_tones(frames, {{2000.0, 1000.0f}, {12000.0, 1000.0f}});

        float* block = pool.claim("incoming");
        float* reference = pool.claim("reference");
        for (int i = 0; i < 2 * frames; ++i) {
            block[i] = 3.0f * x[i];
            reference[i] = 1.175f * x[i];
        }
        const float first = block[0], last = block[2 * frames - 1];
        limiter.process(work.data(), &pool, &block, reference, order, frames / 2, frames / 2);
        const std::vector<float> out(block, block + 2 * frames);
        EXPECT_EQ(pool.claimed_count(), 2);
        EXPECT_EQ(out[0], first);
        EXPECT_EQ(out[2 * frames - 1], last);
        // The middle, away from the crossfaded ends.
        const long from = frames / 4, span = frames / 2;
        EXPECT_NEAR(tone_at(out, 0, 2000.0, from, span) / tone_at(x, 0, 2000.0, from, span), 1.175, 0.02);
        EXPECT_NEAR(tone_at(out, 1, 12000.0, from, span) / tone_at(x, 1, 12000.0, from, span), 3.0, 0.02);

        // Equal to its reference, a block passes but for the top bin of
        // every frame: nothing of a tone far below it, once the block is
        // windowed as the chain's blocks are (a cut-off edge would spread
        // into the top bin).
        std::vector<float> windowed(x);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) windowed[2 * i + c] *= float(0.5 - 0.5 * std::cos(2 * M_PI * i / frames));
        for (int i = 0; i < 2 * frames; ++i) reference[i] = block[i] = windowed[i];
        limiter.process(work.data(), &pool, &block, reference, order, frames / 2, frames / 2);
        EXPECT_LT(max_difference(std::vector<float>(block, block + 2 * frames), windowed), 0.05);
    }
}

// With reverb protection the boost may not lift a bin beyond 1.175 times
// the input's. The sum |L| + |R| that the limiter compares does not grow
// while the side is raised in phase with the mid; it grows when the side
// stands at right angles to it, as between channels that differ in phase
// (reverb): L and R 0.3 radians apart, their side raised about three times
// by a strong detector, come out 1.3 times louder without the protection
// and held to 1.175 with it.
TEST(StereoBoost, ReverbProtectionHoldsBinsTo1175TimesTheInput) {
    const long frames = 44100L * 2, span = 32768, from = frames - 4096 - span;
    std::vector<float> in(2 * frames);
    for (long i = 0; i < frames; ++i)
        for (double hz : {950.0, 3800.0}) {
            const double w = 2 * M_PI * hz * double(i) / 44100.0;
            in[2 * i] += float(4000.0 * std::cos(w + 0.15));
            in[2 * i + 1] += float(4000.0 * std::cos(w - 0.15));
        }
    for (uint8_t protect : {0, 1}) {
        const std::vector<float> out = run_boost(in, 11, [&](StereoBoost& b) {
            b.bands->sb_strength = 20.0f;
            b.bands->sb_max_amplification = 10.0f;
            b.reverb_protection = protect;
        });
        for (double hz : {950.0, 3800.0}) {
            for (int c = 0; c < 2; ++c) {
                const double gain = tone_at(out, c, hz, from, span) / tone_at(in, c, hz, from, span);
                std::printf("reverb protection %d: %5.0f Hz channel %d x %.3f\n", protect, hz, c, gain);
                if (protect) {
                    EXPECT_LT(gain, 1.175 * 1.01) << hz;
                } else {
                    EXPECT_GT(gain, 1.25) << hz;
                }
            }
        }
    }
}

// The four upper bands boosted in vector lanes give, to the bit, what one
// band at a time gives: programme with loud and near-silent stretches,
// settings with and without the amplification cap and "never below", and
// per-band limits and speeds that differ.
TEST(StereoBoost, LanesAcrossBandsMatchOneBandAtATime) {
    const long frames = 44100L;
    std::vector<float> in = music_programme(frames, [](long s) { return s % 5 == 2 ? 30000.0 : 3000.0; });
    for (long i = frames / 3; i < frames / 2; ++i) in[2 * i] = in[2 * i + 1] = 1e-40f * static_cast<float>(i % 7);
    struct Setting {
        float max_amplification;
        uint8_t never_below;
    };
    for (int order : {8, 11})
        for (const Setting& s : {Setting{3.0f, 1}, Setting{-1.0f, 0}, Setting{10.0f, 0}}) {
            std::vector<float> out[2];
            for (uint8_t lanes : {0, 1})
                out[lanes] = run_boost(in, order, [&](StereoBoost& b) {
                    b.bands->lanes_across_bands = lanes;
                    b.bands->sb_strength = 3.0f;
                    b.bands->sb_max_amplification = s.max_amplification;
                    b.bands->sb_never_below = s.never_below;
                    for (int k = 1; k <= StereoBoostBands::bands; ++k) {
                        b.bands->band_limit[k] = 2000.0f * k;
                        b.bands->band_upspeed[k] = 0.00002f * k;
                        b.bands->band_downspeed[k] = 0.01f * k;
                    }
                });
            ASSERT_EQ(out[0].size(), out[1].size());
            ASSERT_EQ(0, std::memcmp(out[0].data(), out[1].data(), sizeof(float) * out[0].size()))
                << "blocks of 2^" << order << ", maximum " << s.max_amplification;
        }
}

// The eight-bin form of the limit against the one-bin law, to the bit, with
// quiet, silent and louder-than-reference bins and a range that ends
// between groups of eight.
TEST(BandGainLimiter, EightBinsMatchTheOneBinLawToTheBit) {
    LimiterRig rig;
    BandGainLimiter& limiter = rig.limiter;
    const int half = LimiterRig::half;
    std::vector<float>& reference = rig.reference;
    std::vector<float>& processed = rig.processed;
    for (int i = 0; i <= half; ++i)
        for (int v = 0; v < 4; ++v) {
            reference[4 * i + v] = i % 9 == 4 ? 0.0f : 300.0f * std::sin(0.37f * i + 1.1f * v);
            processed[4 * i + v] = i % 7 == 2 ? 0.0f : 900.0f * std::cos(0.23f * i + 0.7f * v) * (i % 3);
        }
    for (bool top_on : {false, true}) {
        limiter.limit_top_on = top_on;
        limiter.limit_top = 3500.0f;  // bin 20 and a bit: the range ends inside a group
        const int end = top_on ? 21 : half;
        std::vector<float> limited(processed);
        limiter.limit_bins(reference.data(), limited.data());
        for (int i = 0; i <= half; ++i) {
            const float g = i < end ? BandGainLimiter::bin_gain(&reference[4 * i], &processed[4 * i], i, 44100.0f,
                                                                 256.0f)
                                    : 1.0f;
            for (int v = 0; v < 4; ++v) {
                const float expected = i < end ? processed[4 * i + v] * g : processed[4 * i + v];
                ASSERT_EQ(float_bits(limited[4 * i + v]), float_bits(expected)) << i << " " << v;
            }
        }
    }
}
