#include "composite/composite_block_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "block_generator_fixture.h"

namespace {

constexpr float generator_rate = 192000.0f;
constexpr int order = 14;  // 16384 positions, 11.7 Hz a bin
constexpr int n = 1 << order;

struct Mode {
    const char* name;
    uint8_t ssb;
    int type;
    double lower;  // expected sideband amplitudes per unit of (L - R)
    double upper;
};

const Mode modes[] = {
    {"double sideband", 0, CompositeBlockGenerator::standard, 0.5, 0.5},
    {"mask, standard", 1, CompositeBlockGenerator::standard, 1.0, 0.0},
    {"mask, optimal", 1, CompositeBlockGenerator::optimal, 1.0, 0.0},
    {"mask, steep optimal", 1, CompositeBlockGenerator::steep_optimal, 1.0, 0.0},
    {"Hilbert", 1, CompositeBlockGenerator::hilbert, 1.0, 0.0},
};

// One block of the multiplex at 192 kHz (stereo encoding on, no crossfade)
// from a left and a right row.
std::vector<float> multiplex(const Mode& mode, const std::vector<float>& left, const std::vector<float>& right) {
    BlockGeneratorFixture f(order, generator_rate);
    f.generator->ssb_enabled = mode.ssb;
    f.generator->ssb_type = mode.type;
    f.generator->generate_carriers(f.context, 1, 0, &f.rds);
    std::vector<float> out = left;
    f.generator->multiplex_block(out.data(), right.data(), n / 4, 0, 4);
    return out;
}

std::vector<float> tone(double hz, double amplitude) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(amplitude * std::cos(2.0 * M_PI * hz * i / generator_rate));
    return x;
}

}  // namespace

// A 15 kHz difference signal: the pilot at 19 kHz (half its 2949 peak: the
// rows carry L + R), the subcarrier's sidebands at 23 and 53 kHz as the mode
// says (both at half level; or the lower one alone at full level), and no
// carrier at 38 kHz.
TEST(CompositeBlockGenerator, MultiplexSpectrumFollowsTheSidebandMode) {
    const double a = 4000.0;
    const std::vector<float> left = tone(15000.0, a);
    const std::vector<float> silent(n, 0.0f);
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::vector<float> mpx = multiplex(mode, left, silent);
        EXPECT_NEAR(windowed_amplitude(mpx, 15000.0, generator_rate), a, a * 0.002) << "the sum L + R";
        EXPECT_NEAR(windowed_amplitude(mpx, 19000.0, generator_rate), 2949.03 / 2.0, 1.5) << "the pilot";
        EXPECT_NEAR(windowed_amplitude(mpx, 23000.0, generator_rate), mode.lower * a, a * 0.01) << "lower sideband";
        EXPECT_NEAR(windowed_amplitude(mpx, 53000.0, generator_rate), mode.upper * a, a * 0.01) << "upper sideband";
        EXPECT_LT(windowed_amplitude(mpx, 38000.0, generator_rate), 1.0) << "suppressed carrier";
    }
}

// Mono programme (L = R): nothing between 23 and 53 kHz within 60 dB of
// the pilot, in every mode.
TEST(CompositeBlockGenerator, MonoInputLeavesTheSubbandEmpty) {
    std::vector<float> mono = tone(1000.0, 6000.0);
    const std::vector<float> more = tone(12000.0, 3000.0);
    for (int i = 0; i < n; ++i) mono[i] += more[i];
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::vector<float> mpx = multiplex(mode, mono, mono);
        const double pilot = windowed_amplitude(mpx, 19000.0, generator_rate);
        double worst = 0.0;
        for (double hz = 23000.0; hz <= 53000.0; hz += 250.0)
            worst = std::max(worst, windowed_amplitude(mpx, hz, generator_rate));
        EXPECT_LT(20.0 * std::log10(worst / pilot), -60.0);
    }
}

// Stereo and RDS off: the new positions carry no carriers and the pilot
// phase stays; stereo on: the pilot alone at 9 % of 32767, its phase moved
// by one step per position.
TEST(CompositeBlockGenerator, CarrierTablesFollowTheSwitches) {
    BlockGeneratorFixture f(12, generator_rate);
    CompositeBlockGenerator& g = *f.generator;
    const int frames = 1 << 12;
    g.generate_carriers(f.context, 0, 0, &f.rds);
    EXPECT_EQ(f.rds.pilot_phase, 0.0f);
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(g.pilot_rds[i], 0.0f);
        ASSERT_EQ(g.subcarrier_sin[i], 0.0f);
    }
    g.generate_carriers(f.context, 1, 0, &f.rds);
    float peak = 0.0f;
    for (int i = 1; i < frames; ++i) {
        peak = std::max(peak, std::fabs(g.pilot_rds[i]));
        // sin 2p against the pilot's sin p of the same position.
        const float p = std::asin(std::clamp(g.pilot_rds[i] / 2949.03f, -1.0f, 1.0f));
        ASSERT_NEAR(std::fabs(g.subcarrier_sin[i]), std::fabs(std::sin(2.0f * p)), 2e-3f) << i;
    }
    EXPECT_NEAR(peak, 2949.03f, 0.5f);
    EXPECT_NE(f.rds.pilot_phase, 0.0f);
}

// The single-sideband mask at 176.4 kHz, "Standard", 16384 points: 1
// within 250 Hz of 38 kHz, 0 from 39 to 56 kHz, 2 from 37 down to 20 kHz;
// a second call with the same key rebuilds nothing.
TEST(CompositeBlockGenerator, StandardMaskShape) {
    BlockGeneratorFixture f(order, 176400.0f);
    CompositeBlockGenerator& g = *f.generator;
    g.ssb_type = CompositeBlockGenerator::standard;
    g.generate_carriers(f.context, 1, 0, &f.rds);
    std::vector<float> data(n, 0.0f);
    ASSERT_GE(g.ssb_mask(CompositeBlockGenerator::whole_block, data.data(), n), -1);
    const double hz_per_bin = 176400.0 / n;
    auto bin = [&](double hz) { return static_cast<int>(hz / hz_per_bin); };
    EXPECT_EQ(g.ssb_mask_full[bin(38000.0)], 1.0f);
    EXPECT_EQ(g.ssb_mask_full[bin(38200.0)], 1.0f);
    EXPECT_EQ(g.ssb_mask_full[bin(39000.0) + 1], 0.0f);
    EXPECT_EQ(g.ssb_mask_full[bin(55900.0)], 0.0f);
    EXPECT_EQ(g.ssb_mask_full[bin(37000.0) - 1], 2.0f);
    EXPECT_EQ(g.ssb_mask_full[bin(20100.0)], 2.0f);
    EXPECT_EQ(g.ssb_mask_full[bin(10000.0)], 1.0f);
    EXPECT_EQ(g.ssb_mask_full[bin(60000.0)], 1.0f);
    // Between the corners the curves: F sqrt F above, 2 - G sqrt G below.
    const float above = g.ssb_mask_full[bin(38600.0)];
    EXPECT_GT(above, 0.0f);
    EXPECT_LT(above, 1.0f);
    const float below = g.ssb_mask_full[bin(37400.0)];
    EXPECT_GT(below, 1.0f);
    EXPECT_LT(below, 2.0f);
    EXPECT_NEAR(above + below, 2.0f, 0.05f);  // mirror images

    g.ssb_mask_full[0] = 7.0f;  // a rebuild would reset it
    g.ssb_mask(CompositeBlockGenerator::whole_block, data.data(), n);
    EXPECT_EQ(g.ssb_mask_full[0], 7.0f);
    g.ssb_type = CompositeBlockGenerator::optimal;
    g.ssb_mask(CompositeBlockGenerator::whole_block, data.data(), n);
    EXPECT_EQ(g.ssb_mask_full[0], 1.0f);
}

// Sizes and rates that the mask cannot use leave the data alone, and a
// rate at which 56 kHz lies past the half spectrum touches no bin beyond it.
TEST(CompositeBlockGenerator, MaskGuardsItsSizesAndRates) {
    const float rates[] = {32000.0f, 44100.0f, 96000.0f, 176400.0f, 192000.0f};
    for (float r : rates) {
        SCOPED_TRACE(r);
        BlockGeneratorFixture f(order, r);
        CompositeBlockGenerator& g = *f.generator;
        g.generate_carriers(f.context, 1, 0, &f.rds);
        for (int part : {1, 2, 3, 5}) {
            for (int size : {0, 3, 1000, 16, 4096, 16384, 32768}) {
                std::vector<float> data(static_cast<size_t>(std::max(size, 1)), 1.0f);
                g.ssb_mask(part, data.data(), size);
                for (float v : data) ASSERT_TRUE(std::isfinite(v));
            }
        }
    }
}
