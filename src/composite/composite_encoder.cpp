#include "composite/composite_encoder.h"

#include <algorithm>
#include <cmath>

#include "dynamics/bs412_limiter.h"
#include "stage/composite_record.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"

// Every sample passes here; only one in 2048 frames goes on to the
// recording, which stays out of line.
void CompositeEncoder::meter_tick(Engine& engine, int ch) {
    if (ch == 1) meter_tick_phase = (meter_tick_phase + 1) & (std::max(engine.composite_factor, 1) - 1);
    if (meter_tick_phase != 0) return;
    if (ch == 1) ++meter_tick_count;
    if (meter_tick_count < meter_tick_frames) return;
    meter_tick_count = 0;
    record_meter_tick(engine);
}

float CompositeEncoder::encode_sample(Engine& engine, const CompositeRecord& record) {
    const int ch = composite_channel;
    const float p = record.processed * engine.MainPosA;
    const float d = record.deemphasized * engine.MainPosA;
    if (ch < 2) {
        if (HistoryRing16* ring = engine.output_trace_b[ch]) ring->push(d);
        if (HistoryRing16* ring = engine.output_trace_a[ch]) ring->push_upsampled(p);
    }
    float s = p;
    if (engine.deemphasized_output && ch < 2) s = d;
    if (record.first && ch < 2) engine.output_peak[ch] = std::max(engine.output_peak[ch], std::fabs(s));

    // Without FM the measurement of the multiplex power uses the stereo
    // output; the FM multiplex path is not built yet and passes the audio.
    const float result = s;
    if (!engine.fm_output) engine.fm_preemphasis_only = engine.B412On;

    if (engine.fm_preemphasis_only && engine.B412On && engine.bs412_limiter) {
        if (ch == 0) bs412_left = p;
        else engine.bs412_limiter->mpx_meter.add_stereo_sample(bs412_left, p);
    }
    if (ch < 2) meter_tick(engine, ch);
    composite_channel = ch + 1 >= 2 ? 0 : ch + 1;

    if (!record.first) return 0.0f;
    if (engine.audio_output) return result;
    // A separate multiplex output takes the encoded signal; the audio
    // output then carries what the output selection asks for.
    switch (engine.output_selection) {
    case 3:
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
