// The band compressor's faster loop forms, held bit for bit against the
// plain ones on awkward inputs: the loops that run in vectors across samples
// (odd lengths, lengths past the loops' chunks, zeros, subnormals, huge
// values, every band and channel count), the gain computer's two followers
// each in a row of its own, several channels' followers in vector lanes, and the
// level detector's vector loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dynamics/band_coupling.h"
#include "dynamics/band_gain_computer.h"
#include "dynamics/band_gain_law.h"
#include "dynamics/band_level_detector.h"
#include "dynamics/fft_band_compressor.h"

namespace {

// A deterministic mix of ordinary, tiny, subnormal, zero and huge values.
float awkward(uint32_t& state, bool allow_zero) {
    // Each call advances the 32-bit state by one linear congruential step, wrapping through
    // unsigned overflow, so a given seed always yields the same sequence and two runs started from
    // equal seeds see identical inputs.
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits keeps the high 24, so r stays below 2^24 and every value derived
    // from it below is exact in a float.
    const uint32_t r = state >> 8;
    // r % 9 chooses the kind of value: residues 0 to 3 give zero-or-tiny, subnormal, huge and
    // tiny, and the other five fall to the default, so about five values in nine are ordinary.
    switch (r % 9) {
        // With allow_zero false this case gives a tiny nonzero value instead of zero.
        case 0: return allow_zero ? 0.0f : 1e-30f;
        // A multiple from 1 to 1000 of the smallest subnormal, so the result stays subnormal; for
        // example r % 1000 = 4 gives five times denorm_min.
        case 1: return std::numeric_limits<float>::denorm_min() * static_cast<float>(r % 1000 + 1);
        // Between 3e37/7 and 3e37: finite, but a few of these summed or one squared overflows to
        // infinity, which the fast and plain forms must then reach alike.
        case 2: return 3e37f * static_cast<float>(r % 7 + 1) / 7.0f;
        case 3: return 1e-20f * static_cast<float>(r % 97 + 1);
        // Ordinary values from 0.01 to about 100.3, since r % 100000 is at most 99999 and 99999 /
        // 997 is about 100.3.
        default: return static_cast<float>(r % 100000) / 997.0f + 0.01f;
    }
}

// Compares bit patterns rather than using ==, so NaNs with equal bits match while +0 and -0 count
// as different.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The plain coupled gain: one sample at a time.
void plain_coupled_gain(const float* row, const float* const* inverse, int bands, int n, float* out) {
    // Bands are summed in order k = 0, 1, ... for each sample; float addition is not associative,
    // so the fast form matches bit for bit only if it adds in this same order. A zero sum gives an
    // infinite gain.
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < bands; ++k) sum += row[k] * inverse[k][i];
        out[i] = 1.0f / sum;
    }
}

// The plain channel linking: one sample at a time.
void plain_link_levels(float* rows, int stride, int channels, int n, float s, bool peak) {
    for (int i = 0; i < n; ++i) {
        if (peak) {
            // Peak linking: the loudest channel at this sample is found first, before any row is
            // changed.
            float loudest = rows[i];
            for (int c = 1; c < channels; ++c) loudest = std::max(loudest, rows[c * stride + i]);
            for (int c = 0; c < channels; ++c) {
                float& own = rows[c * stride + i];
                // Each channel moves by 1 - s toward the loudest but never drops below its own
                // level; with s = 0.3, own = 2 and loudest = 10 it becomes 0.6 + 7 = 7.6.
                own = std::max(s * own + (1.0f - s) * loudest, own);
            }
        } else {
            float squares = 0.0f;
            for (int c = 0; c < channels; ++c) squares += rows[c * stride + i] * rows[c * stride + i];
            // The common level is the root of the mean square across channels; s = 0 gives every
            // channel this value, while s near 1 keeps nearly its own.
            const float common = std::sqrt(squares / static_cast<float>(channels));
            for (int c = 0; c < channels; ++c) {
                float& own = rows[c * stride + i];
                own = s * own + (1.0f - s) * common;
            }
        }
    }
}

// Lengths shorter than a vector, an exact multiple, one below and one above 256, a length that is
// not a power of two, and a long row.
constexpr int lengths[] = {1, 7, 16, 255, 257, 1000, 4096};

}  // namespace

TEST(BandVectorForms, CoupledGainMatchesThePlainForm) {
    uint32_t state = 12345;
    // Every band count from 1 to max_coupled_bands with every length; zeros are allowed in both
    // weights and rows, so zero sums and infinite gains come up.
    for (int bands = 1; bands <= max_coupled_bands; ++bands)
        for (int n : lengths) {
            std::vector<std::vector<float>> inverse(bands, std::vector<float>(n));
            const float* rows[max_coupled_bands];
            float weights[max_coupled_bands];
            for (int k = 0; k < bands; ++k) {
                for (float& v : inverse[k]) v = awkward(state, true);
                rows[k] = inverse[k].data();
                weights[k] = awkward(state, true);
            }
            std::vector<float> fast(n), plain(n);
            coupled_gain(weights, rows, bands, n, fast.data());
            plain_coupled_gain(weights, rows, bands, n, plain.data());
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(same_bits(fast[i], plain[i])) << bands << " bands, n " << n << ", sample " << i;
        }
}

TEST(BandVectorForms, ChannelLinkingMatchesThePlainForm) {
    uint32_t state = 777;
    // The stride is larger than the longest length, so the channels' rows never overlap and each
    // row keeps values past n.
    constexpr int stride = 4128;
    for (bool peak : {true, false})
        for (int channels = 2; channels <= FftBandCompressor::max_channels; ++channels)
            for (int n : lengths)
                for (float s : {0.0f, 0.3f, 0.999f}) {
                    // Both copies start from the same awkward contents, zeros included.
                    std::vector<float> fast(static_cast<size_t>(channels) * stride);
                    for (float& v : fast) v = awkward(state, true);
                    std::vector<float> plain = fast;
                    link_levels(fast.data(), stride, channels, n, s, peak);
                    plain_link_levels(plain.data(), stride, channels, n, s, peak);
                    // The whole buffer is compared, not just the first n samples of each row, so a
                    // fast form that wrote past n would also fail here.
                    for (size_t i = 0; i < fast.size(); ++i)
                        ASSERT_TRUE(same_bits(fast[i], plain[i]))
                            << (peak ? "peak" : "rms") << ", " << channels << " channels, n " << n << ", s " << s
                            << ", at " << i;
                }
}

namespace {

// One channel's gain computation over several blocks, the main follower's
// gains in scratch (a row of its own, apart from the burst follower's) or not.
struct GainRun {
    // scratch is passed as the sixth row only in side-by-side runs.
    std::vector<float> block, gain, amount, scratch;
    GainFollowerState state;
    float gain_at_hop = 0.0f, blended = 0.0f, limiter_min = 1.0f;
    uint64_t histogram[GainChannelMeters::histogram_bins + 1] = {};
    // Every GainRun's generator starts from the same seed, so the two runs compared draw the same
    // numbers.
    Random15 random{3};
};

// A level as the detector gives one: zero, subnormal, tiny or up to far
// above full scale (the gain law's tables take no infinite or NaN level).
float level(uint32_t& state) {
    const float v = awkward(state, true);
    // Only the huge case exceeds 1e6 (every other kind stays at or below about 100.3), and it is
    // scaled down to between about 4300 and 30000; every other value is multiplied by 30, so no
    // level is infinite or NaN.
    return v > 1e6f ? v * 1e-33f : v * 30.0f;
}

void run_blocks(GainRun& r, const GainComputerSetup& k, const BandGainLaw& law, int n, int l, bool store_only,
                bool side_by_side, uint32_t seed) {
    // The same seed gives the plain and side-by-side runs identical levels and block samples.
    uint32_t state = seed;
    std::vector<float> main(n), fast(n);
    r.block.assign(n, 0.0f);
    r.gain.assign(n, 0.0f);
    r.amount.assign(n, 0.0f);
    r.scratch.assign(n, 0.0f);
    // Six blocks, so the follower state, meters and histogram carry across block boundaries.
    for (int block = 0; block < 6; ++block) {
        // Levels from silence to far above the threshold, with sudden bursts.
        for (int i = 0; i < n; ++i) {
            // Stretches of 97 samples are 40 times louder; adding block to the index moves the
            // loud stretch from block to block.
            const float burst = (i / 97 + block) % 5 == 0 ? 40.0f : 1.0f;
            main[i] = level(state) * burst;
            // fast stays at or just above main, by a relative amount of at most about 0.3.
            fast[i] = main[i] * (1.0f + level(state) * 1e-5f);
            // Block samples centre on -50, so most of them lie between about -50 and 50 and change
            // sign, while the huge ones stay huge.
            r.block[i] = awkward(state, true) - 50.0f;
        }
        // Whether the scratch row is passed is the only difference between the two runs; null
        // selects the sequential form.
        const GainChannelRows rows{main.data(), fast.data(), r.block.data(), r.gain.data(), r.amount.data(),
                                   side_by_side ? r.scratch.data() : nullptr};
        const GainChannelMeters meters{&r.gain_at_hop, &r.blended, &r.limiter_min, r.histogram, &r.random};
        compute_channel_gain(k, law, r.state, rows, meters, n, l, store_only);
    }
}

void expect_same(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    // A failed ASSERT here returns only from this helper; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same_bits(a[i], b[i])) << what << " at " << i;
}

// Two runs' block and gain rows, follower state, meters and random draws
// (the draws are taken: each run's generator moves on by one).
void expect_same_run(GainRun& a, GainRun& b) {
    expect_same(a.block, b.block, "block");
    expect_same(a.gain, b.gain, "gain");
    const GainFollowerState& p = a.state;
    const GainFollowerState& q = b.state;
    // Six follower fields and three meters are packed into vectors, so a single bitwise comparison
    // covers them all.
    expect_same({p.gain, p.hold_ramp, p.burst_gain, p.burst_hold_ramp, p.burst_amount, p.burst_reference,
                 a.gain_at_hop, a.blended, a.limiter_min},
                {q.gain, q.hold_ramp, q.burst_gain, q.burst_hold_ramp, q.burst_amount, q.burst_reference,
                 b.gain_at_hop, b.blended, b.limiter_min},
                "state and meters");
    // The loop includes histogram_bins because the array holds histogram_bins + 1 entries.
    for (int j = 0; j <= GainChannelMeters::histogram_bins; ++j) ASSERT_EQ(a.histogram[j], b.histogram[j]) << j;
    // Compares one further draw from each equally seeded generator; a run that had drawn a
    // different number of times would usually give a different value here.
    ASSERT_EQ(a.random.next(), b.random.next());
}

}  // namespace

TEST(BandVectorForms, FollowersSideBySideMatchTheSequentialForm) {
    BandGainLaw law;
    law.update(6.0f, 4.0f, 3000.0f);
    // The simplified release goes with dynamic_release 1 and no target pull; the full rule uses
    // 0.5 and 0.3. A lookahead of 5000 exceeds every block length tried.
    for (bool simplified : {true, false})
        for (int lookahead : {0, 7, 5000})
            for (bool store_only : {false, true})
                for (int n : {16, 1024, 4096})
                    for (int l : {0, n / 4, n / 2}) {
                        SCOPED_TRACE(testing::Message() << simplified << " " << lookahead << " " << store_only << " "
                                                        << n << " " << l);
                        GainComputerSetup k;
                        k.attack = 0.3f;
                        k.burst_attack = 0.7f;
                        k.release = 0.001f;
                        k.burst_release = 0.004f;
                        k.hold_step = 0.01f;
                        k.output_factor = 1.7f;
                        k.gate_factor = 1.0f / 512.0f;
                        k.limit = 20000.0f;
                        k.lookahead = lookahead;
                        k.feedback = 0.6f;
                        k.dynamic_release = simplified ? 1.0f : 0.5f;
                        k.target_pull = simplified ? 0.0f : 0.3f;
                        k.simplified_release = simplified;
                        k.burst_protect = true;
                        k.burst_level_diff = 2.0f;
                        k.burst_min_drop = 1.2f;
                        GainRun plain, both;
                        // Seed 99 for both runs, so they differ only in side_by_side.
                        run_blocks(plain, k, law, n, l, store_only, false, 99);
                        run_blocks(both, k, law, n, l, store_only, true, 99);
                        // amount is compared on its own because expect_same_run does not look at
                        // it.
                        expect_same(plain.amount, both.amount, "amount");
                        ASSERT_NO_FATAL_FAILURE(expect_same_run(plain, both));
                    }
}

namespace {

// Several channels' computations, one at a time or side by side: each
// channel with its own constants, curve, levels and state.
struct GainSet {
    std::vector<GainRun> runs;
    std::vector<std::vector<float>> main, fast;
};

void run_gain_set(GainSet& set, const std::vector<GainComputerSetup>& setups, const std::vector<BandGainLaw>& laws,
                  int n, int l, bool store_only, bool side_by_side, GainLanes lanes = GainLanes::Widest) {
    const int count = static_cast<int>(setups.size());
    // Each channel gets its own generator seed (c + 5) and starting gain (0.5 + 0.1c), so
    // side-by-side lanes that mixed channels up would show.
    set.runs = std::vector<GainRun>(count);
    set.main.assign(count, std::vector<float>(n));
    set.fast.assign(count, std::vector<float>(n));
    for (int c = 0; c < count; ++c) {
        GainRun& r = set.runs[c];
        r.random = Random15(static_cast<uint32_t>(c + 5));
        r.block.assign(n, 0.0f);
        r.gain.assign(n, 0.0f);
        r.amount.assign(n, 0.0f);
        r.scratch.assign(n, 0.0f);
        r.state.gain = 0.5f + 0.1f * static_cast<float>(c);
    }
    uint32_t state = 4242;
    for (int block = 0; block < 5; ++block) {
        // Channels are rebuilt every block but point to the same per-channel state and meters,
        // which persist across the five blocks.
        std::vector<GainChannel> channels(count);
        for (int c = 0; c < count; ++c) {
            GainRun& r = set.runs[c];
            for (int i = 0; i < n; ++i) {
                // Including c in the test makes each channel's loud stretches of 61 samples fall
                // in different places.
                const float burst = (i / 61 + block + c) % 4 == 0 ? 60.0f : 1.0f;
                set.main[c][i] = level(state) * burst;
                set.fast[c][i] = set.main[c][i] * (1.0f + level(state) * 1e-4f);
                r.block[i] = awkward(state, true) - 50.0f;
            }
            // Now and then a level the detector cannot give, but a row may hold.
            if (block == 3) set.fast[c][n / 3] = std::numeric_limits<float>::infinity();
            // Block 3 puts an infinite fast level at n / 3 and block 4 a NaN main level at n / 5.
            if (block == 4) set.main[c][n / 5] = std::numeric_limits<float>::quiet_NaN();
            channels[c].setup = &setups[c];
            channels[c].law = &laws[c];
            channels[c].state = &r.state;
            channels[c].rows = GainChannelRows{set.main[c].data(), set.fast[c].data(), r.block.data(), r.gain.data(),
                                               r.amount.data(), r.scratch.data()};
            channels[c].meters = GainChannelMeters{&r.gain_at_hop, &r.blended, &r.limiter_min, r.histogram, &r.random};
            channels[c].store_only = store_only;
        }
        // Side by side, every channel goes through one call with the chosen lane width; otherwise
        // each channel is computed alone, in order.
        if (side_by_side) {
            compute_channel_gains(channels.data(), count, n, l, lanes);
        } else {
            for (const GainChannel& ch : channels)
                compute_channel_gain(*ch.setup, *ch.law, *ch.state, ch.rows, ch.meters, n, l, ch.store_only);
        }
    }
}

}  // namespace

TEST(BandVectorForms, SlowChannelsSideBySideMatchOneAtATime) {
    // Curves with and without a knee, low and high thresholds (levels far
    // below, inside and far above the knee) and an infinite threshold.
    constexpr float infinite = std::numeric_limits<float>::infinity();
    const float curves[][3] = {{6.0f, 4.0f, 3000.0f}, {0.0f, 2.0f, 100.0f}, {20.0f, 10.0f, 30000.0f},
                               {10.0f, 1.5f, 1e-3f},  {3.0f, 8.0f, 1e30f},  {12.0f, 3.0f, infinite}};
    // Loud-burst protection on every fifth channel, or on all of them (their
    // main followers then fill the lanes).
    for (bool all_burst : {false, true})
        for (GainLanes lanes : {GainLanes::Widest, GainLanes::Sse})
            for (int count : {1, 3, 4, 5, 8, 9, 12, 17, 20, 27})
                for (bool store_only : {false, true})
                    for (int l : {0, 256, 512}) {
                        // A fixed block length; the l values 256 and 512 are a quarter and a half
                        // of it.
                        constexpr int n = 1024;
                        SCOPED_TRACE(testing::Message() << count << " channels, store " << store_only << ", l " << l
                                                        << (lanes == GainLanes::Sse ? ", SSE" : ", widest")
                                                        << (all_burst ? ", all with burst protection" : ""));
                        std::vector<GainComputerSetup> setups(count);
                        std::vector<BandGainLaw> laws(count);
                        for (int c = 0; c < count; ++c) {
                            GainComputerSetup& k = setups[c];
                            // Channels cycle through the six curves, so channel 7 takes {0, 2,
                            // 100}; with six or more channels every curve appears.
                            const float* curve = curves[c % 6];
                            laws[c].update(curve[0], curve[1], curve[2]);
                            // Differing moduli make neighbouring lanes differ in most settings;
                            // channel 1, for example, gets attack 0.15, release 0.001, hold step
                            // 0.01, no gate, limit 20000, no lookahead, feedback 0.2, the full
                            // release rule and no burst protection.
                            k.attack = 0.05f + 0.1f * static_cast<float>(c % 5);
                            k.burst_attack = 0.7f;
                            k.release = 0.0005f * static_cast<float>(c + 1);
                            k.burst_release = 0.004f;
                            k.hold_step = c % 3 == 0 ? 1.0f : 0.01f;
                            k.output_factor = 1.7f;
                            k.gate_factor = c % 4 == 1 ? 0.0f : 1.0f / 512.0f;
                            k.limit = c % 2 ? 20000.0f : 0.0f;
                            k.lookahead = c % 3 == 2 ? 9 : 0;
                            k.feedback = 0.2f * static_cast<float>(c % 6);
                            // Every third channel takes the full release rule, every
                            // fifth the loud-burst protection.
                            const bool simplified = c % 3 != 1;
                            k.dynamic_release = simplified ? 1.0f : 0.6f;
                            k.target_pull = simplified ? 0.0f : 0.25f;
                            k.simplified_release = simplified;
                            k.burst_protect = all_burst || c % 5 == 4;
                            k.burst_level_diff = 2.0f;
                            k.burst_min_drop = 1.2f;
                        }
                        GainSet one, side;
                        run_gain_set(one, setups, laws, n, l, store_only, false);
                        // The one-at-a-time run ignores the lane width, so only the side-by-side
                        // run takes it.
                        run_gain_set(side, setups, laws, n, l, store_only, true, lanes);
                        for (int c = 0; c < count; ++c) {
                            SCOPED_TRACE(c);
                            ASSERT_NO_FATAL_FAILURE(expect_same_run(one.runs[c], side.runs[c]));
                        }
                    }
}

namespace {

// The level detector's deviations, median, mean and per-sample read-back
// one value at a time, each window mean from its own running sums.
namespace plain_levels {

// Median of three: with a = 1, b = 5, c = 3 it gives max(1, min(5, 3)) = 3.
float median3(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Mean of the inclusive range from..to, taken from the double prefix sums and rounded to float
// once; from 2 to 4 gives (prefix[5] - prefix[2]) / 3.
float mean(const double* prefix, int from, int to) {
    return static_cast<float>((prefix[to + 1] - prefix[from]) / (to - from + 1));
}

void fill(const float* x, int m, double* prefix) {
    // Prefix sums are kept in double, so each window mean comes from its own sums rather than from
    // a float running update.
    prefix[0] = 0.0;
    for (int k = 0; k < m; ++k) prefix[k + 1] = prefix[k] + x[k];
}

float smooth_at(const float* d, int k, int m) {
    // Indices past either end are clamped, so the edge values repeat.
    auto at = [&](int j) { return d[std::clamp(j, 0, m - 1)]; };
    return 0.2872754f * (0.41349667f * (at(k - 2) + at(k + 2)) + 0.82699335f * (at(k - 1) + at(k + 1)) + at(k));
}

void median(const float* s, int m, float* y, double* prefix) {
    // Window width m / 8, held between 1 and 24; m = 63 gives 7 and m = 1000 gives 24.
    const int w = std::clamp(m / 8, 1, 24);
    fill(s, m, prefix);
    // The median of the mean of the w values ending at k, the mean of the w values starting at k,
    // and the value itself; near the ends the windows are shortened.
    for (int k = 0; k < m; ++k)
        y[k] = median3(mean(prefix, std::max(k - w + 1, 0), k), mean(prefix, k, std::min(k + w - 1, m - 1)), s[k]);
}

// measure_deviation_levels on its own arrays: the deviations of every level
// in `levels`, level by level.
void deviation_levels(std::vector<float> v, int n, std::vector<float>& levels) {
    std::vector<float> smoothed(n), medians(n);
    std::vector<double> prefix(n + 1);
    levels.clear();
    // The size halves down to 4, with the finest level first; n = 16 gives sizes 16, 8 and 4, with
    // 7, 3 and 1 deviations, for 11 levels in all.
    for (int size = n; size >= 4; size /= 2) {
        // Groups of four overlap by two: group k reads v[2k] to v[2k + 3], so the last group ends
        // at index size - 1.
        const int m = size > 4 ? size / 2 - 1 : 1;
        std::vector<float> dev(m);
        if (size > 4) {
            for (int k = 0; k < m; ++k) {
                const float a = v[2 * k], b = v[2 * k + 1], c = v[2 * k + 2], e = v[2 * k + 3];
                // The group mean weights the two end values by half: ((a + e) / 2 + b + c) / 3.
                const float u = ((a + e) / 2.0f + b + c) / 3.0f;
                const float da = (a - u) / 2.0f, db = b - u, dc = c - u, de = (e - u) / 2.0f;
                dev[k] = std::sqrt(0.4f * (da * da + db * db + dc * dc + de * de));
                // Writing the mean back to v[k] in place is sound because every later group reads
                // only indices from 2k + 2 up, all above k.
                v[k] = u;
            }
        } else {
            // At size 4 a single group is taken over v[0] to v[3], with the ends halved and no
            // mean subtracted.
            const float a = v[0] / 2.0f, b = v[1], c = v[2], e = v[3] / 2.0f;
            dev[0] = std::sqrt(0.4f * (a * a + b * b + c * c + e * e));
        }
        for (int k = 0; k < m; ++k) smoothed[k] = smooth_at(dev.data(), k, m);
        median(smoothed.data(), m, medians.data(), prefix.data());
        // The final smoothing averages the medians over half entries on each side, with half = m /
        // 32 held between 1 and 8.
        const int half = std::clamp(m / 32, 1, 8);
        fill(medians.data(), m, prefix.data());
        for (int k = 0; k < m; ++k) dev[k] = mean(prefix.data(), std::max(k - half, 0), std::min(k + half, m - 1));
        levels.insert(levels.end(), dev.begin(), dev.end());
    }
}

}  // namespace plain_levels

}  // namespace

// The deviation levels (groups read before their means are written back,
// windows whole between the ends) and the read-back's roots in vectors, on
// every block length and on values from zero and subnormal to huge.
TEST(BandVectorForms, LevelDetectorMatchesThePlainForm) {
    uint32_t state = 2024;
    // One LevelWork is reused for every length and round.
    auto work = std::make_unique<LevelWork>();
    for (int n : {4, 8, 16, 32, 64, 256, 1024, 4096})
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", round " << round);
            std::vector<float> values(n);
            // Round 2 scales the values by 1e-3 to exercise small levels as well.
            for (float& v : values) v = (round == 2 ? 1e-3f : 1.0f) * (awkward(state, true) - 40.0f);
            std::memcpy(work->values, values.data(), sizeof(float) * n);
            measure_deviation_levels(*work, n);
            std::vector<float> plain;
            // The plain form takes its own copy of the values, since it overwrites them as it
            // goes.
            plain_levels::deviation_levels(values, n, plain);
            const std::vector<float> fast(work->levels, work->levels + plain.size());
            expect_same(fast, plain, "levels");

            // The levels combined from the coarsest to the finest.
            auto read = [](const float* x, int size, float p) {
                // Linear interpolation at position p, clamped at the last entry; p = 2.25 gives
                // 0.75 x[2] + 0.25 x[3].
                const int j = std::min(static_cast<int>(p), size - 1);
                const float f = p - static_cast<float>(j);
                return x[j] * (1.0f - f) + x[std::min(j + 1, size - 1)] * f;
            };
            const int last = work->level_count - 1;
            // The coarsest level starts out squared; each finer level then adds its own square to
            // the coarser level read at its position.
            plain[work->level_offset[last]] *= plain[work->level_offset[last]];
            for (int f = last - 1; f >= 0; --f) {
                float* c = plain.data() + work->level_offset[f];
                const float* above = plain.data() + work->level_offset[f + 1];
                const int m = work->level_size[f];
                const int m_above = work->level_size[f + 1];
                // step maps this level's indices 0 to m - 1 onto the coarser level's 0 to m_above
                // - 1; with m = 7 and m_above = 3, entry 3 reads position 1.
                const float step = m > 1 ? static_cast<float>(m_above - 1) / static_cast<float>(m - 1) : 0.0f;
                for (int k = 0; k < m; ++k) c[k] = read(above, m_above, static_cast<float>(k) * step) + c[k] * c[k];
            }
            combine_deviation_levels(*work);
            expect_same(std::vector<float>(work->levels, work->levels + plain.size()), plain, "combined");

            // The read-back: the plain form takes each root where it reads.
            std::vector<float> rms(n);
            per_sample_rms(*work, n, rms.data());
            const float* finest = work->levels + work->level_offset[0];
            const int m = work->level_size[0];
            // step maps samples 0 to n - 1 onto positions 0 to n / 2 - 2, the finest level's
            // entries; with n = 16 it is 6 / 15 = 0.4, and sample 15 reads position 6, the last of
            // 7 entries.
            const float step = static_cast<float>(n / 2 - 2) / static_cast<float>(n - 1);
            std::vector<float> expected(n);
            for (int i = 0; i < n; ++i) {
                // The root of the interpolated combined level, scaled by a fixed factor; the fast
                // form must take each root at the same place to match bit for bit.
                expected[i] = std::sqrt(read(finest, m, static_cast<float>(i) * step)) * 1.4142135f;
            }
            expect_same(rms, expected, "rms");
        }
}
