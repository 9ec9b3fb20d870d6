// The classic multiband compressor inside the block chain, measured on its
// output: the gain law on a loud tone, the smoothing across neighbours, the
// steepness protection and the reconstruction of untouched bands.
#include "dynamics/classic_multiband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "console/engine_backend.h"
#include "console/level_line.h"
#include "dynamics/band_stage_fixture.h"
#include "dynamics/classic_multiband_outcome.h"
#include "dynamics/noise_gate.h"
#include "stage/meter_history.h"
#include "support/programme_signal.h"

namespace {

// Tones in the flat middle of bands 6, 7 and 9, whole periods over the
// measured 16384 frames.
constexpr double band6_hz = 44100.0 * 512 / 16384;   // 1378.1 Hz
constexpr double band7_hz = 44100.0 * 1024 / 16384;  // 2756.3 Hz
constexpr double band9_hz = 44100.0 * 3716 / 16384;  // 10002.3 Hz
constexpr int measured = 16384;

// The default soft limits of bands 6, 7 and 9 and band 7's detector weight
// of the three-band sum.
constexpr float limit6 = 6780.0f, limit7 = 5420.0f, limit9 = 2200.0f;
constexpr float weight7 = 0.27819178f;

}  // namespace

// A loud tone in band 6 settles where the gain law holds its peak A:
// g = lim / (A + lim) when compressing (limit_compress 1), g = lim / A when
// limiting (0). Band 7 hears band 6 in its detector's three-band sum and
// follows the same law on weight7 x A; its output is further held to the
// mean of its neighbours' gains and its own. Band 9 is two bands away and
// follows only its own quiet tone. The steepness protection leaves these
// gains alone at its default (the transitions are wide enough for the
// steps between them); with no steepness allowed at all every band ends at
// one gain, the harmonic mean of the deepest and the highest.
TEST(ClassicMultiband, LoudToneSettlesAtTheGainLawLevel) {
    const float loud = 20000.0f, quiet = 50.0f;
    struct Case {
        const char* what;
        float share;           // limit_compress
        int steepness;         // -1 off, else on with max_steepness = steepness / 10
    };
    for (const Case& c : {Case{"compress", 1.0f, -1}, Case{"limit", 0.0f, -1}, Case{"limit, default steepness", 0.0f, 3},
                          Case{"limit, no steepness allowed", 0.0f, 0}}) {
        SCOPED_TRACE(c.what);
        float g[ClassicMultiband::bands][2] = {};
        const std::vector<Tone> tones = {{band6_hz, loud}, {band7_hz, quiet}, {band9_hz, quiet}};
        const EngineRun r = run_engine(
            [&](Engine& e) {
                e.MbEnable = 1;
                ClassicMultiband& mb = *e.classic_multiband;
                mb.limit_compress = c.share;
                mb.steepness_on = c.steepness >= 0;
                mb.max_steepness = 0.1f * static_cast<float>(c.steepness);
            },
            stereo_tones(3 * 44100, tones, tones),
            [&](Engine& e) { std::copy_n(&e.classic_multiband->saved.band_gain[0][0], 20, &g[0][0]); });
        const bool compress = c.share == 1.0f;
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            // The gains: the peak detector settles slowly on its last
            // percent, so they are held to 1.5 %.
            const double g6 = compress ? limit6 / (loud + limit6) : limit6 / loud;
            const double g7 = compress ? limit7 / (weight7 * loud + limit7) : limit7 / (weight7 * loud);
            const double g9 = compress ? limit9 / (quiet + limit9) : 1.0;
            EXPECT_NEAR(g[5][ch] / g6, 1.0, 0.015);
            EXPECT_NEAR(g[6][ch] / g7, 1.0, 0.015);
            EXPECT_NEAR(g[8][ch] / g9, 1.0, 0.002);
            // The outputs, from the gains the stage holds.
            double out6 = g[5][ch];
            double out7 = std::min(g[6][ch], (g[5][ch] + g[6][ch] + g[7][ch]) / 3.0f);
            double out9 = std::min(g[8][ch], (g[7][ch] + g[8][ch] + g[9][ch]) / 3.0f);
            if (c.steepness == 0) out6 = out7 = out9 = 2.0 * out6 / (1.0 + out6);
            EXPECT_NEAR(db(r.out_amplitude(ch, band6_hz, measured) / loud), db(out6), 0.1);
            EXPECT_NEAR(db(r.out_amplitude(ch, band7_hz, measured) / quiet), db(out7), 0.1);
            EXPECT_NEAR(db(r.out_amplitude(ch, band9_hz, measured) / quiet), db(out9), 0.1);
        }
    }
}

// With every gain held at 1 (limits out of reach, limiting), the bands add
// up to the input again: through the spectrum with the flat response (the
// fourth-root split times the power-0.75 joining is a raised cosine, and
// neighbouring raised cosines add up to one), and in the time domain
// without it; the post filter's tapers reach only bins an untouched band
// leaves empty. At 512 frames the middle transitions are laid out
// differently and still add up.
TEST(ClassicMultiband, UnityBandsReproduceTheInput) {
    struct Case {
        const char* what;
        int latency;
        uint8_t flat, clip, post;
    };
    const std::vector<float> in = stereo_test_signal(20000, 8000.0f);
    for (const Case& c : {Case{"flat response", 12, 1, 1, 0}, Case{"time-domain sum", 12, 0, 0, 0},
                          Case{"post filter", 11, 0, 1, 1}, Case{"512 frames", 9, 1, 1, 0}}) {
        SCOPED_TRACE(c.what);
        const EngineRun r = run_engine(
            [&](Engine& e) {
                e.GlobLate = c.latency;
                e.MbEnable = 1;
                ClassicMultiband& mb = *e.classic_multiband;
                for (float& limit : mb.band_soft_limit) limit = 1e9f;
                mb.limit_compress = 0.0f;
                mb.flat_response = c.flat;
                mb.clip_bands = c.clip;
                mb.post_filter = c.post;
            },
            in);
        EXPECT_LT(max_difference(r.out, r.in), 0.05);
    }
}

// The console's level line shows the compressor's ten band gains: a loud
// tone in band 6 (with the console defaults: pre-amplifier x4, AGC, azimuth
// correction) pulls that band's bar down while the bands without signal
// stay full.
TEST(ClassicMultiband, LevelLineShowsTheBandGains) {
    console::EngineBackend backend;
    backend.build();
    const std::vector<float> x = stereo_tones(2 * 44100, {{band6_hz, 8000.0f}}, {{band6_hz, 8000.0f}});
    for (size_t i = 0; i < x.size(); ++i) {
        float v = x[i];
        backend.process_sample(v, i % 2048 == 0, static_cast<int>(i % 2));
    }
    const LevelReading r = backend.take_level_reading();
    const ClassicMultiband& mb = *backend.engine()->classic_multiband;
    for (int b = 0; b < ClassicMultiband::bands; ++b)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(r.band_gain[b][c], mb.band_gain[b][c]) << b;
    EXPECT_LT(mb.band_gain[5][0], 0.7f);
    EXPECT_GT(mb.band_gain[0][0], 0.99f);

    std::string line;
    console::format_level_line(line, 0, r);
    const std::string full = "\u2588";
    auto bar = [&](int band) {  // the four cells of a band, after "%10lluK" and a space per bar
        size_t at = 11;
        for (int b = 0; b < band; ++b) at += 1 + 4 * full.size();
        return line.substr(at + 1, 4 * full.size());
    };
    EXPECT_EQ(bar(0), full + full + full + full);
    EXPECT_NE(bar(5), full + full + full + full);
}

// The meter tick takes, every 2048 frames, each band's gain reduction from
// the multiband (its gain and the gain it applies where the next block
// begins) and how far the noise gate has opened each band (1 - the share it
// removes). A tone at band 6 of the
// multiband lies in band 3 of the gate.
TEST(ClassicMultiband, MeterTickReadsTheBands) {
    float multiband[3] = {}, expected_multiband[2] = {}, gate = 0.0f, expected_gate = 0.0f;
    run_engine(
        [](Engine& e) {
            e.MbEnable = 1;
            e.NoisEnab = 1;
        },
        stereo_tones(44100, {{band6_hz, 20000.0f}}, {{band6_hz, 20000.0f}}),
        [&](Engine& e) {
            const MeterHistory& ring = e.meters->classic_multiband[2 * 5];
            const int newest = (ring.write_index + MeterHistory::ticks - 1) % MeterHistory::ticks;
            for (int s = 0; s < 3; ++s) multiband[s] = ring.values[s][newest];
            const ClassicMultiband& mb = *e.classic_multiband;
            expected_multiband[1] = mb.saved.band_applied_gain[5][0] * mb.saved.steep_gain[5][0];
            expected_multiband[0] = std::max(mb.saved.band_gain[5][0], expected_multiband[1]);
            const MeterHistory& gate_ring = e.meters->noise_gate[2 * 2];
            gate = gate_ring.values[0][(gate_ring.write_index + MeterHistory::ticks - 1) % MeterHistory::ticks];
            expected_gate = 1.0f - e.noise_gate->band_gain[3][0];
        });
    // The tick falls between blocks, so the stage's values may have moved on
    // by one block since.
    EXPECT_NEAR(multiband[0], expected_multiband[0], 0.01);
    EXPECT_NEAR(multiband[1], expected_multiband[1], 0.01);
    EXPECT_LT(multiband[0], 0.5f);
    EXPECT_EQ(multiband[2], 0.0f);  // no clipping
    EXPECT_NEAR(gate, expected_gate, 0.01);
}

// Band lock gives bands 1 and 2 one applied gain, the harmonic mean of their
// two gains; voice protection keeps a voice band (4 to 7) from being pressed
// further down than its surroundings allow, by at most its factor. Measured
// on the gains the stage holds where a block hands over.
TEST(ClassicMultiband, BandLockAndVoiceProtection) {
    struct Held {
        float gain[ClassicMultiband::bands][2], applied[ClassicMultiband::bands][2];
    };
    auto run = [](double hz, const std::function<void(ClassicMultiband&)>& set) {
        Held h{};
        run_engine(
            [&](Engine& e) {
                e.MbEnable = 1;
                e.classic_multiband->steepness_on = 0;
                set(*e.classic_multiband);
            },
            stereo_tones(44100, {{hz, 20000.0f}}, {{hz, 20000.0f}}),
            [&](Engine& e) {
                std::copy_n(&e.classic_multiband->saved.band_gain[0][0], 20, &h.gain[0][0]);
                std::copy_n(&e.classic_multiband->saved.band_applied_gain[0][0], 20, &h.applied[0][0]);
            });
        return h;
    };
    // 43 Hz lies in band 1, 689 Hz in band 5.
    const Held locked = run(44100.0 * 16 / 16384, [](ClassicMultiband& m) { m.lock_bands_12 = 1.0f; });
    for (int c = 0; c < 2; ++c) {
        const float harmonic = 2.0f / (1.0f / locked.gain[0][c] + 1.0f / locked.gain[1][c]);
        EXPECT_LT(locked.gain[0][c], 0.6f);
        EXPECT_NEAR(locked.applied[0][c], harmonic, 1e-3);
        EXPECT_NEAR(locked.applied[1][c], harmonic, 1e-3);
    }
    const Held voice = run(44100.0 * 256 / 16384, [](ClassicMultiband& m) { m.voice_protection = 2.0f; });
    const Held plain = run(44100.0 * 256 / 16384, [](ClassicMultiband&) {});
    for (int c = 0; c < 2; ++c) {
        float g[ClassicMultiband::bands];
        for (int b = 0; b < ClassicMultiband::bands; ++b) g[b] = voice.gain[b][c];
        // Band 5 (index 4): its surroundings are bands 3 and 7, and 4 and 6.
        const float level = std::max(g[4], std::min({g[2], g[6], std::max(g[3], g[5])}));
        const float smoothed = std::min(g[4], (g[3] + g[4] + g[5]) / 3.0f);
        EXPECT_NEAR(voice.applied[4][c], std::max(smoothed, std::min(smoothed * 2.0f, level)), 1e-3);
        EXPECT_GT(voice.applied[4][c], plain.applied[4][c] * 1.2f);
    }
}

// A band that clips is added back through the spectrum, so the harmonics of
// its clipping stay inside its own bins (and a short taper beside them): a
// tone clipped hard in band 6 comes out without its third harmonic, which
// lies in band 8, whichever edge shape the bands have.
TEST(ClassicMultiband, ClippedBandKeepsItsDistortionInItsBand) {
    const double third_hz = 3 * band6_hz;
    for (uint8_t flat : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "flat response " << int(flat));
        float clipped = 0.0f;
        const EngineRun r = run_engine(
            [&](Engine& e) {
                e.MbEnable = 1;
                ClassicMultiband& mb = *e.classic_multiband;
                mb.flat_response = flat;
                mb.band_clip_factor[5] = 0.3f;  // far below what the gain law leaves of the tone
            },
            stereo_tones(44100, {{band6_hz, 20000.0f}}, {{band6_hz, 20000.0f}}),
            [&](Engine& e) { clipped = e.classic_multiband->clip_peak[5][0]; });
        EXPECT_GT(clipped, 0.1f);
        for (int c = 0; c < 2; ++c)
            EXPECT_LT(db(r.out_amplitude(c, third_hz, measured) / r.out_amplitude(c, band6_hz, measured)), -60.0);
    }
}

// With the stereo boost on and no separate stereo boost stage, the
// multiband boosts the side signal of bands 3 to 10 by how much more its
// compression takes from the mid: a tone louder on the left comes out with
// more side against its mid than without the boost. A tone equal on both
// channels has no side and gets none; its level stays within a few
// hundredths of a dB of the unboosted one (in the second half of each block
// the boost's detector weighs the window differently).
TEST(ClassicMultiband, EmbeddedStereoBoost) {
    auto run = [](uint8_t boost, float right) {
        return run_engine(
            [&](Engine& e) {
                e.MbEnable = 1;
                e.StBoosEn = boost;
            },
            stereo_tones(44100, {{band6_hz, 12000.0f}}, {{band6_hz, right}}));
    };
    const double cycles = band6_hz * measured / 44100.0;
    // Mid (0) or side (1) amplitude of the tone in the output.
    auto amplitude = [&](const EngineRun& r, int part) {
        std::vector<float> ms(r.out.size());
        for (size_t i = 0; i + 1 < r.out.size(); i += 2) {
            ms[i] = 0.5f * (r.out[i] + r.out[i + 1]);
            ms[i + 1] = 0.5f * (r.out[i] - r.out[i + 1]);
        }
        return tone_amplitude(ms.data() + 2 * (r.frames() - measured), part, measured, cycles);
    };
    const EngineRun plain = run(0, 6000.0f), boosted = run(1, 6000.0f);
    EXPECT_GT(db(amplitude(boosted, 1) / amplitude(boosted, 0)) - db(amplitude(plain, 1) / amplitude(plain, 0)), 3.0);
    const EngineRun mono_plain = run(0, 12000.0f), mono_boosted = run(1, 12000.0f);
    EXPECT_LT(amplitude(mono_boosted, 1), 0.01);
    EXPECT_NEAR(db(amplitude(mono_boosted, 0) / amplitude(mono_plain, 0)), 0.0, 0.05);
}

// Band volumes below their items' least of 1, which a settings file may
// hold (0, or a negative volume, which reaches the engine down to ten spans
// below): against a negative limit the gain law's attack divided by a level
// near 0, and the band gains swung from -1.3 to 24 (the output as loud as
// the uncompressed programme where a volume of 1 leaves some 21). Each such
// volume acts as a volume of 1, to the bit, in the per-channel vectors and
// in the pair-lane form with the stereo boost inside; the band gains stay
// within 0 .. 1.
TEST(ClassicMultiband, BandVolumesBelowOneActAsOne) {
    // Loud programme, the right channel later and softer: a side for the
    // boost, and levels far above a limit of 1 in every band.
    std::vector<float> in = music_programme(44100 / 2, [](double s) { return 7000.0 + 5000.0 * s; });
    for (size_t i = in.size() - 1; i >= 40; i -= 2) in[i] = 0.5f * in[i - 39];
    struct Form {
        const char* what;
        uint8_t boost;
        bool pair_lanes;
    };
    for (const Form& f : {Form{"per-channel vectors", 0, false}, Form{"stereo boost inside, pair lanes", 1, true}}) {
        auto run_at = [&](float volume) {
            return run_multiband(
                [&](Engine& e) {
                    e.StBoosEn = f.boost;
                    for (float& limit : e.classic_multiband->band_soft_limit) limit = volume;
                },
                in, {.pair_lanes = f.pair_lanes});
        };
        const MultibandOutcome at_one = run_at(1.0f);
        // A volume of 1 is the least the gain law works against, and acts
        // as 1: with levels far above the limits (lim / (A + lim)) the
        // bands come out half as loud as with volumes of 2.
        const MultibandOutcome at_two = run_at(2.0f);
        auto power = [](const std::vector<float>& x) {
            double sum = 0.0;
            for (float v : x) sum += double(v) * v;
            return sum;
        };
        const double one_to_two = 10.0 * std::log10(power(at_one.out) / power(at_two.out));
        std::printf("classic multiband, %s: band volumes 1 against 2: %+.2f dB\n", f.what, one_to_two);
        EXPECT_NEAR(one_to_two, -6.0, 1.0) << f.what;
        for (float volume : {0.5f, 0.0f, -3000.0f, 1.0f - 10.0f * 9999.0f}) {
            SCOPED_TRACE(testing::Message() << f.what << ", band volumes " << volume);
            const MultibandOutcome r = run_at(volume);
            // The state begins with the band gains.
            const auto band_gains_end = r.state.begin() + 2 * ClassicMultiband::bands;
            EXPECT_TRUE(std::all_of(r.state.begin(), band_gains_end, [](float g) { return g > 0.0f && g <= 1.0f; }));
            EXPECT_TRUE(std::all_of(r.state.begin(), r.state.end(), [](float v) { return std::isfinite(v); }));
            EXPECT_TRUE(same_bits(r.out, at_one.out));
            EXPECT_TRUE(same_bits(r.state, at_one.state));
        }
    }
    // Equaliser positions below 0 that also scale the limits (the least is
    // 0.0001; ten spans below it, -100) gave negative limits too, and band
    // gains up to 4.5: they act as 0 on the limits.
    for (float position : {-0.5f, 0.0001f - 10.0f * (10.0f - 0.0001f)}) {
        SCOPED_TRACE(testing::Message() << "equaliser positions " << position);
        const MultibandOutcome r = run_multiband(
            [&](Engine& e) {
                ClassicMultiband& mb = *e.classic_multiband;
                mb.eq_enabled = 1;
                mb.eq_after = 1;
                for (int b = 3; b < 7; ++b) mb.band_eq[b] = position;
            },
            in, {});
        const auto band_gains_end = r.state.begin() + 2 * ClassicMultiband::bands;
        EXPECT_TRUE(std::all_of(r.state.begin(), band_gains_end, [](float g) { return g > 0.0f && g <= 1.0f; }));
        EXPECT_TRUE(std::all_of(r.state.begin(), r.state.end(), [](float v) { return std::isfinite(v); }));
    }
}
