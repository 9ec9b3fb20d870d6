// The FFT compressors' settings at and beyond the reach a settings file gives
// them (ten spans beyond each limit, and 0, -1 or a subnormal where the
// minimum is above 0), measured on what comes out: a limit level at or below
// 0 cuts as deep as the least limit and never lifts, in a multiband band
// (its neighbours untouched without coupling, the cut carried finite with
// it) and in the singleband and post-AGC compressors; and every other
// setting that becomes a gain keeps the gain a gain: finite, between 0 and
// 1 in the gain computer, no lift where its nearer limit gives none.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dynamics/band_coupling.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/planar_runner.h"
#include "support/programme_signal.h"

namespace {

// One tone at each of the five default band centres (band 2 is 150 Hz).
constexpr double extreme_band_hz[5] = {60.0, 150.0, 500.0, 2000.0, 10000.0};
constexpr int extreme_limited_band = 1;

std::vector<float> extreme_band_tones(float amplitude) {
    std::vector<Tone> tones;
    for (double hz : extreme_band_hz) tones.push_back({hz, amplitude});
    return stereo_tones(seconds(2.0), tones);
}

// The multiband compressor on one lane (the left channel), band 2's limit
// level set, with the given coupling: each tone's gain in dB over the last
// second, the output, and the bands' coupled gains at the last hop.
struct ExtremeBandRun {
    std::vector<double> tone_db;
    std::vector<float> out;
    float coupled_gain[5] = {};
};

ExtremeBandRun run_extreme_band_limit(float limit, float coupling) {
    PlanLaneBuses lanes{1};
    FftMultiband mb(lanes.lanes);
    mb.band_coupling = coupling;
    mb.mb_bands[extreme_limited_band]->limit_level = limit;
    const std::vector<float> in = extreme_band_tones(3000.0f);
    PlanarRunner runner;
    ExtremeBandRun r;
    r.out = runner.run(in, [&](BlockContext* context, float* rows) { mb.process(context, rows, 2); });
    for (double hz : extreme_band_hz) r.tone_db.push_back(db(tone_gain(in, r.out, hz, seconds(0.9), seconds(1.0))));
    for (int b = 0; b < 5; ++b) r.coupled_gain[b] = mb.mb_bands[b]->coupled_gain_at_hop[0];
    return r;
}

bool extreme_all_finite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

// Band 2's limit from its least value (8192) down past 0 to the far end of
// the float range, each row further down than the one before.
constexpr float extreme_band_limit_rows[] = {8192.0f, 0.001f, 0.0f, -1.0f, -100.0f, -10000.0f, -20880000.0f, -3e38f};

// A compressor of the singleband (0) or post-AGC (1) kind run alone over
// both channels.
struct ExtremeSingleRun {
    explicit ExtremeSingleRun(int kind) : compressor(bus.bus, kind) {
        if (kind == FftBandCompressor::post_agc_kind) compressor.threshold_scale = 4000.0f;
    }
    std::vector<float> run(const std::vector<float>& in) {
        PlanarRunner runner;
        return runner.run(in, [&](BlockContext* context, float* rows) { compressor.process_single(context, rows, 2); });
    }
    TestBus bus;
    FftBandCompressor compressor;
};

}  // namespace

// Without coupling a band's limit at 0 or below cuts its own tone at least
// as deep as every larger limit does, never above what the least limit 8192
// gives (at -10000 it lifted its band over that, further down up to full
// scale), and the tones of the bands it does not own stay where they are.
TEST(FftCompressorExtremes, BandLimitAtOrBelowZeroCutsItsBandAlone) {
    const ExtremeBandRun least = run_extreme_band_limit(8192.0f, 0.0f);
    double above_db = least.tone_db[extreme_limited_band];
    for (float limit : extreme_band_limit_rows) {
        SCOPED_TRACE(limit);
        const ExtremeBandRun r = run_extreme_band_limit(limit, 0.0f);
        ASSERT_TRUE(extreme_all_finite(r.out));
        const double own_db = r.tone_db[extreme_limited_band];
        EXPECT_LE(own_db, above_db + 0.05);
        EXPECT_LE(own_db, least.tone_db[extreme_limited_band] + 0.05);
        if (limit <= 0.0f) {
            EXPECT_LT(own_db, least.tone_db[extreme_limited_band] - 6.0);
        }
        for (int b : {3, 4}) EXPECT_NEAR(r.tone_db[b], least.tone_db[b], 0.05) << extreme_band_hz[b] << " Hz";
        above_db = own_db;
    }
}

// With coupling the cut of a band limited to nothing reaches the other bands
// by design: every tone falls by more than 100 dB, through finite coupled
// gains above 0 (the band's gain counts as the coupling's smallest, not as
// an infinity that would make every coupled gain exactly 0).
TEST(FftCompressorExtremes, BandLimitAtOrBelowZeroIsCarriedFiniteByTheCoupling) {
    for (float limit : extreme_band_limit_rows) {
        if (limit > 0.0f) continue;
        SCOPED_TRACE(limit);
        const ExtremeBandRun r = run_extreme_band_limit(limit, 0.4f);
        ASSERT_TRUE(extreme_all_finite(r.out));
        for (int b = 0; b < 5; ++b) {
            EXPECT_LT(r.tone_db[b], -100.0) << extreme_band_hz[b] << " Hz";
            EXPECT_TRUE(std::isfinite(r.coupled_gain[b]) && r.coupled_gain[b] > 0.0f) << b << ": " << r.coupled_gain[b];
        }
    }
}

// The singleband and post-AGC compressors' limit level (least 0.1): a limit
// at or below 0 cuts at least as deep as every larger one, never above what
// 0.1 gives (at -1 it lifted, at ten spans below to full scale).
TEST(FftCompressorExtremes, SinglebandAndPostAgcLimitAtOrBelowZeroNeverLifts) {
    const float rows[] = {0.1f, 0.001f, 0.0f, -1.0f, -100.0f, -10000.0f, -20971520.0f, -3e38f};
    const std::vector<float> in = stereo_tones(seconds(1.5), {{1000.0, 8000.0f}});
    for (int kind : {FftBandCompressor::singleband_kind, FftBandCompressor::post_agc_kind}) {
        double above = 0.0;
        for (float limit : rows) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", limit " << limit);
            ExtremeSingleRun r(kind);
            r.compressor.limit_level = limit;
            const std::vector<float> out = r.run(in);
            ASSERT_TRUE(extreme_all_finite(out));
            const double gain = tone_gain(in, out, 1000.0, seconds(0.4), seconds(1.0));
            if (limit == rows[0]) {
                EXPECT_LT(db(gain), -80.0);
            } else {
                EXPECT_LE(gain, above * 1.001 + 1e-12);
            }
            above = gain;
        }
    }
}

namespace {

// The gain computer alone (stored gains, one channel) over a level signal.
struct ExtremeGainRow {
    const char* name;
    std::function<void(FftBandCompressor&)> set;
    std::function<float(long)> level;
};

float extreme_loud_then_silent(long t) { return t < seconds(0.5) ? 60000.0f : 0.0f; }
float extreme_sudden_burst(long t) { return t >= seconds(1.0) && t < seconds(1.05) ? 16384.0f * 60.0f : 16384.0f; }
float extreme_alternating(long t) { return (t / 8000) % 2 ? 40000.0f : 3000.0f; }
// Far above the threshold, then falling through it, in turns.
float extreme_loud_then_falling(long t) {
    if ((t / 8000) % 2) return 400000.0f;
    return 30000.0f - 25000.0f * static_cast<float>(t % 8000) / 8000.0f;
}

}  // namespace

// Shares and factors of the gain computer beyond their limits, one at a
// time, each on a level signal that once took the gain out of 0 .. 1: a
// release blended beyond its ends (negative gains, an inverted lift), a
// burst gain times a negative level difference (the same), a subnormal gate
// level whose reciprocal was infinite (NaN at the first silent sample).
TEST(FftCompressorExtremes, GainComputerKeepsItsGainBetweenZeroAndOne) {
    const ExtremeGainRow rows[] = {
        {"dynamic release 11 (ten spans above), release 0.001 ms, pull 0.5",
         [](FftBandCompressor& c) {
             c.dynamic_release = 11.0f;
             c.release_target_pull = 0.5f;
             c.release_ms = 0.001f;
         },
         extreme_alternating},
        {"dynamic release -10 (ten spans below)", [](FftBandCompressor& c) { c.dynamic_release = -10.0f; },
         extreme_loud_then_falling},
        {"dynamic release to 0 dB 11 (ten spans above)", [](FftBandCompressor& c) { c.release_target_pull = 11.0f; },
         extreme_loud_then_falling},
        {"loud burst level difference -1", [](FftBandCompressor& c) {
             c.burst_protect = 1;
             c.burst_level_diff = -1.0f;
             c.attack_ms = 20.0f;
         }, extreme_sudden_burst},
        {"loud burst level difference -66.25 (ten spans below)", [](FftBandCompressor& c) {
             c.burst_protect = 1;
             c.burst_level_diff = -66.25f;
             c.attack_ms = 20.0f;
         }, extreme_sudden_burst},
        {"gate level 1e-40", [](FftBandCompressor& c) { c.band_gate = 1e-40f; }, extreme_loud_then_silent},
    };
    for (const ExtremeGainRow& row : rows) {
        SCOPED_TRACE(row.name);
        TestBus bus;
        BlockRunner r(12);
        FftBandCompressor c(bus.bus, FftBandCompressor::singleband_kind);
        c.feedback = 0.0f;
        row.set(c);
        const std::vector<float> g = gain_trajectory(c, r, seconds(1.5), row.level);
        for (size_t i = 0; i < g.size(); ++i) ASSERT_TRUE(g[i] >= 0.0f && g[i] <= 1.0f) << "frame " << i << ": " << g[i];
    }
}

// A density at or below 0 (its least is 0.5) silences as 0 does, in every
// kind: below 0 the make-up, held at its least density, gave the inverted
// output up to 28 dB more than full scale.
TEST(FftCompressorExtremes, DensityAtOrBelowZeroSilences) {
    const std::vector<float> in = music_programme(seconds(1.5), [](double) { return 8000.0; });
    auto peak_of = [](const std::vector<float>& x) {
        float p = 0.0f;
        for (float v : x) p = std::max(p, std::fabs(v));
        return p;
    };
    for (float density : {0.0f, -1.0f, -94.5f}) {
        SCOPED_TRACE(density);
        for (int kind : {FftBandCompressor::singleband_kind, FftBandCompressor::post_agc_kind}) {
            ExtremeSingleRun r(kind);
            r.compressor.density = density;
            EXPECT_EQ(peak_of(r.run(in)), 0.0f) << "kind " << kind;
        }
        PlanLaneBuses lanes{1};
        FftMultiband mb(lanes.lanes);
        mb.mb_density = density;
        PlanarRunner runner;
        std::vector<float> out = runner.run(in, [&](BlockContext* context, float* rows) { mb.process(context, rows, 2); });
        for (size_t i = 1; i < out.size(); i += 2) out[i] = 0.0f;  // one lane: the left channel only
        EXPECT_EQ(peak_of(out), 0.0f) << "multiband";
    }
}

// The make-up takes the ratio and the fed-back share as a compressor does
// within their limits: a ratio below 1 compresses and makes up as 1 does,
// and a feedback beyond 0 .. 1 makes up as its nearer end. With a density
// away from 1 the make-up's exponent ran away: 10^500 (NaN out) or 10^-500
// (silence) at a ratio of -9989, 10^+-46 at a feedback of 11.
TEST(FftCompressorExtremes, MakeupStaysWithinItsLimitsReach) {
    const std::vector<float> in = music_programme(seconds(1.5), [](double) { return 8000.0; });
    for (float density : {0.5f, 2.0f, 10.0f}) {
        SCOPED_TRACE(density);
        auto run = [&](float ratio, float feedback) {
            ExtremeSingleRun r(FftBandCompressor::singleband_kind);
            r.compressor.density = density;
            r.compressor.ratio = ratio;
            r.compressor.feedback = feedback;
            const std::vector<float> out = r.run(in);
            EXPECT_TRUE(extreme_all_finite(out)) << ratio << " " << feedback;
            return std::make_pair(out, r.compressor.makeup_gain);
        };
        const auto unity = run(1.0f, 1.0f);
        EXPECT_EQ(run(-1.0f, 1.0f).first, unity.first);
        EXPECT_EQ(run(-9989.0f, 1.0f).first, unity.first);
        EXPECT_EQ(run(6.0f, 11.0f).second, run(6.0f, 1.0f).second);
        EXPECT_EQ(run(6.0f, -10.0f).second, run(6.0f, 0.0f).second);
    }
}

// Coupling freedoms beyond 1 free an outer band as 1 does: the weights stay
// at or above 0 and each row sums to 1 (at 11 they turned negative). A loud
// tone compressed in an outer band then lifts no tone, there or elsewhere
// (at 11 the 10 kHz tone came out 14 dB over its input, the 60 Hz one 1 dB).
TEST(FftCompressorExtremes, CouplingFreedomBeyondOneFreesAsOneDoes) {
    const float frequency[5] = {60.0f, 150.0f, 500.0f, 2000.0f, 10000.0f};
    float free[max_coupled_bands][max_coupled_bands] = {}, beyond[max_coupled_bands][max_coupled_bands] = {};
    build_coupling_weights(free, frequency, 5, 0.4f, 1.0f, 1.0f);
    build_coupling_weights(beyond, frequency, 5, 0.4f, 11.0f, 11.0f);
    for (int b = 0; b < 5; ++b)
        for (int k = 0; k < 5; ++k) EXPECT_EQ(beyond[b][k], free[b][k]) << b << ", " << k;

    // Each tone's gain in dB with the band `loud` driven 11 dB over its
    // threshold and the others far under theirs.
    auto tones_db = [](int loud, float freedom) {
        PlanLaneBuses lanes{1};
        FftMultiband mb(lanes.lanes);
        mb.low_freedom = mb.high_freedom = freedom;
        std::vector<Tone> tones;
        for (int b = 0; b < 5; ++b) tones.push_back({extreme_band_hz[b], b == loud ? 30000.0f : 300.0f});
        const std::vector<float> in = stereo_tones(seconds(2.0), tones);
        PlanarRunner runner;
        const std::vector<float> out = runner.run(in, [&](BlockContext* context, float* rows) { mb.process(context, rows, 2); });
        EXPECT_TRUE(extreme_all_finite(out)) << freedom;
        std::vector<double> d;
        for (double hz : extreme_band_hz) d.push_back(db(tone_gain(in, out, hz, seconds(0.9), seconds(1.0))));
        return d;
    };
    for (int loud : {0, 4}) {
        SCOPED_TRACE(testing::Message() << "loud at " << extreme_band_hz[loud] << " Hz");
        const std::vector<double> at_one = tones_db(loud, 1.0f), at_eleven = tones_db(loud, 11.0f);
        for (int b = 0; b < 5; ++b) {
            EXPECT_LT(at_eleven[b], 0.05) << extreme_band_hz[b] << " Hz";
            EXPECT_NEAR(at_eleven[b], at_one[b], 1e-9) << extreme_band_hz[b] << " Hz";
        }
    }
}
