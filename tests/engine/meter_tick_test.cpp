// The meter tick's rows of the FFT compressors, the clipper, the stereo
// boost and the singleband compressor: first which stage value lands in
// which ring (and which holds the tick restarts), then through the engine,
// where each meter must show what the stage does to a known signal.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "clipper/clip.h"
#include "composite/composite_encoder.h"
#include "dynamics/band_stage_fixture.h"
#include "dynamics/block_runner.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/singleband_compressor.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "filters/filter_fixture.h"
#include "stage/composite_record.h"
#include "stage/meter_history.h"

namespace {

// Series s of the newest tick of `ring`.
float newest(const MeterHistory& ring, int s) {
    return ring.values[s][(ring.write_index + MeterHistory::ticks - 1) % MeterHistory::ticks];
}

std::unique_ptr<Engine> configured_engine() {
    auto e = std::make_unique<Engine>(1);
    e->composite_worker_allowed = 0;
    e->reconfigure(44100.0f, 0);
    return e;
}

// One tick's worth of silent frames straight through the composite stage.
void run_one_tick(Engine& e) {
    CompositeRecord r;
    r.first = 1;
    for (int f = 0; f < CompositeEncoder::meter_tick_frames; ++f)
        for (int c = 0; c < 2; ++c) e.composite_encoder.encode_sample(e, r);
}

// Distinct meter values per channel for an FFT band compressor.
void set_band_meters(FftBandCompressor& b, float gain) {
    for (int c = 0; c < 2; ++c) {
        b.gain_at_hop[c] = gain + 0.1f * c;
        b.blended_gain_at_hop[c] = gain - 0.05f - 0.1f * c;
        b.coupled_gain_at_hop[c] = 0.5f * gain + 0.01f * c;
        b.limiter_min[c] = 0.9f - 0.2f * c;
    }
}

}  // namespace

// The FFT compressors: gain and blended gain per channel, the deepest
// limiting as 1 - hold, which the tick sets back to 1. The multiband's band
// b sits in ring b (left) and 9 + b (right), its gains scaled to the coupled
// gain while band coupling is on; the rings' current value is the band's
// median gain, recomputed every ninth tick, unless hidden.
TEST(MeterTick, FftCompressorRowsAndTheirHolds) {
    auto e = configured_engine();
    MeterHistories& m = *e->meters;
    set_band_meters(*e->post_agc_compressor, 0.5f);
    set_band_meters(*e->singleband_compressor_2, 0.7f);
    FftMultiband& mb = *e->fft_multiband;
    for (int b = 0; b < FftMultiband::max_bands; ++b) set_band_meters(*mb.mb_bands[b], 0.3f + 0.05f * b);
    // Band 2's left histogram: half its counts at or below bin 64 (gain 0.5).
    FftBandCompressor& band2 = *mb.mb_bands[2];
    band2.gain_histogram[0][20] = 4;
    band2.gain_histogram[0][63] = 6;
    band2.gain_histogram[0][100] = 10;
    band2.gain_histogram[0][FftBandCompressor::histogram_entries - 1] = 20;
    mb.band_coupling = 0.4f;
    run_one_tick(*e);

    struct Row {
        const char* what;
        const MeterHistory* rings;
        int ring_step;  // from the left ring to the right one
        float gain;
        float scale[2];
    };
    const Row rows[] = {
        {"post-AGC compressor", m.post_agc_compressor, 1, 0.5f, {1.0f, 1.0f}},
        {"singleband compressor 2", m.singleband_compressor_2, 1, 0.7f, {1.0f, 1.0f}},
        {"multiband band 0", &m.fft_multiband[0], 9, 0.3f, {0.5f, (0.15f + 0.01f) / 0.4f}},
        {"multiband band 8", &m.fft_multiband[8], 9, 0.7f, {0.5f, (0.35f + 0.01f) / 0.8f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (int c = 0; c < 2; ++c) {
            const MeterHistory& ring = r.rings[c * r.ring_step];
            EXPECT_NEAR(newest(ring, 0), (r.gain + 0.1f * c) * r.scale[c], 1e-6f);
            EXPECT_NEAR(newest(ring, 1), (r.gain - 0.05f - 0.1f * c) * r.scale[c], 1e-6f);
            EXPECT_NEAR(newest(ring, 2), 1.0f - (0.9f - 0.2f * c), 1e-6f);
        }
    }
    for (FftBandCompressor* b : {e->post_agc_compressor, e->singleband_compressor_2, mb.mb_bands[0], mb.mb_bands[8]})
        EXPECT_EQ(b->limiter_min[0] + b->limiter_min[1], 2.0f);
    EXPECT_EQ(m.post_agc_compressor[0].current_value, -1.0f) << "only the multiband's rings carry a current value";

    // A tick without a block between: the holds read 0.
    run_one_tick(*e);
    EXPECT_EQ(newest(m.singleband_compressor_2[1], 2), 0.0f);

    // The median appears on the ninth tick: 10 of 20 counts lie in bins up
    // to 64 of 128; an empty histogram gives 0.
    EXPECT_EQ(m.fft_multiband[2].current_value, 0.0f);
    for (int t = 2; t < 9; ++t) run_one_tick(*e);
    EXPECT_FLOAT_EQ(m.fft_multiband[2].current_value, 0.5f);
    EXPECT_EQ(m.fft_multiband[9 + 2].current_value, 0.0f);
    EXPECT_EQ(band2.histogram_reads[0], 0);

    // Without coupling the band's own gains; with the median hidden, -1.
    mb.band_coupling = 0.0f;
    mb.hide_median = 1;
    set_band_meters(*mb.mb_bands[0], 0.3f);
    run_one_tick(*e);
    EXPECT_FLOAT_EQ(newest(m.fft_multiband[9], 0), 0.4f);
    EXPECT_EQ(m.fft_multiband[2].current_value, -1.0f);

    // A band gain of 0 with coupling on: shown as it is, never a NaN.
    mb.band_coupling = 0.4f;
    mb.mb_bands[1]->gain_at_hop[0] = 0.0f;
    run_one_tick(*e);
    EXPECT_EQ(newest(m.fft_multiband[1], 0), 0.0f);
}

// The clipper's rows per channel (lowest masking floor; highest masking top
// and the last energy ratio), which it then starts again; the stereo boost
// inside the classic multiband as side and boosted side over the band
// level once it has summed over 10000 samples, else its last ratios; the
// singleband compressor's gain as a share of its release target.
TEST(MeterTick, ClipperStereoBoostAndSinglebandRows) {
    auto e = configured_engine();
    MeterHistories& m = *e->meters;
    Clip& clip = *e->clipper;
    for (int c = 0; c < 2; ++c) {
        clip.masking_floor_min[c] = 0.3f + 0.1f * c;
        clip.masking_top_max[c] = 2.0f + c;
        clip.energy_ratio_last[c] = 0.9f - 0.1f * c;
        clip.meter_reset[c] = 0;
    }
    ClassicMultiband& mb = *e->classic_multiband;
    mb.sb_level_sum = 100.0f;
    mb.sb_side_sum = 25.0f;
    mb.sb_boosted_side_sum = 50.0f;
    mb.sb_sample_count = 20000;
    mb.sb_meter_read[0] = mb.sb_meter_read[1] = 0;
    SinglebandCompressor& single = *e->singleband_compressor;
    single.gain_state[0] = 0.5f;
    single.gain_state[1] = 0.9f;  // only used with one gain per channel, which no setting selects
    single.max_volume = 1.5f;
    run_one_tick(*e);

    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_FLOAT_EQ(newest(m.clipper[c], 0), 0.3f + 0.1f * c);
        EXPECT_EQ(newest(m.clipper[c], 1), -1.0f);
        EXPECT_FLOAT_EQ(newest(m.clipper_second[c], 0), 2.0f + c);
        EXPECT_FLOAT_EQ(newest(m.clipper_second[c], 1), 0.9f - 0.1f * c);
        EXPECT_EQ(clip.meter_reset[c], 1);
        EXPECT_NEAR(newest(m.singleband_compressor[c], 0), 0.5f / 1.5f, 1e-5f);
    }
    EXPECT_NEAR(newest(m.stereo_boost[0], 0), 0.25f, 1e-6f);
    EXPECT_NEAR(newest(m.stereo_boost[0], 1), 0.5f, 1e-6f);
    EXPECT_EQ(mb.sb_meter_read[0] + mb.sb_meter_read[1], 2);

    mb.sb_sample_count = 10000;
    mb.sb_side_sum = 80.0f;
    run_one_tick(*e);
    EXPECT_NEAR(newest(m.stereo_boost[0], 0), 0.25f, 1e-6f) << "too few samples: the last ratios again";
}

// Through the engine: a loud tone settles each FFT compressor, and its
// meter shows the gain the tone got (measured on the output), with no
// output limiting; the multiband's band that holds the tone shows about the
// tone's gain (its neighbours pass a little of the tone with less
// reduction) and its median settles at the band's own gain, while a band
// with a quiet tone stays near unity.
TEST(MeterTick, FftCompressorMetersShowTheGainTheToneGets) {
    {
        SCOPED_TRACE("singleband compressor 2");
        EngineHarness h;
        h->Si2Enab = 1;
        const std::vector<float> in = stereo_tones(seconds(1.5), {{1000.0, 30000.0f}});
        float shown[2][3] = {};
        const std::vector<float> out = run_lined_up(
            h, in,
            [&] {
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 3; ++s) shown[c][s] = newest(h->meters->singleband_compressor_2[c], s);
            },
            seconds(1.45));
        const double measured = tone_gain(in, out, 1000.0, seconds(1.0), seconds(0.4));
        EXPECT_LT(measured, 0.8);
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(db(shown[c][0]), db(measured), 0.3);
            EXPECT_FLOAT_EQ(shown[c][1], shown[c][0]) << "no loud-burst protection: blended = own gain";
            EXPECT_LT(shown[c][2], 0.02);
        }
    }
    {
        SCOPED_TRACE("post-AGC compressor");
        const std::vector<float> in = stereo_tones(seconds(2.0), {{1000.0, 12000.0f}});
        float shown = 0.0f;
        auto run = [&](bool on) {
            EngineHarness h;
            h->AgEnable = 1;
            h->PACEnab = on;
            h->post_agc_compressor->threshold = 0.1f;
            h->update_agc_start_gain();
            return run_lined_up(h, in, [&] { shown = newest(h->meters->post_agc_compressor[0], 0); },
                                seconds(1.95));
        };
        const std::vector<float> off = run(false), on = run(true);
        const double measured = stereo_rms(on, seconds(1.5), seconds(1.9)) / stereo_rms(off, seconds(1.5), seconds(1.9));
        EXPECT_LT(db(measured), -1.0);
        EXPECT_NEAR(db(shown), db(measured), 0.5);
    }
    {
        SCOPED_TRACE("FFT multiband");
        EngineHarness h;
        h->MbEnable = 1;
        h->Mb3Enab = 1;
        const std::vector<float> in = stereo_tones(seconds(2.0), {{2000.0, 40000.0f}, {150.0, 800.0f}});
        float gain[FftMultiband::max_bands] = {};
        float median[FftMultiband::max_bands] = {};
        float own[FftMultiband::max_bands] = {};
        float right[FftMultiband::max_bands] = {};
        const std::vector<float> out = run_lined_up(
            h, in,
            [&] {
                for (int b = 0; b < FftMultiband::max_bands; ++b) {
                    gain[b] = newest(h->meters->fft_multiband[b], 0);
                    right[b] = newest(h->meters->fft_multiband[FftMultiband::max_bands + b], 0);
                    median[b] = h->meters->fft_multiband[b].current_value;
                    own[b] = h->fft_multiband->mb_bands[b]->gain_at_hop[0];
                }
            },
            seconds(1.95));
        int loud = 0;
        for (int b = 0; b < h->fft_multiband->mb_band_count; ++b)
            if (gain[b] < gain[loud]) loud = b;
        const double measured = tone_gain(in, out, 2000.0, seconds(1.5), seconds(0.4));
        EXPECT_LT(db(measured), -3.0);
        EXPECT_NEAR(db(gain[loud]), db(measured), 1.0) << "band " << loud;
        EXPECT_FLOAT_EQ(right[loud], gain[loud]);
        EXPECT_NEAR(median[loud], own[loud], 0.03);
        EXPECT_GT(gain[0], 0.9f) << "the quiet 150 Hz tone's band";
    }
}

// The singleband compressor's meter is its gain over the gain it releases
// to: 1 for a quiet tone, which leaves with that gain, and for a loud one
// the tone's gain over it.
TEST(MeterTick, SinglebandCompressorMeterIsItsGainShare) {
    struct Case {
        float amplitude;
        bool compressed;
    };
    for (const Case c : {Case{2000.0f, false}, Case{30000.0f, true}}) {
        SCOPED_TRACE(c.amplitude);
        EngineHarness h;
        h->SiEnab = 1;
        const std::vector<float> in = stereo_tones(seconds(1.5), {{1000.0, c.amplitude}});
        float shown[2] = {};
        const std::vector<float> out = run_lined_up(
            h, in, [&] { for (int ch = 0; ch < 2; ++ch) shown[ch] = newest(h->meters->singleband_compressor[ch], 0); },
            seconds(1.45));
        const double released = h->singleband_compressor->max_volume;
        const double measured = tone_gain(in, out, 1000.0, seconds(1.0), seconds(0.4));
        EXPECT_EQ(shown[0], shown[1]);
        if (c.compressed) {
            EXPECT_LT(shown[0], 0.95f);
        } else {
            EXPECT_NEAR(shown[0], 1.0f, 0.01f);
        }
        EXPECT_NEAR(db(shown[0] * released), db(measured), 0.5);
    }
}

// The stereo boost inside the classic multiband: a mono tone has no side,
// so both ratios are near 0; a tone louder on the left has side, and the
// boost never shows less boosted side than side.
TEST(MeterTick, StereoBoostRatiosFollowTheSide) {
    struct Case {
        const char* what;
        float right_share;
        bool side;
    };
    for (const Case c : {Case{"mono", 1.0f, false}, Case{"left louder", 0.25f, true}}) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h->MbEnable = 1;
        h->StBoosEn = 1;
        const std::vector<float> in =
            stereo_tones(seconds(1.0), {{1000.0, 8000.0f}, {300.0, 4000.0f}},
                         {{1000.0, 8000.0f * c.right_share}, {300.0, 4000.0f * c.right_share}});
        float ratio[2] = {};
        run_lined_up(h, in, [&] { for (int s = 0; s < 2; ++s) ratio[s] = newest(h->meters->stereo_boost[0], s); },
                     seconds(0.95));
        EXPECT_EQ(h->classic_multiband->stereo_boost_inside, 1);
        if (c.side) {
            EXPECT_GT(ratio[0], 0.05f);
            EXPECT_GE(ratio[1], ratio[0] * 0.999f);
        } else {
            EXPECT_LT(ratio[0], 0.01f);
            EXPECT_LT(ratio[1], 0.01f);
        }
    }
}
