// The FFT multiband compressor on one lane (no worker threads): its band
// masks, the pass-through with every band gain at 1, a loud band compressed
// alone, band monitoring and the band coupling.
#include "dynamics/fft_multiband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dynamics/band_coupling.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/multiband_masks.h"
#include "dynamics/planar_runner.h"
#include "support/programme_signal.h"

namespace {

const float default_frequency[9] = {60, 150, 500, 2000, 10000, 12000, 15000, 20000, 22000};
const float default_slope[9] = {32, 32, 32, 32, 32, 32, 32, 32, 32};

BandMaskInputs mask_inputs(int bands, int frames, float drive, float flat, const float* frequency = default_frequency,
                           const float* slopes = default_slope) {
    BandMaskInputs in;
    in.bands = bands;
    in.frames = frames;
    in.rate = 44100.0f;
    in.drive = drive;
    in.flat = flat;
    in.frequency = frequency;
    in.slope_from = slopes;
    in.slope_to = slopes;
    return in;
}

// A multiband compressor on a single lane.
struct Multiband {
    Multiband() : stage(std::make_unique<FftMultiband>(lanes.lanes)) {}
    std::vector<float> run(const std::vector<float>& in) {
        PlanarRunner runner;
        return runner.run(in, [&](BlockContext* context, float* rows) { stage->process(context, rows, 2); });
    }
    PlanLaneBuses lanes{1};
    std::unique_ptr<FftMultiband> stage;
};

}  // namespace

// Each band is 0 dB at its centre and -6 dB at the logarithmic midpoint to
// its neighbours, and falls beyond the midpoint by its steepness per octave
// of the distance between the centres.
TEST(FftMultiband, BandShapeOnTheFineGrid) {
    MultibandMasks masks;
    const BandMaskInputs in = mask_inputs(5, 4096, 1.0f, 0.0f);
    masks.find_edges(in);
    masks.draw_fine_mask(in, 2);  // 500 Hz, between 150 and 2000 Hz
    const int e1 = masks.edge[1], e2 = masks.edge[2], e3 = masks.edge[3];
    EXPECT_EQ(e2, static_cast<int>(500.0 * 16512 / 44100 + 0.5));
    EXPECT_FLOAT_EQ(masks.fine[e2], 1.0f);
    const double low_mid = std::sqrt(double(e1) * e2), high_mid = std::sqrt(double(e2) * e3);
    EXPECT_NEAR(db(masks.fine[std::lround(low_mid)]), -6.0, 0.15);
    EXPECT_NEAR(db(masks.fine[std::lround(high_mid)]), -6.0, 0.15);
    // An octave beyond each midpoint.
    const double below = 32.0 / std::log2(double(e2) / e1), above = 32.0 / std::log2(double(e3) / e2);
    EXPECT_NEAR(db(masks.fine[std::lround(low_mid / 2)]), -6.0 - below, 0.3);
    EXPECT_NEAR(db(masks.fine[std::lround(high_mid * 2)]), -6.0 - above, 0.3);
}

// Whatever the band count, block size and flat response, analysis times
// synthesis summed over the bands is the drive at every bin; one band
// passes every bin.
TEST(FftMultiband, MasksAddUpToTheDrive) {
    for (int frames : {512, 4096})
        for (int bands : {1, 2, 5, 9})
            for (float flat : {0.0f, 0.33f, 1.0f})
                for (float drive : {1.0f, 2.5f}) {
                    SCOPED_TRACE(testing::Message() << frames << " frames, " << bands << " bands, flat " << flat
                                                    << ", drive " << drive);
                    MultibandMasks masks;
                    masks.build(mask_inputs(bands, frames, drive, flat));
                    for (int j = 0; j <= frames / 2; ++j) {
                        double sum = 0.0;
                        for (int b = 0; b < bands; ++b) sum += double(masks.analysis[b][j]) * masks.synthesis[b][j];
                        ASSERT_NEAR(sum, drive, 2e-6 * drive) << "bin " << j;
                        if (bands == 1) {
                            ASSERT_FLOAT_EQ(masks.analysis[0][j], drive) << "bin " << j;
                        }
                    }
                }
}

// Band frequencies below zero, out of order or beyond the grid and flanks
// with a steepness of -24 (or steeper down) stay inside the grid and give
// finite masks that still add up to the drive.
TEST(FftMultiband, OutOfRangeBandsKeepFiniteMasks) {
    const float frequency[9] = {-100.0f, 500.0f, 300.0f, 0.0f, 30000.0f, 12000.0f, 12000.0f, 1.0f, 22000.0f};
    const float slopes[9] = {-24.0f, -30.0f, 0.0f, 64.0f, -24.0f, 6.0f, -1.0f, 32.0f, 1000.0f};
    MultibandMasks masks;
    masks.build(mask_inputs(9, 4096, 1.0f, 0.33f, frequency, slopes));
    for (int b = 0; b < 9; ++b) {
        EXPECT_GE(masks.edge[b], 0);
        EXPECT_LT(masks.edge[b], MultibandMasks::fine_points);
    }
    for (int j = 0; j <= 2048; ++j) {
        double sum = 0.0;
        for (int b = 0; b < 9; ++b) {
            ASSERT_TRUE(std::isfinite(masks.analysis[b][j]) && std::isfinite(masks.synthesis[b][j]));
            sum += double(masks.analysis[b][j]) * masks.synthesis[b][j];
        }
        ASSERT_NEAR(sum, 1.0, 1e-5) << j;
    }
}

// Settings far outside their limits through the whole stage: more than nine
// bands, centres below zero and out of order, flanks of -24, a limit level
// of 0 (band gains of 0 in the coupling), no drive: the output stays finite.
TEST(FftMultiband, OutOfRangeSettingsKeepTheOutputFinite) {
    const std::vector<float> in = music_programme(seconds(1.0), [](long) { return 9000.0; });
    for (int bands : {12, -3, 9}) {
        SCOPED_TRACE(bands);
        Multiband m;
        FftMultiband& mb = *m.stage;
        mb.mb_band_count = bands;
        const float frequency[9] = {-100.0f, 500.0f, 300.0f, 0.0f, 30000.0f, 12000.0f, 12000.0f, 1.0f, 22000.0f};
        for (int b = 0; b < 9; ++b) {
            mb.band_frequency[b] = frequency[b];
            mb.slope_from[b] = mb.slope_to[b] = -24.0f;
            mb.mb_bands[b]->limit_level = 0.0f;
            mb.mb_bands[b]->threshold = -1.0f;
        }
        mb.mb_drive = bands == 9 ? 0.0f : 1.0f;
        for (float x : m.run(in)) ASSERT_TRUE(std::isfinite(x));
    }
}

// With every band gain at 1 (ratio 1) the bands add up to the input times
// drive x output, with and without flat response and coupling, for one to
// nine bands.
TEST(FftMultiband, UnityBandGainsPassTheInput) {
    const std::vector<float> in = music_programme(seconds(1.0), [](long) { return 6000.0; });
    struct Case {
        int bands;
        float flat, coupling, drive, output;
    };
    for (const Case& k : {Case{5, 0.33f, 0.4f, 1.0f, 1.0f}, Case{5, 0.0f, 0.0f, 1.0f, 1.0f},
                          Case{9, 0.33f, 0.0f, 1.0f, 1.0f}, Case{9, 0.0f, 0.4f, 1.0f, 1.0f},
                          Case{1, 0.33f, 0.4f, 2.0f, 0.5f}, Case{3, 1.0f, 0.7f, 4.0f, 0.25f}}) {
        SCOPED_TRACE(testing::Message() << k.bands << " bands, flat " << k.flat << ", coupling " << k.coupling);
        Multiband m;
        FftMultiband& mb = *m.stage;
        mb.mb_band_count = k.bands;
        mb.flat_response = k.flat;
        mb.band_coupling = k.coupling;
        mb.mb_drive = k.drive;
        mb.mb_output = k.output;
        for (FftBandCompressor* band : mb.mb_bands) band->ratio = 1.0f;
        const std::vector<float> out = m.run(in);
        EXPECT_LT(max_difference(in, out, 0, seconds(1.0) - 4096), 0.05);
    }
}

// A loud tone in one band (2 kHz, band 4 of 5) is compressed there; a quiet
// tone two bands away (150 Hz) keeps its level within 0.5 dB, the coupling
// of the default settings included.
TEST(FftMultiband, LoudToneCompressesOnlyItsBand) {
    Multiband m;
    const float threshold = m.stage->mb_bands[3]->threshold;
    const std::vector<Tone> tones = {{2000.0, threshold * 5.0f}, {150.0, threshold * 0.1f}};
    const std::vector<float> in = stereo_tones(seconds(3.0), tones);
    const std::vector<float> out = m.run(in);
    const long from = seconds(1.5), span = 44100;
    EXPECT_LT(db(tone_gain(in, out, 2000.0, from, span)), -3.0);
    EXPECT_NEAR(db(tone_gain(in, out, 150.0, from, span)), 0.0, 0.5);
}

// A monitored band is heard alone: its own tone keeps the band's share at
// that frequency (analysis x synthesis over the drive), another band's tone
// all but disappears.
TEST(FftMultiband, MonitoredBandAloneReachesTheOutput) {
    Multiband m;
    m.stage->band_monitor[3] = 1;
    m.stage->band_monitor[7] = 1;  // beyond the five bands in use: ignored
    const double hz = 44100.0 * 186 / 4096;  // on bin 186, near 2 kHz
    const std::vector<Tone> tones = {{hz, 1000.0f}, {150.0, 1000.0f}};
    const std::vector<float> in = stereo_tones(seconds(1.5), tones);
    const std::vector<float> out = m.run(in);
    const long from = seconds(0.5), span = 4096 * 8;
    const double share = m.stage->masks.analysis[3][186] * m.stage->masks.synthesis[3][186];
    EXPECT_LT(db(share), -0.5);
    EXPECT_NEAR(db(tone_gain(in, out, hz, from, span)), db(share), 0.05);
    EXPECT_LT(db(tone_gain(in, out, 150.0, from, span)), -40.0);
}

// No bands: nothing is split off or summed, the block passes untouched.
TEST(FftMultiband, NoBandsLeaveTheBlock) {
    Multiband m;
    m.stage->mb_band_count = 0;
    const std::vector<float> in = music_programme(seconds(1.0), [](long) { return 9000.0; });
    PlanarRunner nothing;
    EXPECT_EQ(m.run(in), nothing.run(in, [](BlockContext*, float*) {}));
}

// The coupling weights: the strength to the power of the octaves between two
// centres, normalised per row, with the outer bands freed; the coupled gain
// is their weighted harmonic mean.
TEST(FftMultiband, CouplingWeightsAndTheCoupledGain) {
    const float frequency[3] = {100.0f, 200.0f, 400.0f};
    float w[max_coupled_bands][max_coupled_bands] = {};
    build_coupling_weights(w, frequency, 3, 0.4f, 0.0f, 0.0f);
    EXPECT_NEAR(w[1][0], 0.4 / 1.8, 1e-6);
    EXPECT_NEAR(w[1][1], 1.0 / 1.8, 1e-6);
    EXPECT_NEAR(w[0][2], 0.16 / 1.56, 1e-6);
    // Freedom: the first band's row gives the others (1 - l) of their weight;
    // every row raises its weight of the first band by l (1 - w) w.
    build_coupling_weights(w, frequency, 3, 0.4f, 0.5f, 0.0f);
    const double row0[3] = {1.0, 0.4 * 0.5, 0.16 * 0.5};
    const double raised = 0.4 + 0.5 * 0.6 * 0.4;
    EXPECT_NEAR(w[0][1], row0[1] / (row0[0] + row0[1] + row0[2]), 1e-6);
    EXPECT_NEAR(w[1][0], raised / (raised + 1.0 + 0.4), 1e-6);
    // One band: its own gain.
    build_coupling_weights(w, frequency, 1, 0.4f, 0.71f, 0.71f);
    EXPECT_EQ(w[0][0], 1.0f);

    float a[2] = {1.0f, 0.25f}, b[2] = {0.5f, 0.25f};
    invert_gains(a, 2);
    invert_gains(b, 2);
    const float* inverse[2] = {a, b};
    const float row[2] = {0.5f, 0.5f};
    float out[2];
    coupled_gain(row, inverse, 2, 2, out);
    EXPECT_NEAR(out[0], 1.0 / (0.5 / 1.0 + 0.5 / 0.5), 1e-6);
    EXPECT_NEAR(out[1], 0.25, 1e-7);
}
