// The per-sample entry: one input sample in, one output sample out, and the
// block chain at the end of every hop.
#include <algorithm>
#include <cmath>

#include "composite/output_synth.h"
#include "stage/channel_delay.h"
#include "stage/composite_record.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"

void Engine::process_sample(float* sample, float, bool refresh, int channel) {
    // The right sample of a pair reuses the left one's offset.
    if (channel == 0) denormal_offset = denormal_noise();
    float x = *sample + denormal_offset;
    const bool stereo_channel = channel == 0 || channel == 1;
    if (stereo_channel && input_trace_raw[channel]) input_trace_raw[channel]->push(x);

    if (settings_changed || refresh) reconfigure(44100.0f, channel);

    x *= std::max(input_gain, 1.0f);
    if (stereo_channel) {
        if (input_trace[channel]) input_trace[channel]->push(x);
        // The entry written engine_delay calls ago: the input meter follows
        // the input in step with the output.
        input_peak[channel] = std::max(input_peak[channel], std::fabs(delay_ring[delay_ring_pos]));
    }

    float processed = output_synth->take_sample(channel == 0);
    float deemphasized = output_synth_2->take_sample(channel == 0);
    if (fake_stereo_on && channel_count == 2) {
        channel_delay->process(processed);
        processed = channel_delay->delay_output;
        channel_delay_2->process(deemphasized);
        deemphasized = channel_delay_2->delay_output;
    }

    delay_ring[delay_ring_pos] = x;
    if (++delay_ring_pos >= engine_delay) delay_ring_pos = 0;

    CompositeRecord record;
    record.input = x;
    record.processed = processed;
    record.deemphasized = deemphasized;
    record.ring_position = delay_ring_pos;
    record.first = 1;
    record.aux = 0.0f;
    // The worker path needs queue storage, which this program never
    // allocates; without room the composite stage runs inline, so no sample
    // waits for a result that is written after its caller has moved on. The
    // queue's count is read only when there is a queue: the inline path, the
    // usual one, pays for no atomic access.
    int queued = 0;
    if (composite_on_worker && composite_queue &&
        (queued = composite_queue_count.load()) < composite_queue_capacity) {
        *sample = 0.0f;
        record.result = sample;
        composite_queue[queued] = record;
        composite_queue_count.store(queued + 1, std::memory_order_release);
        if (channel == 0 && ++composite_wake_count > 31) {
            composite_wake_count = 0;
            wake_composite_worker();
        }
    } else {
        const float out = composite_encoder.encode_sample(*this, record);
        // No NaN leaves the engine, whatever a setting held.
        *sample = out == out ? out : 0.0f;
    }

    input_ring->write(x, channel);

    if (++hop_counter < hop_length * channel_count) return;
    hop_counter = 0;
    // Only queued records give the worker something to do; without queue
    // storage it stays asleep.
    if (composite_on_worker && composite_queue) wake_composite_worker();
    run_block_chain();
}

// The trace values of a run wait here and go into their history rings in
// one go before anything reads the rings (the meter tick, the block chain)
// and at the end of the run: each ring receives the same values in the same
// order as one push per call.
struct Engine::PendingTraces {
    static constexpr int frames = 512;
    float raw[2][frames];           // input_trace_raw
    float gained[2][frames];        // input_trace
    float processed[2][frames];     // output_trace_a
    float deemphasized[2][frames];  // output_trace_b
    int count[2] = {};
};

void Engine::push_pending_traces(PendingTraces& pending) {
    for (int c = 0; c < 2; ++c) {
        const int n = pending.count[c];
        if (n == 0) continue;
        if (input_trace_raw[c]) input_trace_raw[c]->push_run(pending.raw[c], n);
        if (input_trace[c]) input_trace[c]->push_run(pending.gained[c], n);
        if (output_trace_b[c]) output_trace_b[c]->push_run(pending.deemphasized[c], n);
        if (output_trace_a[c]) output_trace_a[c]->push_upsampled_run(pending.processed[c], n);
        pending.count[c] = 0;
    }
}

// The direct path covers the usual case: stereo, settled settings, the
// composite stage inline with FM off (the audio output) and the composite
// stage's channel in step with the engine's. Anything else takes the
// general per-sample entry.
bool Engine::sample_run_direct(int channel) const {
    const bool queued = composite_on_worker && composite_queue;
    return !settings_changed && channel_count == 2 && !queued && !fm_output && audio_output &&
           composite_encoder.composite_channel == channel;
}

void Engine::process_samples(const SampleRun& run) {
    PendingTraces pending;
    for (int k = 0; k < run.count;) {
        const int channel = (run.first_channel + k) & 1;
        const bool refresh = run.refresh && k == 0;
        if (!refresh && sample_run_direct(channel)) {
            k = process_direct_samples(run, k, pending);
            continue;
        }
        process_sample(&run.samples[k], 44100.0f, refresh, channel);
        if (run.dither && k >= run.dither_from) run.dither[k] = random.next();
        ++k;
    }
}

// process_sample with FM off, for calls k on until the run ends or the
// settings change (a reconfiguration leaves the direct path). Values that
// only a reconfiguration changes are read once; the one the block chain
// changes (its composite block mode) after every block. The composite
// stage's audio path is written out here: the output is the processed (or
// de-emphasised) sample after the post amplifier. Returns the next call.
int Engine::process_direct_samples(const SampleRun& run, int k, PendingTraces& pending) {
    const float gain = std::max(input_gain, 1.0f);
    const int hop_calls = hop_length * channel_count;
    const bool fake_stereo = fake_stereo_on != 0;
    const float post_gain = MainPosA;
    const bool deemphasized_out = deemphasized_output != 0;
    // With FM off the multiplex power is measured on the stereo output.
    fm_preemphasis_only = B412On;
    const bool stereo_power = fm_preemphasis_only && B412On && bs412_limiter;
    auto block_mode_now = [this] {
        return block_composite_ran || (composite_clipping_on && composite_factor == 4);
    };
    bool block_mode = block_mode_now();
    CompositeEncoder& encoder = composite_encoder;

    float offset = denormal_offset;
    int ring_pos = delay_ring_pos;
    for (; k < run.count; ++k) {
        const int c = (run.first_channel + k) & 1;
        // The right sample of a pair reuses the left one's offset.
        if (c == 0) offset = denormal_noise();
        float x = run.samples[k] + offset;
        const int n = pending.count[c];
        pending.raw[c][n] = x;
        x *= gain;
        pending.gained[c][n] = x;
        input_peak[c] = std::max(input_peak[c], std::fabs(delay_ring[ring_pos]));

        float processed = output_synth->take_sample(c == 0);
        float deemphasized = output_synth_2->take_sample(c == 0);
        if (fake_stereo) {
            channel_delay->process(processed);
            processed = channel_delay->delay_output;
            channel_delay_2->process(deemphasized);
            deemphasized = channel_delay_2->delay_output;
        }
        delay_ring[ring_pos] = x;
        if (++ring_pos >= engine_delay) ring_pos = 0;

        // The composite stage's audio path.
        const float p = block_mode ? processed : processed * post_gain;
        const float d = deemphasized * post_gain;
        pending.deemphasized[c][n] = d;
        pending.processed[c][n] = p;
        pending.count[c] = n + 1;
        const float s = deemphasized_out ? d : p;
        output_peak[c] = std::max(output_peak[c], std::fabs(s));
        if (stereo_power) encoder.measure_stereo_power(*this, p, c);
        if (encoder.meter_tick_due(composite_factor, c)) {
            push_pending_traces(pending);
            encoder.record_meter_tick(*this);
        }
        encoder.composite_channel = c ^ 1;
        // No NaN leaves the engine, whatever a setting held.
        run.samples[k] = s == s ? s : 0.0f;

        input_ring->write(x, c);
        if (++hop_counter >= hop_calls) {
            hop_counter = 0;
            push_pending_traces(pending);
            delay_ring_pos = ring_pos;
            denormal_offset = offset;
            run_block_chain();
            block_mode = block_mode_now();
        }
        if (run.dither && k >= run.dither_from) run.dither[k] = random.next();
        if (pending.count[c] == PendingTraces::frames || settings_changed) {
            ++k;
            break;
        }
    }
    push_pending_traces(pending);
    delay_ring_pos = ring_pos;
    denormal_offset = offset;
    return k;
}
