// The meter tick of the composite stage: once every 2048 frames, one entry in
// each meter history the composite side keeps (the band stages' bands, input
// and output levels and the composite limiter). The meters of the other
// processing stages join as those stages are built.
#include <algorithm>

#include "composite/composite_encoder.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/noise_gate.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "stage/meter_history.h"

namespace {

constexpr float inverse_full_scale = 1.0f / 32768.0f;
constexpr float inverse_max_sample = 3.0518509e-05f;  // 1 / 32767
// The value of a meter series that this meter does not use.
constexpr float unused_series = -1.0f;

float ring_peak(HistoryRing16* ring, float rate) {
    if (!ring) return 0.0f;
    // Every window ends at the newest sample the ring holds.
    ring->anchor_pos = ring->write_pos;
    return ring->peak_over_window(CompositeEncoder::meter_tick_frames, rate);
}

}  // namespace

void CompositeEncoder::record_meter_tick(Engine& engine) {
    MeterHistories* meters = engine.meters;
    if (!meters) return;

    const float rate = meter_tick_rate;
    const float seconds = rate > 0.0f ? static_cast<float>(meter_tick_frames) / std::max(rate, 1.0f) : -1.0f;

    // The classic multiband's bands, one ring per band and channel: the
    // gain reduction of the band (the deeper of its own gain and the gain it
    // applied) and its clipping since the last tick; the stage restarts its
    // clip meters at its next sample.
    if (ClassicMultiband* mb = engine.classic_multiband) {
        for (int b = 0; b < ClassicMultiband::bands; ++b)
            for (int c = 0; c < 2; ++c) {
                const float applied = mb->saved.band_applied_gain[b][c] * mb->saved.steep_gain[b][c];
                meters->classic_multiband[2 * b + c].tick(std::max(mb->saved.band_gain[b][c], applied), applied,
                                                          mb->clip_meter[b][c], seconds);
                mb->band_meter_read[b][c] = 1;
            }
    }
    // The noise gate's bands: how far each is open (1 - the share it
    // removes).
    if (NoiseGate* gate = engine.noise_gate) {
        for (int k = 1; k <= NoiseGate::bands; ++k)
            for (int c = 0; c < 2; ++c)
                meters->noise_gate[2 * (k - 1) + c].tick(1.0f - gate->band_gain[k][c], unused_series, unused_series,
                                                         seconds);
    }

    // Input levels: before and after the input gain.
    for (int c = 0; c < 2; ++c) {
        const float raw = ring_peak(engine.input_trace_raw[c], rate) * inverse_full_scale;
        const float gained = ring_peak(engine.input_trace[c], rate) * inverse_full_scale;
        meters->input_levels[c].tick(raw, gained, unused_series, seconds);
    }

    // Output levels: de-emphasised and processed. With FM on and the
    // multiplex inside full scale, both are scaled to the processed peak.
    const float processed_peak[2] = {ring_peak(engine.output_trace_a[0], rate),
                                     ring_peak(engine.output_trace_a[1], rate)};
    float scale = 1.0f;
    float limit = 16.0f;
    if (engine.FmEnab && ring_peak(engine.mpx_trace, rate) < 32768.0f) {
        scale = 32767.0f / std::max({processed_peak[0], processed_peak[1], 32767.0f});
        limit = 1.0f;
    }
    for (int c = 0; c < 2; ++c) {
        const float deemphasized = ring_peak(engine.output_trace_b[c], rate);
        meters->output_levels[c].tick(std::min(limit, deemphasized * scale * inverse_full_scale),
                                      std::min(limit, processed_peak[c] * scale * inverse_full_scale), unused_series,
                                      seconds);
    }

    // The composite limiter: peak and deepest gain since the last tick.
    meters->composite_limiter[0].tick(composite_peak * inverse_max_sample, unused_series, 1.0f - limiter.min_gain,
                                      seconds);
    limiter.min_gain = 1.0f;
    composite_peak = 0.0f;
}
