#include "composite/composite_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "composite/peak_lookahead.h"
#include "dynamics/agc_bass_band.h"
#include "dynamics/bs412_limiter.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/emphasis_limiter_pair.h"
#include "dynamics/highs_deesser.h"
#include "dynamics/rms_agc.h"
#include "dynamics/singleband_compressor.h"
#include "stage/composite_record.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "stage/meter_history.h"

namespace {

std::unique_ptr<Engine> configured_engine() {
    auto e = std::make_unique<Engine>(1);
    e->composite_worker_allowed = 0;
    e->reconfigure(44100.0f, 0);
    return e;
}

CompositeRecord record(float processed, float deemphasized, uint8_t first = 1) {
    CompositeRecord r;
    r.input = 100.0f;
    r.processed = processed;
    r.deemphasized = deemphasized;
    r.first = first;
    return r;
}

}  // namespace

TEST(CompositeEncoder, AudioOutputIsThePostAmplifiedSampleAndFeedsPeaksAndRings) {
    auto e = configured_engine();
    CompositeEncoder& enc = e->composite_encoder;
    e->MainPosA = 0.5f;
    EXPECT_EQ(enc.encode_sample(*e, record(2000.0f, -3000.0f)), 1000.0f);
    EXPECT_EQ(enc.encode_sample(*e, record(-800.0f, 400.0f)), -400.0f);
    EXPECT_EQ(e->output_peak[0], 1000.0f);
    EXPECT_EQ(e->output_peak[1], 400.0f);
    // The de-emphasised history holds D, the processed history P (half of
    // each on the 16-bit scale), whatever the output selects.
    EXPECT_EQ(e->output_trace_b[0]->ring[0], -750);
    EXPECT_EQ(e->output_trace_b[1]->ring[0], 100);
    EXPECT_EQ(e->output_trace_a[1]->ring[0], -200);

    e->LoEnab = 1;  // the lossy-codec emphasis makes the de-emphasised output
    e->reconfigure(44100.0f, 0);
    EXPECT_EQ(e->deemphasized_output, 1);
    EXPECT_EQ(enc.encode_sample(*e, record(2000.0f, -3000.0f)), -1500.0f);
    EXPECT_EQ(e->output_peak[0], 1500.0f);
    EXPECT_EQ(e->output_trace_a[1]->ring[1], 0);  // untouched until the right call
    EXPECT_EQ(enc.encode_sample(*e, record(2000.0f, -3000.0f, 0)), 0.0f);  // not the first record of its call
    EXPECT_EQ(e->output_trace_a[1]->ring[1], 500);  // but the rings still see it
    EXPECT_EQ(e->output_peak[1], 400.0f);
}

// An isolated spike over full scale through the composite limiter, at every
// place within the envelope's blocks: the applied gain is at its deepest
// from the pair before the spike's output sample to the pair after it, so
// the spike is limited by its own stored peak and not a neighbour's, and it
// leaves within full scale. With stereo encoding one multiplex is limited;
// with RDS alone each channel is its own.
TEST(CompositeEncoder, LimiterGainIsDeepestAroundAnIsolatedSpike) {
    for (const bool stereo : {true, false}) {
        SCOPED_TRACE(stereo ? "stereo encoder" : "RDS alone");
        const bool failed_before = HasFailure();
        auto e = std::make_unique<Engine>(1);
        e->composite_worker_allowed = 0;
        e->FmEnab = 1;
        (stereo ? e->FmEncSte : e->FmEncRds) = 1;
        e->FmOverdr = 1.1f;
        e->reconfigure(44100.0f, 0);
        ASSERT_TRUE(e->overdrive_oversampled);
        CompositeEncoder& enc = e->composite_encoder;
        // Each spike lands one pair later within the envelope's blocks than
        // the one before, long after the gain has recovered from it.
        const int block = e->composite_lookahead->block_pairs;
        const int spacing = 6 * block + 1;
        const int spikes = block + 2;
        const int first_spike = spacing;
        // The pair's multiplex is formed at the next pair, then delayed.
        const int to_output = 1 + e->composite_delay;
        std::vector<float> out;
        std::vector<float> gain;
        for (int p = 0; p < first_spike + spikes * spacing; ++p) {
            const bool spike = p >= first_spike && (p - first_spike) % spacing == 0;
            CompositeRecord r = record(spike ? 60000.0f : 0.0f, 0.0f);
            enc.limiter.min_gain = 1.0f;  // so that it holds this pair's gain alone
            out.push_back(enc.encode_sample(*e, r));
            gain.push_back(enc.limiter.min_gain);
            enc.encode_sample(*e, r);
        }
        for (int k = 0; k < spikes; ++k) {
            SCOPED_TRACE(k);
            const auto from = out.begin() + first_spike + k * spacing;
            const auto loudest = std::max_element(from, from + spacing, [](float a, float b) {
                return std::fabs(a) < std::fabs(b);
            });
            const int at = static_cast<int>(loudest - out.begin());
            ASSERT_EQ(at, first_spike + k * spacing + to_output);
            EXPECT_LE(std::fabs(*loudest), 32767.0f);
            const auto g = gain.begin() + (from - out.begin());
            const float deepest = *std::min_element(g, g + spacing);
            EXPECT_LT(deepest, 0.6f);
            EXPECT_EQ(gain[at - 1], deepest) << "late: not yet at its deepest the pair before";
            EXPECT_EQ(gain[at], deepest);
            EXPECT_EQ(gain[at + 1], deepest) << "early: no longer at its deepest the pair after";
            if (HasFailure() && !failed_before) break;
        }
    }
}

// Without FM the BS.412 measurement takes the stereo output pairs.
TEST(CompositeEncoder, StereoPowerMeasurementTakesTheOutputPairs) {
    auto e = configured_engine();
    CompositeEncoder& enc = e->composite_encoder;
    e->B412On = 1;
    e->reconfigure(44100.0f, 0);
    MpxPowerMeter& meter = e->bs412_limiter->mpx_meter;
    EXPECT_EQ(meter.meter_rate, 44100.0f);
    enc.encode_sample(*e, record(1000.0f, 0.0f));
    EXPECT_EQ(meter.block_energy, 0);
    enc.encode_sample(*e, record(-1000.0f, 0.0f));
    EXPECT_EQ(meter.block_energy, 707LL * 707);  // difference only: 1000 / sqrt 2
    EXPECT_EQ(meter.window_length, 44100 * 60);
    enc.encode_sample(*e, record(1000.0f, 0.0f));
    enc.encode_sample(*e, record(1000.0f, 0.0f));
    EXPECT_EQ(meter.block_energy, 707LL * 707 + 1000LL * 1000);
    EXPECT_EQ(meter.window_energy, meter.block_energy);
}

// Every 2048 frames, on the right call, one tick: input and output levels
// and the composite limiter's peak and deepest gain.
TEST(CompositeEncoder, MeterTickEvery2048FramesRecordsLevels) {
    auto e = configured_engine();
    CompositeEncoder& enc = e->composite_encoder;
    MeterHistories& m = *e->meters;
    for (int f = 0; f < 4096; ++f) {
        for (int c = 0; c < 2; ++c) {
            const float x = c == 0 ? 16384.0f : -8192.0f;
            e->input_trace_raw[c]->push(x);
            e->input_trace[c]->push(2.0f * x);
            enc.encode_sample(*e, record(x, x));
        }
        if (f == 2046) {
            EXPECT_EQ(m.input_levels[0].write_index, 0);
        }
        if (f == 2047) {
            EXPECT_EQ(m.input_levels[0].write_index, 1);
        }
    }
    EXPECT_EQ(m.input_levels[0].write_index, 2);
    EXPECT_NEAR(m.input_levels[0].tick_seconds, 2048.0f / 44100.0f, 1e-7f);
    EXPECT_FLOAT_EQ(m.input_levels[0].values[0][1], 0.5f);
    EXPECT_FLOAT_EQ(m.input_levels[0].values[1][1], 1.0f);
    EXPECT_FLOAT_EQ(m.input_levels[1].values[0][1], 0.25f);
    EXPECT_EQ(m.input_levels[1].values[2][1], -1.0f);
    EXPECT_FLOAT_EQ(m.output_levels[1].values[0][1], 0.25f);  // de-emphasised
    EXPECT_FLOAT_EQ(m.output_levels[1].values[1][1], 0.25f);  // processed
    EXPECT_NEAR(m.output_levels[0].values[1][1], 0.5f, 0.01f);  // the upsampled left ring
    EXPECT_EQ(m.composite_limiter[0].values[0][1], 0.0f);
    EXPECT_EQ(m.composite_limiter[0].values[2][1], 0.0f);
}

// The tick also records the gain engines of the stages built so far: the
// AGC's three bands and its gate, the de-esser (or, with FM pre-emphasis,
// the emphasis limiter), the bass AGC and the singleband compressor; and it
// tells each engine to restart its hold values.
TEST(CompositeEncoder, MeterTickRecordsTheGainEngines) {
    auto e = configured_engine();
    CompositeEncoder& enc = e->composite_encoder;
    MeterHistories& m = *e->meters;
    RmsAgc* band[3] = {e->agc->band_engine[0], e->agc->band_engine[2], e->agc->band_engine[3]};
    for (int p = 0; p < 3; ++p) {
        band[p]->main_gain[0] = 0.5f + 0.1f * p;
        band[p]->block_gain[1] = 0.25f;
        band[p]->headroom_min[1] = 0.75f;
        band[p]->reset_headroom = 0;
    }
    band[0]->gate_factor = 0.2f;
    RmsAgc* deesser = e->highs_deesser->deesser_engine;
    deesser->ramp_min[0] = 0.9f;
    deesser->ramp_min[1] = 0.6f;
    deesser->section_over_max[1] = 1.5f;
    deesser->reset_ramp_min[0] = deesser->reset_ramp_min[1] = deesser->reset_section_max = 0;
    RmsAgc* bass = e->agc_bass_band->bass_engine;
    bass->block_gain[0] = 0.4f;
    bass->headroom_min[0] = 0.5f;
    bass->reset_headroom = 0;
    e->singleband_compressor->gain_state[0] = 0.5f;
    e->singleband_compressor->max_volume = 1.5f;

    auto run_frames = [&](int frames) {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c) enc.encode_sample(*e, record(0.0f, 0.0f));
    };
    run_frames(2048);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_FLOAT_EQ(m.agc_bands[2 * p].values[0][0], (0.5f + 0.1f * p) * 100.0f);
        EXPECT_FLOAT_EQ(m.agc_bands[2 * p + 1].values[1][0], 25.0f);
        EXPECT_FLOAT_EQ(m.agc_bands[2 * p + 1].values[2][0], 0.25f);
        EXPECT_EQ(band[p]->reset_headroom, 1);
    }
    EXPECT_FLOAT_EQ(m.gain_reduction[0].values[0][0], 0.8f);
    EXPECT_FLOAT_EQ(m.highs_deesser[0].values[0][0], 1.5f);
    EXPECT_FLOAT_EQ(m.highs_deesser[0].values[2][0], 0.4f);
    EXPECT_EQ(deesser->reset_ramp_min[1] + deesser->reset_section_max, 2);
    EXPECT_FLOAT_EQ(m.agc_bass_band[0].values[0][0], 0.4f);
    EXPECT_EQ(m.agc_bass_band[0].values[1][0], -1.0f);
    EXPECT_FLOAT_EQ(m.agc_bass_band[0].values[2][0], 0.5f);
    EXPECT_NEAR(m.singleband_compressor[1].values[0][0], 0.5f / 1.5f, 1e-4f);  // its gain over max_volume

    // With FM pre-emphasis the emphasis limiter's hold, shown in percent of
    // its scale, then set back to 1.
    e->FmEnab = e->FmPreOn = 1;
    e->reconfigure(44100.0f, 0);
    e->emphasis_limiters->ratio_min = 0.7f;
    e->emphasis_limiters->normal_engine->section_over_max[0] = 200.0f;
    run_frames(2048);
    EXPECT_FLOAT_EQ(m.highs_deesser[0].values[0][1], 2.0f);
    EXPECT_FLOAT_EQ(m.highs_deesser[0].values[2][1], 0.3f);
    EXPECT_EQ(e->emphasis_limiters->ratio_min, 1.0f);
}
