// The carrier step inside the FM multiplex: at a composite rate of 192 kHz
// the encoder's multiplex carries RDS on 57 kHz, locked to three times the
// pilot's phase, and a receiver written from the broadcast standard (the
// 57 kHz reference regenerated from the pilot, biphase symbols, differential
// decoding, block synchronisation) gets the settings' groups back.
#include "composite/carrier_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "composite/composite_block_generator.h"
#include "composite/composite_encoder.h"
#include "composite/rds_clock.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "engine/engine.h"
#include "rds_decoder.h"
#include "stage/composite_record.h"

namespace {

constexpr double rate = 192000.0;
using std::numbers::pi;
constexpr int64_t fixed_time = 1796953830;  // second 30: no clock-time group at the start
constexpr double samples_per_bit = rate / 1187.5;
constexpr int symbol_samples = 162;  // one biphase symbol: the bit length rounded

// The multiplex (one value per pair) of `seconds` of silent programme with
// FM, the stereo encoder and RDS on, the encoder driven at 192 kHz (no
// setting selects that rate).
std::vector<double> multiplex(const RdsClock& clock, double seconds) {
    auto e = std::make_unique<Engine>(1);
    e->composite_worker_allowed = 0;
    e->FmEnab = e->FmEncSte = e->FmEncRds = 1;
    e->reconfigure(44100.0f, 0);
    RdsEncoder& rds = *e->rds_encoder;
    rds.group_source->clock = &clock;
    rds.set_pi(0xC201);
    rds.set_ps_text("1s:AURI/1s:VOX");
    e->composite_rate = static_cast<float>(rate);
    e->rds_injected = 1;
    e->composite_block_generator->sample_rate = static_cast<float>(rate);
    rds.set_rate(static_cast<float>(rate));
    std::vector<double> out;
    CompositeRecord r;
    r.first = 1;
    for (long i = 0; i < static_cast<long>(rate * seconds); ++i) {
        out.push_back(e->composite_encoder.encode_sample(*e, r));
        e->composite_encoder.encode_sample(*e, r);
    }
    return out;
}

// The phase psi of a component A sin(2 pi hz t + psi) of x.
double sine_phase(const std::vector<double>& x, double hz) {
    std::complex<double> sum;
    for (size_t k = 0; k < x.size(); ++k)
        sum += x[k] * std::polar(1.0, -2.0 * pi * hz * static_cast<double>(k) / rate);
    return std::arg(sum) + pi / 2;
}

// The carrier phase psi of a suppressed-carrier signal s(t) sin(2 pi hz t +
// psi) with real s(t), up to its sign (modulo pi): squaring the baseband
// takes the symbol's sign out.
double suppressed_carrier_phase(const std::vector<double>& x, double hz) {
    std::complex<double> sum;
    for (size_t k = 0; k < x.size(); ++k) {
        const std::complex<double> z = x[k] * std::polar(1.0, -2.0 * pi * hz * static_cast<double>(k) / rate);
        sum += z * z;
    }
    return std::arg(-sum) / 2;
}

}  // namespace

TEST(CarrierClock, MultiplexCarriesRdsLockedToThePilot) {
    FixedRdsClock clock(fixed_time);
    const std::vector<double> x = multiplex(clock, 2.0);

    // The pilot, and the RDS carrier at three times its phase (in phase or
    // opposite, which the symbols' sign cannot tell apart).
    const double pilot = sine_phase(x, 19000.0);
    const double carrier = suppressed_carrier_phase(x, 57000.0);
    const double offset = std::remainder(carrier - 3.0 * pilot, pi);
    EXPECT_LT(std::abs(offset), 0.02);
    std::printf("57 kHz carrier phase minus 3 x pilot phase: %.4f rad (modulo pi)\n", offset);

    // Coherent demodulation with the reference taken from the pilot, then
    // each bit correlated with one sine period.
    std::vector<double> baseband(x.size());
    for (size_t k = 0; k < x.size(); ++k)
        baseband[k] = 2.0 * x[k] * std::sin(3.0 * (2.0 * pi * 19000.0 * static_cast<double>(k) / rate + pilot));
    std::vector<double> correlation(x.size() - symbol_samples);
    for (size_t m = 0; m < correlation.size(); ++m) {
        double c = 0.0;
        for (int i = 0; i < symbol_samples; ++i) c += baseband[m + i] * std::sin(2.0 * pi * i / symbol_samples);
        correlation[m] = c;
    }
    // Where the bits start is unknown (the symbol's low-pass delays them):
    // the bit grid with the strongest symbols.
    const size_t bits = static_cast<size_t>(static_cast<double>(correlation.size()) / samples_per_bit) - 1;
    double best_score = -1.0, best_start = 0.0;
    for (int start = 0; start < symbol_samples; ++start) {
        double score = 0.0;
        for (size_t j = 0; j < bits; ++j)
            score += std::abs(correlation[static_cast<size_t>(std::lround(start + j * samples_per_bit))]);
        if (score > best_score) {
            best_score = score;
            best_start = start;
        }
    }
    std::vector<uint8_t> data;
    int coded_before = 0;
    for (size_t j = 0; j < bits; ++j) {
        const int coded = correlation[static_cast<size_t>(std::lround(best_start + j * samples_per_bit))] > 0.0;
        data.push_back(static_cast<uint8_t>(coded ^ coded_before));
        coded_before = coded;
    }
    // The injection: 0.97 % of full scale per percent of "FmRdsVol" (4.5),
    // so a clean symbol correlates to about 1430 x 81.
    const double mean_symbol = best_score / static_cast<double>(bits);
    EXPECT_NEAR(mean_symbol / (0.0097 * 32768.0 * 4.5 * symbol_samples / 2), 1.0, 0.25);
    std::printf("mean symbol correlation %.0f (%.0f for a clean symbol)\n", mean_symbol,
                0.0097 * 32768.0 * 4.5 * symbol_samples / 2);

    const rds_decoder::Stream s = rds_decoder::decode(data);
    ASSERT_TRUE(s.synced);
    EXPECT_EQ(s.bad_blocks, 0);
    ASSERT_GT(s.groups.size(), 15u);
    for (const auto& g : s.groups) EXPECT_EQ(g.pi(), 0xC201);
    const std::vector<std::string> names = rds_decoder::ps_names(s.groups);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "  AURI  ");
    std::printf("%zu groups from bit %zu, PS names:", s.groups.size(), s.sync_bit);
    for (const std::string& n : names) std::printf(" [%s]", n.c_str());
    std::printf("\n");
}
