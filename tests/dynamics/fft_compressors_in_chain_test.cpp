// The FFT compressors in their chain steps: the second singleband
// compressor, the post-AGC compressor (its threshold relative to the AGC
// target) and the FFT multiband compressor in place of the classic one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dynamics/band_stage_fixture.h"
#include "dynamics/block_runner.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/planar_runner.h"
#include "engine/engine_harness.h"

// The second singleband compressor settles a loud tone on its static curve,
// as it does on its own.
TEST(FftCompressorsInChain, SinglebandCompressor2SettlesOnItsCurve) {
    EngineHarness h;
    h->Si2Enab = 1;
    const FftBandCompressor& c = *h->singleband_compressor_2;
    const float amplitude = 30000.0f;
    const std::vector<float> in = stereo_tones(seconds(1.5), {{1000.0, amplitude}});
    const std::vector<float> out = run_lined_up(h, in);
    const double expected = settled_gain(amplitude, c.threshold, c.ratio, c.knee_db, c.feedback);
    EXPECT_NEAR(db(tone_gain(in, out, 1000.0, seconds(1.0), seconds(0.4))), db(expected), 0.3);
}

// The post-AGC compressor runs with the AGC and takes the AGC target as its
// threshold scale; with a threshold far under the target it compresses what
// the AGC leaves.
TEST(FftCompressorsInChain, PostAgcCompressorFollowsTheAgcTarget) {
    const std::vector<float> in = stereo_tones(seconds(2.0), {{1000.0, 12000.0f}});
    auto run = [&in](bool on) {
        EngineHarness h;
        h->AgEnable = 1;
        h->PACEnab = on;
        h->post_agc_compressor->threshold = 0.1f;
        h->update_agc_start_gain();
        std::vector<float> out = run_lined_up(h, in);
        if (on) {
            EXPECT_EQ(h->post_agc_compressor->threshold_scale, h->agc->agc_target);
        }
        return out;
    };
    const std::vector<float> off = run(false), on = run(true);
    EXPECT_LT(db(stereo_rms(on, seconds(1.5), seconds(1.9)) / stereo_rms(off, seconds(1.5), seconds(1.9))), -1.0);
}

// "Multiband Compressor 3" takes the classic multiband compressor's step:
// a loud tone is compressed in its band, a quiet one elsewhere is not.
TEST(FftCompressorsInChain, FftMultibandTakesTheMultibandStep) {
    EngineHarness h;
    h->MbEnable = 1;
    h->Mb3Enab = 1;
    const std::vector<Tone> tones = {{2000.0, 40000.0f}, {150.0, 800.0f}};
    const std::vector<float> in = stereo_tones(seconds(1.5), tones);
    const std::vector<float> out = run_lined_up(h, in);
    EXPECT_FALSE(h->classic_multiband_on);
    EXPECT_LT(db(tone_gain(in, out, 2000.0, seconds(1.0), seconds(0.4))), -3.0);
    EXPECT_NEAR(db(tone_gain(in, out, 150.0, seconds(1.0), seconds(0.4))), 0.0, 0.5);
}
