// The noise gate inside the block chain: in a band with a steady tone the
// gate takes threshold / (peak + threshold) of the band for noise, so the
// block keeps peak / (peak + threshold) of the tone, and with Difference on
// the output is the part taken.
#include "dynamics/noise_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dynamics/band_stage_fixture.h"

namespace {

constexpr double band4_hz = 2756.25;  // the middle of band 4, a whole bin at every frame size
constexpr float threshold = 100.0f;

}  // namespace

// The gain the gate holds where each block hands over to the next follows
// the formula closely. The output of the block's second half, which the
// gate follows on the windowed signal against windowed thresholds, strays a
// little from it: the kept part by a tenth of a dB, the small removed part
// of a loud tone by up to 1 dB.
TEST(NoiseGate, SteadyToneKeepsPeakOverPeakPlusThreshold) {
    struct Case {
        float ratio;     // tone peak / threshold
        double kept_db;  // the kept tone: 20 log(ratio / (ratio + 1))
        double removed_tolerance_db;
    };
    for (const Case& c : {Case{10.0f, -0.828, 1.0}, Case{1.0f, -6.021, 0.2}, Case{0.1f, -20.828, 0.15}}) {
        for (uint8_t difference : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "tone at " << c.ratio << " x threshold, difference " << int(difference));
            const float amplitude = c.ratio * threshold;
            float gate_gain[2] = {};
            const EngineRun r = run_engine(
                [&](Engine& e) {
                    e.NoisEnab = 1;
                    e.NoisDiff = difference;
                    e.noise_gate->noise_threshold[4] = threshold;
                },
                stereo_tones(44100, {{band4_hz, amplitude}}, {{band4_hz, amplitude}}),
                [&](Engine& e) { std::copy_n(e.noise_gate->saved_band_gain[4], 2, gate_gain); });
            const double removed = 1.0 / (c.ratio + 1.0);
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_NEAR(gate_gain[ch], removed, 1e-3);
                const double measured = db(r.out_amplitude(ch, band4_hz, 16384) / amplitude);
                if (difference) {
                    EXPECT_NEAR(measured, db(removed), c.removed_tolerance_db) << ch;
                } else {
                    EXPECT_NEAR(measured, c.kept_db, 0.15) << ch;
                }
            }
        }
    }
}

// Silence stays silence: no band ever rises above its threshold, so the gate
// takes everything there is (nothing), and never adds anything.
TEST(NoiseGate, SilenceStaysSilent) {
    const EngineRun r = run_engine([](Engine& e) { e.NoisEnab = 1; }, std::vector<float>(2 * 30000, 0.0f));
    float peak = 0.0f;
    for (float v : r.out) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1e-4f);
}

// A loud burst out of silence: the gate, wide open for noise after the
// silence, would take the whole onset until its attack catches up. The onset
// limit holds the part taken to the band's threshold times its clip factor
// under the window, with the onset's own polarity.
TEST(NoiseGate, BurstAfterSilenceIsTakenOnlyUpToTheOnsetLimit) {
    TestBus bus;
    NoiseGate gate(bus.bus, bus.shared.data(), bus.shared.data() + 4096);
    gate.noise_threshold[4] = threshold;
    BlockRig rig(11);
    std::vector<float> block(2 * rig.n, 0.0f);
    for (int i = rig.n / 2; i < rig.n; ++i)
        block[2 * i] = block[2 * i + 1] =
            16000.0f * static_cast<float>(std::sin(2.0 * M_PI * band4_hz * (i - rig.n / 2) / 44100.0));
    rig.run(gate, block, SpectralBandStage::copy_result);

    const float* signal = gate.band_signal(gate.frame_parity, 4);
    const float* taken = gate.band_output(4);
    const float limit = threshold * gate.band_clip_factor[4];
    int held = 0;
    for (int i = 0; i < rig.n; ++i) {
        const float bound = limit * (0.8f * gate.analysis_window[i] + 0.2f);
        for (int c = 0; c < 2; ++c) {
            const float v = signal[2 * i + c], y = taken[2 * i + c];
            ASSERT_LE(std::fabs(y), bound * 1.000001f) << "frame " << i;
            if (std::fabs(y) >= bound * 0.999f && std::fabs(v) > bound) {
                ++held;
                ASSERT_EQ(std::signbit(y), std::signbit(v)) << "frame " << i;
            }
        }
    }
    EXPECT_GT(held, 20);
}

// The bands followed in vector lanes give, to the bit, what one band and
// channel at a time gives: loud bursts out of silence, tiny and subnormal
// levels, bands with and without the onset limit, channels that differ.
TEST(NoiseGate, LanesAcrossBandsMatchOneBandAtATime) {
    for (int order : {8, 11})
        for (uint8_t clip_bands : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "order " << order << ", clip_bands " << int(clip_bands));
            TestBus bus[2];
            NoiseGate lanes(bus[0].bus, bus[0].shared.data(), bus[0].shared.data() + 4096);
            NoiseGate plain(bus[1].bus, bus[1].shared.data(), bus[1].shared.data() + 4096);
            plain.lanes_across_bands = 0;
            for (NoiseGate* gate : {&lanes, &plain}) {
                gate->clip_bands = clip_bands;
                gate->limit_compress = 0.6f;
                for (int k = 1; k <= NoiseGate::bands; ++k) {
                    gate->noise_threshold[k] = 5.0f * k * k;
                    gate->band_clip_factor[k] = k % 3 == 0 ? 25.0f : 1.0f + 0.7f * k;
                    gate->band_upspeed[k] = 0.0001f * k;
                    gate->band_downspeed[k] = 0.05f * k;
                }
            }
            BlockRig rig(order);
            uint32_t state = 1;
            for (int b = 0; b < 8; ++b) {
                std::vector<float> block(2 * rig.n);
                for (int i = 0; i < rig.n; ++i) {
                    state = state * 1664525u + 1013904223u;
                    const float noise = static_cast<float>(static_cast<int32_t>(state) >> 8) / 8388608.0f;
                    const float loud = (b % 3 == 1 && i > rig.n / 3) ? 20000.0f : (b == 4 ? 1e-41f : 30.0f);
                    block[2 * i] = loud * noise;
                    block[2 * i + 1] = 0.5f * loud * static_cast<float>(std::sin(0.3 * i)) + noise;
                }
                std::vector<float> copy = block;
                rig.run(lanes, block, SpectralBandStage::copy_result);
                rig.run(plain, copy, SpectralBandStage::copy_result);
                ASSERT_EQ(0, std::memcmp(block.data(), copy.data(), sizeof(float) * block.size())) << "block " << b;
                for (int k = 1; k <= NoiseGate::bands; ++k)
                    ASSERT_EQ(0, std::memcmp(lanes.band_output(k), plain.band_output(k), sizeof(float) * 2 * rig.n))
                        << "block " << b << ", band " << k;
                ASSERT_EQ(0, std::memcmp(lanes.saved_band_gain, plain.saved_band_gain, sizeof lanes.saved_band_gain));
                ASSERT_EQ(0, std::memcmp(lanes.saved_gain_ramp, plain.saved_gain_ramp, sizeof lanes.saved_gain_ramp));
                ASSERT_EQ(0, std::memcmp(lanes.band_gain, plain.band_gain, sizeof lanes.band_gain));
            }
        }
}
