#include "composite/spectrum_analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../engine/engine_harness.h"
#include "../filters/filter_fixture.h"
#include "composite/composite_encoder.h"
#include "stage/composite_record.h"

namespace {

constexpr int carrier_entry = 128;  // display point j = 0

std::unique_ptr<SpectrumAnalyser> analyser(TestBus& bus, float rate) {
    auto a = std::make_unique<SpectrumAnalyser>(bus.bus, nullptr);
    a->sample_rate = rate;
    return a;
}

}  // namespace

// An unmodulated carrier: nothing until the 3072nd sample, then one
// analysis with the carrier point at 1.0 and the far points near 0.
TEST(SpectrumAnalyser, SilenceShowsTheBareCarrierAfterOneHop) {
    TestBus bus;
    auto a = analyser(bus, 192000.0f);
    for (int i = 0; i < 3071; ++i) a->push_sample(0.0f);
    EXPECT_EQ(a->spectrum_count, 0);
    EXPECT_EQ(a->peak_spectrum[0][carrier_entry], 0.0f);
    a->push_sample(0.0f);
    EXPECT_EQ(a->spectrum_count, 1);
    EXPECT_NEAR(a->peak_spectrum[0][carrier_entry], 1.0f, 0.01f);
    EXPECT_EQ(a->peak_spectrum[1][carrier_entry], a->peak_spectrum[0][carrier_entry]);
    EXPECT_LT(a->peak_spectrum[0][6], 1e-3f);
    EXPECT_LT(a->peak_spectrum[0][250], 1e-3f);
    EXPECT_EQ(a->bin_map[122], 64);
    EXPECT_EQ(a->bin_fraction[122], 0.0f);
}

// A 20 kHz tone at 9 % of full scale deviates the carrier by 6750 Hz: the
// carrier and the first sidebands (16 points of 1250 Hz away) follow the
// Bessel functions J0 and J1 of the modulation index 0.3375.
TEST(SpectrumAnalyser, ToneSidebandsFollowTheBesselFunctions) {
    TestBus bus;
    auto a = analyser(bus, 192000.0f);
    const double amplitude = 0.09 * 32768.0;
    for (int i = 0; i < 3072 * 3; ++i)
        a->push_sample(static_cast<float>(amplitude * std::sin(2.0 * M_PI * 20000.0 * i / 192000.0)));
    EXPECT_EQ(a->spectrum_count, 3);
    const double beta = 0.09 * 75000.0 / 20000.0;
    EXPECT_NEAR(a->peak_spectrum[0][carrier_entry], std::cyl_bessel_j(0.0, beta), 0.02);
    EXPECT_NEAR(a->peak_spectrum[0][carrier_entry - 16], std::cyl_bessel_j(1.0, beta), 0.02);
    EXPECT_NEAR(a->peak_spectrum[0][carrier_entry + 16], std::cyl_bessel_j(1.0, beta), 0.02);
    EXPECT_NEAR(a->peak_spectrum[0][carrier_entry + 32], std::cyl_bessel_j(2.0, beta), 0.01);
    EXPECT_LT(a->peak_spectrum[0][carrier_entry + 56], 0.01f);  // 70 kHz out: J3 and beyond
}

// At every rate from 32 kHz to 192 kHz a loud random multiplex stays within
// the buffers (the sanitizer build checks the reads), gives finite values
// only at the 245 display entries 6..250, and counts each analysis. Below
// about 155 kHz the points beyond the analysed bins show nothing.
TEST(SpectrumAnalyser, EveryRateStaysInsideItsBuffers) {
    const float rates[] = {32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 150000.0f, 176400.0f, 192000.0f};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-32768.0f, 32767.0f);
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        TestBus bus;
        auto a = analyser(bus, rate);
        for (int i = 0; i < 3072 * 2; ++i) a->push_sample(sample(random));
        EXPECT_EQ(a->spectrum_count, 2);
        int shown = 0;
        for (int e = 0; e < SpectrumAnalyser::peak_entries; ++e) {
            const float v = a->peak_spectrum[0][e];
            ASSERT_TRUE(std::isfinite(v)) << e;
            if (e < 6 || e > 250) {
                EXPECT_EQ(v, 0.0f) << e;
            }
            shown += v > 0.0f;
        }
        for (int d = 0; d < SpectrumAnalyser::display_points; ++d) {
            if (a->bin_map[d] < 0) continue;
            EXPECT_LE(a->bin_map[d] + 1, 127) << d;
        }
        if (rate > 155000.0f) EXPECT_EQ(shown, SpectrumAnalyser::display_points);
        else EXPECT_LT(shown, SpectrumAnalyser::display_points);
        EXPECT_GT(shown, 0);
    }
}

// The encoder feeds the analyser the multiplex on left calls while the RF
// view is on.
TEST(SpectrumAnalyser, EncoderFeedsItWhileTheRfViewIsOn) {
    EngineHarness h;
    h->FmEnab = h->FmEncSte = h->VwRf = 1;
    h->reconfigure(44100.0f, 0);
    ASSERT_EQ(h->rf_spectrum_on, 1);
    CompositeRecord r;
    r.first = 1;
    for (int i = 0; i < 2 * 3072; ++i) h->composite_encoder.encode_sample(*h, r);
    EXPECT_EQ(h->spectrum_analyser->spectrum_count, 1);
}
