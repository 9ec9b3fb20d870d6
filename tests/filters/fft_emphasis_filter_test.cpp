#include "filters/fft_emphasis_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "stage/sample_blocks.h"
#include "filters/filter_fixture.h"
#include "support/extreme_curves.h"

namespace {

std::unique_ptr<FftEmphasisFilter> make_filter(TestBus& t, bool pre, int order, int choice = 0) {
    auto f = std::make_unique<FftEmphasisFilter>(t.bus, pre ? 1 : 0, 0, t.shared.data());
    f->sample_rate = 44100.0f;
    f->set_order(order);
    f->time_constant_choice = choice;
    return f;
}

}  // namespace

// Pre-emphasis and de-emphasis of bin-centred tones near 1, 3.18, 10 and
// 15 kHz, through the stereo entry and the lane entry, against the curve.
TEST(FftEmphasisFilter, GainsFollowTheEmphasisCurve) {
    TestBus t;
    const int order = 12, n = 1 << order;
    std::vector<float> work(2 * n + 8), out(2 * n);
    for (int choice : {0, 1}) {
        const double tau = choice == 0 ? 50e-6 : 75e-6;
        for (bool pre : {true, false}) {
            auto f = make_filter(t, pre, order, choice);
            for (double target : {1000.0, 3180.0, 10000.0, 15000.0}) {
                const int bin = int(std::lround(target * n / 44100.0));
                const double hz = bin * 44100.0 / n;
                const double expected = (pre ? 1 : -1) * emphasis_db(hz, tau);
                const std::vector<float> in = stereo_sine(n, bin, 1000.0f, bin, 500.0f);
                f->process_stereo(work.data(), in.data(), out.data(), 0, n, 0, 2, 1);
                EXPECT_NEAR(db(tone_amplitude(out.data(), 0, n, bin) / 1000.0), expected, 0.05) << target;
                EXPECT_NEAR(db(tone_amplitude(out.data(), 1, n, bin) / 500.0), expected, 0.05) << target;

                std::vector<float> lanes(2 * planar_row_stride), result(2 * planar_row_stride);
                deinterleave_to_planar(in.data(), lanes.data(), 2, n);
                f->apply_blocks(lanes.data(), result.data(), 2);
                EXPECT_NEAR(db(tone_amplitude(result.data(), 0, n, bin, 1) / 1000.0), expected, 0.05) << target;
                f->apply_blocks(lanes.data(), lanes.data(), 2);  // in place
                EXPECT_NEAR(db(tone_amplitude(lanes.data() + planar_row_stride, 0, n, bin, 1) / 500.0), expected, 0.05);
            }
        }
    }
}

// Pre-emphasis followed by de-emphasis gives the block back.
TEST(FftEmphasisFilter, PreThenDeEmphasisIsTransparent) {
    TestBus t;
    const int order = 11, n = 1 << order;
    for (int choice : {0, 1}) {
        auto pre = make_filter(t, true, order, choice);
        auto de = make_filter(t, false, order, choice);
        const std::vector<float> in = noise(2 * n, 20000.0f, 21);
        std::vector<float> work(2 * n + 8), mid(2 * n), out(2 * n);
        pre->process_stereo(work.data(), in.data(), mid.data(), 0, n, 0, 2, 1);
        de->process_stereo(work.data(), mid.data(), out.data(), 0, n, 0, 2, 1);
        EXPECT_LT(max_difference(out, in), 0.05) << choice;  // float rounding on a 20000 peak: below -110 dB
    }
}

TEST(FftEmphasisFilter, MaskValues) {
    TestBus t;
    auto pre50 = make_filter(t, true, 11, 0);
    auto pre75 = make_filter(t, true, 11, 1);
    auto de50 = make_filter(t, false, 11, 0);
    auto flat = make_filter(t, true, 11, 2);
    for (auto* f : {pre50.get(), pre75.get(), de50.get(), flat.get()}) f->update_mask(nullptr);
    const int near_15k = 697;  // 15009 Hz
    EXPECT_EQ(pre50->mask[0], 1.0f);
    for (int i = 1; i < 1024; ++i) {
        const double hz = i * 44100.0 / 2048;
        ASSERT_NEAR(pre50->mask[i], emphasis_gain(hz, 50e-6), 1e-5 * pre50->mask[i]) << i;
        ASSERT_NEAR(de50->mask[i] * pre50->mask[i], 1.0f, 1e-6f) << i;
        ASSERT_NEAR(flat->mask[i], 1.0f, 1e-7f) << i;
    }
    EXPECT_NEAR(pre50->mask[near_15k], 4.82f, 0.01f);
    EXPECT_NEAR(pre75->mask[near_15k], 7.14f, 0.01f);
}

// The mask is rebuilt only when one of its inputs changes.
TEST(FftEmphasisFilter, MaskIsRebuiltOnlyOnAChange) {
    TestBus t;
    auto f = make_filter(t, true, 10);
    std::vector<float> lanes(planar_row_stride, 1.0f);
    f->apply_blocks(lanes.data(), lanes.data(), 1);
    f->apply_blocks(lanes.data(), lanes.data(), 1);
    EXPECT_EQ(f->mask_builds, 1);
    f->custom_time_us = 40.0f;  // not in use: no rebuild
    f->update_mask(nullptr);
    EXPECT_EQ(f->mask_builds, 1);
    f->own_curve.change_counter += 1;  // the curve is off: no rebuild
    f->update_mask(nullptr);
    EXPECT_EQ(f->mask_builds, 1);
    struct Change {
        const char* what;
        void (*apply)(FftEmphasisFilter&);
    };
    for (Change c : {Change{"custom on", [](FftEmphasisFilter& e) { e.custom_time_on = 1; }},
                     Change{"custom time", [](FftEmphasisFilter& e) { e.custom_time_us = 30.0f; }},
                     Change{"rate", [](FftEmphasisFilter& e) { e.sample_rate = 48000.0f; }},
                     Change{"order", [](FftEmphasisFilter& e) { e.set_order(10); }},
                     Change{"weighting byte", [](FftEmphasisFilter& e) { e.low_weighting = 1; }},
                     Change{"curve flag", [](FftEmphasisFilter& e) { e.curve_flag = 1; }},
                     Change{"curve counter", [](FftEmphasisFilter& e) { e.own_curve.change_counter += 1; }}}) {
        const int before = f->mask_builds;
        c.apply(*f);
        f->update_mask(nullptr);
        f->update_mask(nullptr);
        EXPECT_EQ(f->mask_builds, before + 1) << c.what;
    }
    const int before = f->mask_builds;
    f->sample_rate = NAN;  // a rate that is not a number counts as no change
    f->update_mask(nullptr);
    EXPECT_EQ(f->mask_builds, before);
}

// The weighting curve: 0.02 at 0 Hz, 1 from 300 to 400 Hz, 1.57 from 4 kHz;
// with its de-emphasis byte also times the de-emphasis.
TEST(FftEmphasisFilter, WeightingCurve) {
    TestBus t;
    auto f = make_filter(t, false, 12);
    f->weighting_flag = 1;
    f->low_weighting = f->high_weighting = 1;
    f->update_mask(nullptr);
    const double bin_hz = 44100.0 / 4096;
    EXPECT_NEAR(f->mask[0], 0.02f, 1e-6f);
    EXPECT_NEAR(f->mask[1], 0.063 + (0.224 - 0.063) * (bin_hz - 10) / 10, 1e-6);  // between 10 and 20 Hz
    for (int i = 0; i < 2048; ++i) {
        const double hz = i * bin_hz;
        if (hz >= 300 && hz <= 400) {
            ASSERT_NEAR(f->mask[i], 1.0f, 1e-6f) << i;
        }
        if (hz >= 4000) {
            ASSERT_NEAR(f->mask[i], 1.57f, 1e-6f) << i;
        }
    }
    f->weighting_deemphasis = 1;
    f->update_mask(nullptr);
    const int bin_10k = 929;
    const double hz = bin_10k * bin_hz;
    EXPECT_NEAR(f->mask[bin_10k], 1.57 / emphasis_gain(hz, 50e-6), 1e-4);
    f->high_weighting = 0;  // the low part alone leaves everything above 300 Hz at 1
    f->weighting_deemphasis = 0;
    f->update_mask(nullptr);
    EXPECT_NEAR(f->mask[bin_10k], 1.0f, 1e-6f);
    EXPECT_NEAR(f->mask[0], 0.02f, 1e-6f);
}

// A curve step of 20 dB between two neighbouring points becomes a slope of
// at most 2 dB per bin in the per-bin curve, and the mask follows it.
TEST(FftEmphasisFilter, CurveStepIsLimitedToTwoDecibelsPerBin) {
    TestBus t;
    auto f = make_filter(t, true, 11, 2);  // no emphasis: the mask is the curve
    CurveRecord curve;
    for (int j = 0; j < CurveRecord::points; ++j) curve.values[j] = j < 150 ? 0.0f : 20.0f;  // step near 950 Hz
    curve.change_counter = 5;
    f->curve_flag = 1;
    f->update_mask(&curve);
    int rising = 0;
    for (int i = 1; i < 1024; ++i) {
        const float step = f->bin_curve_db[i] - f->bin_curve_db[i - 1];
        ASSERT_LE(std::fabs(step), 2.0f + 1e-4f) << i;
        if (step > 1.0f) ++rising;
        ASSERT_NEAR(f->mask[i], std::pow(10.0f, 0.05f * f->bin_curve_db[i]), 1e-4f * f->mask[i]) << i;
    }
    EXPECT_GE(rising, 9);  // the 20 dB are spread over about ten bins
    EXPECT_NEAR(f->bin_curve_db[2], 0.0f, 1e-6f);
    EXPECT_NEAR(f->bin_curve_db[1000], 20.0f, 1e-6f);
}

// Curve points far beyond their limits act as +-120 dB in their own band
// (its middle reaches it at 4096 points) and leave the mask elsewhere as the rest of the curve gives it; the mask
// stays finite (10^(dB/20) overflows above some 770 dB).
TEST(FftEmphasisFilter, CurvesFarBeyondTheLimitsActInTheirOwnBand) {
    for (int order : {9, 12}) {
        for (const test_curves::ExtremeCurve& c : test_curves::extreme_curves()) {
            TestBus t;
            auto f = make_filter(t, true, order, 2);  // no emphasis: the mask is the curve
            CurveRecord curve;
            test_curves::fill(curve, c.value_at_point);
            f->curve_flag = 1;
            f->update_mask(&curve);
            const int n = 1 << order;
            auto bin = [&](double hz) { return static_cast<int>(std::lround(hz * n / 44100.0)); };
            for (int i = 0; i < f->mask_count(); ++i) ASSERT_TRUE(std::isfinite(f->mask[i])) << c.name << " " << i;
            if (order == 12) {
                EXPECT_NEAR(20.0 * std::log10(f->mask[bin(c.band_hz)]), c.band_db, 1e-3) << c.name;
            }
            for (double hz : c.far_hz) EXPECT_NEAR(f->mask[bin(hz)], 1.0f, 1e-5f) << c.name << " " << order << " " << hz;
        }
    }
}

// The peak reduction lowers a channel whose magnitude sits in a few strong
// peaks between 300 and 1500 Hz, by at most its strength; a channel with
// its tone elsewhere, or silent, keeps its level.
TEST(FftEmphasisFilter, PeakReductionLowersADominantMidTone) {
    TestBus t;
    const int order = 12, n = 1 << order;
    auto f = make_filter(t, true, order, 2);
    f->peak_reduction = 0.3f;
    const int bin_1k = 93, bin_5k = 464;
    std::vector<float> work(2 * n + 8), out(2 * n);
    const std::vector<float> in = stereo_sine(n, bin_1k, 10000.0f, bin_5k, 10000.0f);
    f->process_stereo(work.data(), in.data(), out.data(), 0, n, 0, 2, 1);
    EXPECT_NEAR(tone_amplitude(out.data(), 0, n, bin_1k) / 10000.0, 0.7, 1e-3);
    EXPECT_NEAR(tone_amplitude(out.data(), 1, n, bin_5k) / 10000.0, 1.0, 1e-3);

    f->peak_reduction = 0.95f;  // the share above the threshold decides: (1/4)^2
    f->process_stereo(work.data(), in.data(), out.data(), 0, n, 0, 2, 1);
    EXPECT_NEAR(tone_amplitude(out.data(), 0, n, bin_1k) / 10000.0, 0.0625, 1e-3);

    const std::vector<float> quiet = stereo_sine(n, bin_1k, 10000.0f, bin_1k, 0.0f);
    f->process_stereo(work.data(), quiet.data(), out.data(), 0, n, 0, 2, 1);
    EXPECT_EQ(channel_rms(out.data(), 1, 0, n), 0.0);
}

// The peak reduction's vectorised magnitudes hold bit for bit to std::hypot:
// random pairs over the whole exponent range (subnormal to near overflow),
// zeros of both signs, overflowing pairs, infinities and NaNs.
TEST(FftEmphasisFilter, BinMagnitudesMatchHypot) {
    std::vector<float> pairs;
    uint32_t state = 12345u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        // Arbitrary bit patterns, then the same mantissas at speech-like scales.
        uint32_t bits = next();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        pairs.push_back(std::isfinite(f) ? f : 1.0f);
        pairs.push_back(std::ldexp(static_cast<float>(next() >> 8) / 16777216.0f, static_cast<int>(next() % 40) - 10));
    }
    const float big = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[][2] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, -0.0f}, {big, big},   {big, 1.0f},
                                 {-big, -big}, {inf, nan},    {nan, -inf},  {nan, 1.0f}, {-inf, 2.0f},
                                 {1e-45f, 1e-45f}, {3.0f, 4.0f}};
    for (const auto& p : specials) {
        pairs.push_back(p[0]);
        pairs.push_back(p[1]);
    }
    // Packed stereo: two values per channel per bin; channel 1 sees the
    // pairs shifted by one bin.
    const int bins = static_cast<int>(pairs.size() / 2);
    std::vector<float> packed(4 * static_cast<size_t>(bins));
    for (int b = 0; b < bins; ++b) {
        packed[4 * b] = pairs[2 * b];
        packed[4 * b + 1] = pairs[2 * b + 1];
        packed[4 * b + 2] = pairs[2 * ((b + 1) % bins)];
        packed[4 * b + 3] = pairs[2 * ((b + 1) % bins) + 1];
    }
    std::vector<float> out(static_cast<size_t>(bins));
    // An even and an odd count: the bins go two at a time, the last one of
    // an odd count alone.
    for (const int count : {bins, bins - 1}) {
        for (int channel = 0; channel < 2; ++channel) {
            std::fill(out.begin(), out.end(), -1.0f);
            FftEmphasisFilter::bin_magnitudes(packed.data(), channel, count, out.data());
            if (count < bins) {
                EXPECT_EQ(out[count], -1.0f);  // nothing past the count
            }
            int mismatches = 0;
            for (int b = 0; b < count; ++b) {
                const float x = packed[4 * b + 2 * channel], y = packed[4 * b + 2 * channel + 1];
                const float expected = std::hypot(x, y);
                uint32_t got_bits, want_bits;
                std::memcpy(&got_bits, &out[b], 4);
                std::memcpy(&want_bits, &expected, 4);
                if (got_bits != want_bits && !(std::isnan(expected) && std::isnan(out[b])) && ++mismatches < 10)
                    ADD_FAILURE() << x << " " << y << ": " << out[b] << " != " << expected;
            }
            EXPECT_EQ(mismatches, 0) << "channel " << channel << ", " << count << " bins";
        }
    }
}
