#include "composite/composite_encoder.h"

#include <algorithm>
#include <cmath>

#include "composite/calibration_generator.h"
#include "composite/carrier_clock.h"
#include "composite/composite_block_generator.h"
#include "composite/peak_lookahead.h"
#include "composite/spectrum_analyser.h"
#include "composite/test_tone_generator.h"
#include "dynamics/bs412_limiter.h"
#include "engine/engine.h"
#include "filters/fft_block_filter.h"
#include "filters/first_order_filter_pair.h"
#include "stage/composite_record.h"
#include "stage/history_ring16.h"

namespace {

// The stereo difference rides on 38 kHz: from twice its upper band edge
// (2 x 40 kHz) on; below, the multiplex is the mono sum.
constexpr float stereo_rate_hz = 80000.0f;
constexpr float pilot_rate_hz = 38000.0f;
// The limited multiplex leaves a hair of room for the output's rounding.
constexpr float limited_output_scale = 0.999f;
// SCA subcarriers: 7000 Hz deviation at full scale (7000 / 32768), levels in
// percent of full scale.
constexpr float sca_deviation_per_unit = 0.213623046875f;
constexpr float sca_frequency_hz[2] = {67000.0f, 92000.0f};
constexpr float radians_per_turn = 6.2831855f;
constexpr float percent = 0.01f;
constexpr float full_scale = 32768.0f;
// `output_selection` with a separate multiplex output: the de-emphasised
// audio, silence, or the dry input.
constexpr int deemphasised_selection = 3;

}  // namespace

// Every sample passes here; only one in 2048 frames goes on to the
// recording, which stays out of line.
void CompositeEncoder::meter_tick(Engine& engine, int ch) {
    if (meter_tick_due(engine.composite_factor, ch)) record_meter_tick(engine);
}

float CompositeEncoder::encode_sample(Engine& engine, const CompositeRecord& record) {
    const int ch = composite_channel;
    const bool block_mode = engine.block_composite_ran || (engine.composite_clipping_on && engine.composite_factor == 4);
    const float p = block_mode ? record.processed : record.processed * engine.MainPosA;
    const float d = record.deemphasized * engine.MainPosA;
    if (ch < 2) {
        if (HistoryRing16* ring = engine.output_trace_b[ch]) ring->push(d);
        if (HistoryRing16* ring = engine.output_trace_a[ch]) ring->push_upsampled(p);
    }
    float s = p;
    if (engine.deemphasized_output && ch < 2) s = d;
    if (record.first && ch < 2) engine.output_peak[ch] = std::max(engine.output_peak[ch], std::fabs(s));

    float result = s;
    // Without FM the multiplex power is measured on the stereo output.
    if (!engine.fm_output) engine.fm_preemphasis_only = engine.B412On;
    else result = multiplex(engine, record, s, ch);

    measure_stereo_power(engine, p, ch);
    if (ch < 2) meter_tick(engine, ch);
    composite_channel = ch + 1 >= 2 ? 0 : ch + 1;
    return output_value(engine, record, result, d, ch);
}

float CompositeEncoder::multiplex(Engine& engine, const CompositeRecord& record, float s, int ch) {
    const bool block_mode = engine.block_composite_ran || (engine.composite_clipping_on && engine.composite_factor == 4);
    FmPass pass;
    pass.stereo = engine.FmEncSte != 0;
    pass.audio_scale = engine.audio_share;
    pass.limiter = engine.overdrive_oversampled != 0;
    pass.rds = engine.rds_injected != 0;
    pass.s = s;
    apply_test_tones(engine, pass, ch);

    // The block generator made this block's multiplex: only the subcarriers
    // of the SCA are added here.
    float x = 0.0f;
    float q = 0.0f;
    const float previous_left = stereo_left;
    const float previous_right = stereo_right;
    if (!block_mode) {
        if (ch == 0) {
            q = start_multiplex_pair(engine, pass);
        } else {
            stereo_right = pass.s;
            q = mpx_carriers;
        }
        // With stereo encoding both calls carry the pair's sum; without it
        // each channel its own audio.
        x = pass.stereo ? mpx_audio : pass.audio_scale * pass.s;
    }
    q = add_subcarriers(engine, record, ch, block_mode, q, pass.s);

    float result;
    if (pass.limiter && !block_mode) {
        if (ch == 0) {
            CompositeLimiter::Settings settings;
            settings.overdrive = engine.FmOverdr;
            settings.oversampling = engine.limiter_oversampling;
            settings.audio_scale_inverse = engine.audio_share_inverse;
            settings.delay = engine.composite_delay;
            PeakLookahead& envelope = *engine.composite_lookahead;
            FftBlockFilter& interpolation = *engine.composite_filter_2;
            // Without stereo encoding each channel keeps its own audio: the
            // pair limited together is the previous one, as the stereo sum's.
            const float out =
                pass.stereo ? limiter.limit(envelope, interpolation, x, q, settings)
                            : limiter.limit_channels(envelope, interpolation, pass.audio_scale * previous_left,
                                                     pass.audio_scale * previous_right, q, settings);
            composite_peak = std::max(composite_peak, std::fabs(out));
            result = out * limited_output_scale;
        } else if (pass.stereo) {
            result = limiter.limited_sample * limited_output_scale;
        } else {
            composite_peak = std::max(composite_peak, std::fabs(limiter.limited_right));
            result = limiter.limited_right * limited_output_scale;
        }
    } else {
        result = block_mode ? pass.s : x + q;
        composite_peak = std::max(composite_peak, std::fabs(result));
    }
    return finish_multiplex(engine, result, ch);
}

// Test tones replace the programme of the pair; while a tone plays the
// limiter and RDS stay out of it.
void CompositeEncoder::apply_test_tones(Engine& engine, FmPass& pass, int ch) {
    TestToneGenerator* tones = engine.test_tone_generator;
    const int mode = tones ? tones->tone_mode : TestToneGenerator::off;
    if (mode == TestToneGenerator::off) return;
    if (mode == TestToneGenerator::mute_right) {
        if (ch == 1) pass.s = 0.0f;
        return;
    }
    if (mode == TestToneGenerator::both_channels) {
        pass.stereo = false;
        pass.audio_scale = 1.0f;
    }
    pass.limiter = false;
    if (ch == 0) {
        test_tone_sample = tones->next_sample(test_tone_frequency(tones->tone_index));
        pass.s = test_tone_sample;
        pass.rds = false;
        return;
    }
    switch (mode) {
    case TestToneGenerator::both_channels: pass.s = test_tone_sample; break;
    case TestToneGenerator::left_only:
    case TestToneGenerator::lower_sideband:
    case TestToneGenerator::upper_sideband: pass.s = 0.0f; break;
    case TestToneGenerator::anti_phase: pass.s = -test_tone_sample; break;
    default: break;  // the programme on the right
    }
}

// The left call forms the pair's multiplex from the previous pair and
// advances the carriers. Returns the pair's carriers (pilot and RDS).
float CompositeEncoder::start_multiplex_pair(Engine& engine, const FmPass& pass) {
    CompositeBlockGenerator& g = *engine.composite_block_generator;
    g.carrier_rate = engine.composite_rate;
    g.pilot_level = engine.FmPilVol;
    g.rds_level = engine.FmRdsVol;
    g.sample_rds_filter->sample_rate = g.sample_rate;
    if (pass.stereo) {
        const float l = stereo_left;
        const float r = stereo_right;
        const float m = engine.composite_rate < stereo_rate_hz ? (l + r) * 0.5f
                                                                : ((l + r) + (l - r) * g.sample_sin_subcarrier) * 0.5f;
        mpx_audio = m * pass.audio_scale;
    } else {
        mpx_audio = mpx_audio * pass.audio_scale;
    }
    float q = 0.0f;
    if (pass.rds) {
        // The symbol on the filter's left channel, a constant on its right
        // (dropped): the filter works on stereo pairs.
        g.sample_rds_filter->push_pull(&g.sample_rds_symbol);
        float right = 1.0f;
        g.sample_rds_filter->push_pull(&right);
        g.sample_rds_value = rds_injection(g.sample_sin_rds, g.sample_rds_symbol, g.rds_level);
        q = g.sample_rds_value;
    }
    if (pass.stereo && g.carrier_rate >= pilot_rate_hz) q = q + pilot_injection(g.sample_sin_pilot, g.pilot_level);
    mpx_carriers = q;
    if (pass.stereo || pass.rds) {
        const CarrierValues v = next_carriers(*engine.rds_encoder);
        g.sample_sin_pilot = v.sin_pilot;
        g.sample_sin_subcarrier = v.sin_subcarrier;
        g.sample_sin_rds = v.sin_rds;
        g.sample_rds_symbol = v.rds_symbol;
    }
    stereo_left = pass.s;
    return q;
}

// The two SCA subcarriers at 67 and 92 kHz, frequency-modulated by the
// low-passed auxiliary programme and band-limited; added to the carriers
// (to the programme in block composite mode).
float CompositeEncoder::add_subcarriers(Engine& engine, const CompositeRecord& record, int ch, bool block_mode,
                                        float q, float& s) {
    const uint8_t on[2] = {engine.sca1_on, engine.sca2_on};
    if (!on[0] && !on[1]) return q;
    float aux = record.aux;
    engine.composite_filter_3->push_pull(&aux);
    sca_input[ch & 1] = aux;
    const float level[2] = {engine.sca1_level, engine.sca2_level};
    FftBlockFilter* band[2] = {engine.composite_filter_4, engine.composite_filter_5};
    for (int k = 0; k < 2; ++k) {
        if (!on[k]) continue;
        float y = std::sin(sca_phase[k]) * level[k] * percent * full_scale;
        if (ch == 1) {
            sca_phase[k] += (sca_input[k] * sca_deviation_per_unit + sca_frequency_hz[k]) * radians_per_turn *
                            engine.composite_period;
            if (sca_phase[k] > radians_per_turn) sca_phase[k] -= radians_per_turn;
        }
        band[k]->push_pull(&y);
        if (block_mode) s = s + y;
        else q = q + y;
    }
    return q;
}

// After the multiplex: the power measurement, the calibration generator,
// the multiplex history and the RF spectrum, the spectral pass and the
// monitor filter.
float CompositeEncoder::finish_multiplex(Engine& engine, float result, int ch) {
    if (ch == 0 && engine.B412On && !engine.fm_preemphasis_only && engine.bs412_limiter)
        engine.bs412_limiter->mpx_meter.add_composite_sample(result);
    if (engine.calibration_tone_on)
        result = calibration_sample(engine.calibration_tone_kind, engine.calibration_tone_frequency,
                                    engine.composite_rate, engine.calibration_tone_phase, ch == 0);
    if (ch == 0) {
        if (engine.mpx_trace) engine.mpx_trace->push_upsampled(result);
        if (engine.rf_spectrum_on) engine.spectrum_analyser->push_sample(result);
    }
    if (engine.composite_frame_processing) engine.test_tone_generator->push_pull(&result);
    if (engine.composite_display_trace) {
        const float gain = engine.stream_format.meter_scale;
        if (engine.composite_trace_a) engine.composite_trace_a->push(result * gain);
        result = engine.composite_filter_pair->process_sample(result, ch);
        if (engine.composite_trace_b) engine.composite_trace_b->push(result * gain);
    }
    return result;
}

// The stereo output's multiplex power, from the programme pair before any
// encoding.
void CompositeEncoder::measure_stereo_power(Engine& engine, float p, int ch) {
    if (!(engine.fm_preemphasis_only && engine.B412On && engine.bs412_limiter)) return;
    if (ch == 0) bs412_left = p;
    else engine.bs412_limiter->mpx_meter.add_stereo_sample(bs412_left, p);
}

float CompositeEncoder::output_value(Engine& engine, const CompositeRecord& record, float result, float d, int ch) {
    if (!record.first) return 0.0f;
    if (engine.audio_output) return result;
    // A separate multiplex output takes the encoded signal; the audio
    // output then carries what the output selection asks for.
    switch (engine.output_selection) {
    case deemphasised_selection:
        if (engine.FmEnab && engine.FmPreOn && engine.FmPreOut && ch < 2)
            engine.output_peak[ch] = std::max(engine.output_peak[ch], std::fabs(d));
        return d;
    case 0:
    case 1:
        return 0.0f;
    default:
        return record.input;
    }
}
