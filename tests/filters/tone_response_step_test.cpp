// The composite side's spectral step: gains and phases interpolated across
// 20 bands from 0 Hz to 192 kHz, the sideband and pilot modes, and the top
// bin cleared.
#include "filters/tone_response_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "stage/processing_stage.h"

namespace {

// A stage of N frames at `rate`, a spectrum of ones (both channels real 1
// at every bin) and the 19 points at their defaults.
struct StepRig {
    std::unique_ptr<ProcessingStage> stage = std::make_unique<ProcessingStage>();
    std::vector<float> packed;
    float gains[19], phases[19];
    ToneResponse response;

    StepRig(int order, float rate) {
        stage->set_frame_size(order);
        stage->sample_rate = rate;
        packed.assign(4 * (stage->frame_size / 2 + 2), 0.0f);
        for (int k = 0; k <= stage->frame_size / 2; ++k) packed[4 * k] = packed[4 * k + 2] = 1.0f;
        for (int i = 0; i < 19; ++i) gains[i] = 1.0f, phases[i] = 0.0f;
        response.gain_points = gains;
        response.phase_points = phases;
    }
    void run() { stft_spectral_step(*stage, response, packed.data()); }
    int bin_at(double hz) const { return static_cast<int>(std::lround(hz * stage->frame_size / stage->sample_rate)); }
    std::complex<double> value(int bin, int channel) const {
        return {packed[4 * bin + 2 * channel], packed[4 * bin + 2 * channel + 1]};
    }
};

}  // namespace

// The default points and tone mode 0 change nothing but the top bin, which
// becomes 0.
TEST(ToneResponseStep, DefaultsChangeOnlyTheTopBin) {
    StepRig r(13, 176400.0f);
    const std::vector<float> before = r.packed;
    r.stage->frame_mean_left = 3.0f;
    r.run();
    const int top = r.stage->frame_size / 2;
    for (int i = 0; i < 4 * top; ++i) ASSERT_FLOAT_EQ(r.packed[i], before[i]) << i;
    for (int i = 4 * top; i < 4 * top + 4; ++i) EXPECT_EQ(r.packed[i], 0.0f);
    EXPECT_FLOAT_EQ(r.stage->frame_mean_left, 3.0f);
}

// Tone mode 4 (and -1 with sub-mode -2) with all gains 1: gain 2 from 23 to
// 33 kHz, 0 from 43 to 53 kHz, linear between (1 at 38 kHz). Mode 5 (and -1
// with -3) the other way round. The frame means follow the first gain point.
TEST(ToneResponseStep, SidebandModes) {
    struct Case {
        int mode, sub_mode;
        double lower, upper;
    };
    for (Case c : {Case{4, 0, 2.0, 0.0}, Case{-1, -2, 2.0, 0.0}, Case{5, 0, 0.0, 2.0}, Case{-1, -3, 0.0, 2.0}}) {
        StepRig r(13, 176400.0f);
        r.response.mode = c.mode;
        r.response.sub_mode = c.sub_mode;
        r.gains[0] = 0.5f;
        r.stage->frame_mean_right = 2.0f;
        r.run();
        EXPECT_FLOAT_EQ(r.stage->frame_mean_right, 1.0f);
        for (int ch = 0; ch < 2; ++ch) {
            auto gain_at = [&](double hz) { return std::abs(r.value(r.bin_at(hz), ch)); };
            for (double hz : {23500.0, 28000.0, 32500.0}) EXPECT_NEAR(gain_at(hz), c.lower, 0.01) << hz;
            for (double hz : {43500.0, 48000.0, 52500.0}) EXPECT_NEAR(gain_at(hz), c.upper, 0.01) << hz;
            EXPECT_NEAR(gain_at(38000.0), 1.0, 0.01);
            EXPECT_NEAR(gain_at(35500.0), (c.lower + 1.0) / 2, 0.01);
            EXPECT_NEAR(gain_at(40500.0), (c.upper + 1.0) / 2, 0.01);
            EXPECT_NEAR(gain_at(10000.0), 1.0, 1e-6);
        }
    }
}

// Phases in half-turns turn each bin by e^(-i pi p); tone mode 3 adds a
// quarter half-turn at 19 kHz and zeroes the points from 33 to 48 kHz.
TEST(ToneResponseStep, PhasePointsAndPilotTurn) {
    StepRig r(13, 176400.0f);
    for (int i = 0; i < 19; ++i) r.phases[i] = 0.5f;
    r.response.mode = 3;
    r.run();
    auto angle = [&](double hz) { return std::arg(r.value(r.bin_at(hz), 1)); };
    EXPECT_NEAR(angle(1000.0), -M_PI / 2, 1e-4);
    EXPECT_NEAR(angle(19000.0), -0.75 * M_PI, 1e-4);
    EXPECT_NEAR(angle(38000.0), 0.0, 1e-4);
    EXPECT_NEAR(angle(60000.0), -M_PI / 2, 1e-4);
    EXPECT_NEAR(std::abs(r.value(r.bin_at(19000.0), 0)), 1.0, 1e-5);
}

// A band narrower than one bin (0 to 20 Hz, 20 to 40 Hz at N 64) processes
// no bin; bins are still covered once by the band they fall in, and the
// rate of 0 that an unset stage holds is read as 44100 Hz.
TEST(ToneResponseStep, NarrowBandsAndUnsetRate) {
    for (float rate : {44100.0f, 0.0f}) {
        StepRig r(6, rate);
        for (int i = 0; i < 19; ++i) r.gains[i] = static_cast<float>(i + 1);
        r.run();
        // Bin 0 lies in the first band that has a bin: 640 - 1280 Hz (points
        // 6 and 7 from index 1) begins at bin trunc(640 x 64 / 44100) = 0.
        EXPECT_NEAR(r.packed[0], 6.0f, 1e-5f);
        for (float v : r.packed) ASSERT_TRUE(std::isfinite(v));
    }
}
