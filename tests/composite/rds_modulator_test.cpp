// The RDS modulator measured at 192 kHz: bit boundaries every 16 pilot
// periods, biphase symbols that a correlating receiver turns back into the
// group source's bits, a 57 kHz carrier locked to three times the pilot
// phase, and the spectrum of the modulated subcarrier.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "composite/carrier_clock.h"
#include "composite/rds_clock.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "rds_decoder.h"

namespace {

constexpr double rate = 192000.0;
constexpr int64_t fixed_time = 1796953830;  // second 30: no clock-time group at the start

struct Carriers {
    std::vector<float> pilot, carrier, symbol;
};

void configure(RdsEncoder& rds, const RdsClock& clock) {
    rds.group_source->clock = &clock;
    rds.set_pi(0xC201);
    rds.set_ps_text("1s:AURI/1s:VOX");
    rds.set_radiotext("2s:Modulated text");
}

Carriers run(RdsEncoder& rds, size_t samples) {
    Carriers r;
    r.pilot.resize(samples);
    r.carrier.resize(samples);
    r.symbol.resize(samples);
    for (size_t k = 0; k < samples; ++k) {
        const CarrierValues v = next_carriers(rds);
        r.pilot[k] = v.sin_pilot;
        r.carrier[k] = v.sin_rds;
        r.symbol[k] = v.rds_symbol;
    }
    return r;
}

// Samples at which the pilot's phase wraps (its only rising zero crossing).
std::vector<size_t> pilot_wraps(const std::vector<float>& pilot) {
    std::vector<size_t> wraps;
    for (size_t k = 1; k < pilot.size(); ++k)
        if (pilot[k - 1] < 0.0f && pilot[k] >= 0.0f) wraps.push_back(k);
    return wraps;
}

std::complex<double> tone(const std::vector<float>& x, size_t from, size_t n, double hz) {
    std::complex<double> sum;
    for (size_t k = from; k < from + n; ++k)
        sum += static_cast<double>(x[k]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(k) / rate);
    return sum;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t j = 0; j < len / 2; ++j, wk *= w) {
                const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * wk;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
        }
    }
}

}  // namespace

TEST(RdsModulator, SymbolsCarryTheGroupSourcesBits) {
    FixedRdsClock clock(fixed_time);
    RdsEncoder rds;
    configure(rds, clock);
    rds.enabled = 1;
    rds.set_rate(static_cast<float>(rate));
    const Carriers r = run(rds, static_cast<size_t>(rate * 2));

    // Bit boundaries: every 16th pilot wrap, the first on the 162nd sample.
    const std::vector<size_t> wraps = pilot_wraps(r.pilot);
    std::vector<size_t> bounds;
    for (size_t i = 15; i < wraps.size(); i += 16) bounds.push_back(wraps[i]);
    ASSERT_GT(bounds.size(), 2000u);
    EXPECT_EQ(bounds[0], 161u);
    const double mean = static_cast<double>(bounds.back() - bounds.front()) / static_cast<double>(bounds.size() - 1);
    EXPECT_NEAR(mean, rate / 1187.5, 0.01) << "161.68 samples a bit";
    std::printf("bits: %zu, first boundary at sample %zu, mean bit length %.4f samples\n", bounds.size(), bounds[0],
                mean);

    // Each bit correlated with one sine period of 162 samples: the sign is
    // the coded bit, and a change of sign a data 1.
    std::vector<uint8_t> bits;
    int coded_before = 0;
    double weakest = 1e9;
    for (size_t j = 0; j + 1 < bounds.size(); ++j) {
        double c = 0.0;
        const size_t n = bounds[j + 1] - bounds[j];
        for (size_t k = 0; k < n; ++k)
            c += r.symbol[bounds[j] + k] * std::sin(2.0 * std::numbers::pi * static_cast<double>(k) / 162.0);
        weakest = std::min(weakest, std::abs(c));
        const int coded = c > 0.0 ? 1 : 0;
        bits.push_back(static_cast<uint8_t>(coded ^ coded_before));
        coded_before = coded;
    }
    EXPECT_GT(weakest, 70.0) << "half of 162 for a clean symbol";
    std::printf("weakest symbol correlation %.2f (81 for a whole sine period)\n", weakest);

    // The same settings through a second source, bit by bit.
    RdsEncoder twin;
    configure(twin, clock);
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < bits.size(); ++i) {
        int32_t bit = 0;
        twin.group_source->next_bit(bit);
        expected.push_back(static_cast<uint8_t>(bit));
    }
    EXPECT_EQ(bits, expected);
    const rds_decoder::Stream s = rds_decoder::decode(bits);
    EXPECT_EQ(s.sync_bit, 0u);
    EXPECT_EQ(s.bad_blocks, 0);
    ASSERT_GT(s.groups.size(), 20u);
    for (const auto& g : s.groups) EXPECT_EQ(g.pi(), 0xC201);
    EXPECT_EQ(rds_decoder::ps_names(s.groups).at(0), "  AURI  ");
}

TEST(RdsModulator, CarrierIsLockedToThePilotAndSpreadAsBiphase) {
    FixedRdsClock clock(fixed_time);
    RdsEncoder rds;
    configure(rds, clock);
    rds.enabled = 1;
    rds.set_rate(static_cast<float>(rate));
    const size_t seconds = 10, window = 19200;  // 0.1 s windows at the start of each second
    const Carriers r = run(rds, static_cast<size_t>(rate) * seconds);
    // The phase of the 57 kHz carrier against three times the pilot's, once
    // a second: constant over ten seconds.
    double first = 0.0, worst = 0.0;
    for (size_t sec = 0; sec < seconds; ++sec) {
        const size_t from = sec * static_cast<size_t>(rate);
        const double d = std::arg(tone(r.carrier, from, window, 57000.0)) -
                         3.0 * std::arg(tone(r.pilot, from, window, 19000.0));
        const double wrapped = std::remainder(d, 2.0 * std::numbers::pi);
        if (sec == 0) first = wrapped;
        worst = std::max(worst, std::abs(std::remainder(wrapped - first, 2.0 * std::numbers::pi)));
    }
    EXPECT_LT(worst, 0.01);
    std::printf("57 kHz carrier against 3 x pilot phase: largest change over %zu s %.2e rad\n", seconds, worst);

    // The modulated subcarrier: no carrier line at 57 kHz, its power within
    // a few kHz around it, most of it near 57 kHz +- 1.2 kHz.
    const size_t n = 1u << 18;
    std::vector<std::complex<double>> m(n);
    for (size_t k = 0; k < n; ++k) m[k] = static_cast<double>(r.carrier[k]) * r.symbol[k];
    fft(m);
    auto band = [&](double lo, double hi) {
        double p = 0.0;
        for (size_t b = 0; b < n / 2; ++b) {
            const double f = std::abs(static_cast<double>(b) * rate / static_cast<double>(n) - 57000.0);
            if (f >= lo && f < hi) p += std::norm(m[b]);
        }
        return p;
    };
    const double total = band(0.0, 1e9), centre = band(0.0, 150.0), lobes = band(600.0, 1800.0);
    EXPECT_GT(band(0.0, 2400.0), 0.9 * total);
    EXPECT_GT(lobes, 0.5 * total);
    EXPECT_LT(centre, 0.02 * total);
    std::printf("subcarrier power: %.3f within 2.4 kHz, %.3f at 0.6-1.8 kHz, %.5f within 150 Hz of 57 kHz\n",
                band(0.0, 2400.0) / total, lobes / total, centre / total);
}

TEST(RdsModulator, EdgeCases) {
    FixedRdsClock clock(fixed_time);
    // Off: no carrier, no symbol, but the bits are still taken.
    RdsEncoder off;
    configure(off, clock);
    for (int k = 0; k < 20000; ++k) {
        const CarrierValues v = next_carriers(off);
        ASSERT_EQ(v.sin_rds, 0.0f);
        ASSERT_EQ(v.rds_symbol, 0.0f);
    }
    EXPECT_GT(off.group_source->group_count, 0);
    EXPECT_EQ(off.symbol_index, 0);
    EXPECT_NEAR(off.pilot_phase, std::fmod(20000.0 * 0.6217735, 2.0 * std::numbers::pi), 0.01);

    // A step that lands exactly on 2 pi is not wrapped.
    RdsEncoder edge;
    configure(edge, clock);
    edge.pilot_phase = 6.2831855f - 119380.5234375f * edge.rate_inverse;
    if (119380.5234375f * edge.rate_inverse + edge.pilot_phase == 6.2831855f) {
        edge.advance_pilot();
        EXPECT_EQ(edge.pilot_phase, 6.2831855f);
        EXPECT_EQ(edge.pilot_wraps, 0);
    }

    // At 44100 Hz a bit lasts 37 samples, one in about seven 38; the
    // symbol spans 37 samples.
    RdsEncoder console;
    configure(console, clock);
    console.enabled = 1;
    console.set_rate(44100.0f);
    const Carriers r = run(console, 44100);
    const std::vector<size_t> wraps = pilot_wraps(r.pilot);
    int long_bits = 0, bits = 0;
    for (size_t i = 31; i < wraps.size(); i += 16, ++bits) {
        const size_t length = wraps[i] - wraps[i - 16];
        EXPECT_TRUE(length == 37 || length == 38) << length;
        long_bits += length == 38;
    }
    EXPECT_NEAR(static_cast<double>(long_bits) / bits, 0.14, 0.02);
    // A rate too low for one sample a bit gives finite symbols.
    console.set_rate(100.0f);
    for (int k = 0; k < 100; ++k) ASSERT_TRUE(std::isfinite(console.symbol_value()));
}
