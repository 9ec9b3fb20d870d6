// The per-sample entry: one input sample in, one output sample out, and the
// block chain at the end of every hop.
#include <algorithm>
#include <cmath>

#include "composite/output_synth.h"
#include "stage/channel_delay.h"
#include "stage/composite_record.h"
#include "engine/direct_stretch.h"
#include "engine/engine.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"

void Engine::process_sample(float* sample, float, bool refresh, int channel) {
    settle_pipeline();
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
    const PipelineMode mode = pipeline_mode(run);
    if (mode != PipelineMode::none) {
        process_pipelined_run(run, mode);
        return;
    }
    settle_pipeline();
    DirectStretch stretch;
    for (int k = 0; k < run.count;) {
        const int channel = (run.first_channel + k) & 1;
        const bool refresh = run.refreshes(k);
        if (!refresh && sample_run_direct(channel)) {
            stretch.first = k;
            stretch.first_channel = channel;
            process_direct_stretch(run, stretch);
            k += stretch.calls;
            continue;
        }
        process_sample(&run.samples[k], 44100.0f, refresh, channel);
        if (run.dither && k >= run.dither_from) run.dither[k] = random.next();
        ++k;
    }
}

// process_sample with FM off for the calls of one stretch, in steps. The
// composite stage's audio path is written out: the output is the processed
// (or de-emphasised) sample after the post amplifier.
void Engine::process_direct_stretch(const SampleRun& run, DirectStretch& stretch) {
    take_stretch_in(run, stretch);
    give_stretch_out(run, stretch);
    if (stretch.hop_end) {
        hop_counter = 0;
        run_block_chain();
    }
    draw_last_dither(run, stretch);
}

// The input side of a stretch: the random draws, the input, the dry ring and
// the input ring. Nothing here reads what the chain or the output side writes.
void Engine::take_stretch_in(const SampleRun& run, DirectStretch& stretch) {
    draw_stretch_randoms(run, stretch);
    take_stretch_input(run, stretch);
    pass_stretch_delay_ring(stretch);
    input_ring->write_stereo_run(stretch.gained, stretch.calls, stretch.first_channel);
    composite_encoder.composite_channel = stretch.channel(stretch.calls);
}

// The output side of a stretch: the synthesised samples out, the traces and
// the meter tick due after its last call.
void Engine::give_stretch_out(const SampleRun& run, DirectStretch& stretch) {
    take_stretch_outputs(stretch);
    encode_stretch_audio(run, stretch);
    push_stretch_traces(stretch);
    if (stretch.tick) composite_encoder.record_meter_tick(*this);
}

// The last call's dither comes after the block chain's draws.
void Engine::draw_last_dither(const SampleRun& run, const DirectStretch& stretch) {
    const int last = stretch.first + stretch.calls - 1;
    if (run.dither && last >= run.dither_from) run.dither[last] = random.next();
}

// The stretch's random draws in the calls' order (a channel-0 call's offset,
// then the call's dither), its length, and what follows its last call. The
// last call's dither is drawn after the meter tick and the block chain.
void Engine::draw_stretch_randoms(const SampleRun& run, DirectStretch& stretch) {
    const int hop_calls = hop_length * channel_count;
    int limit = std::min(run.count - stretch.first, DirectStretch::max_calls);
    // A stretch ends before the next refresh, which takes the general entry
    // (or, in a pipelined run, a reconfiguration where the back half is
    // settled).
    if (run.refresh_period > 0) {
        const int next_refresh = (stretch.first / run.refresh_period + 1) * run.refresh_period;
        limit = std::min(limit, next_refresh - stretch.first);
    }
    float offset = denormal_offset;
    for (int j = 0;; ++j) {
        const int c = stretch.channel(j);
        const int k = stretch.first + j;
        // The right sample of a pair reuses the left one's offset.
        if (c == 0) offset = denormal_noise();
        stretch.offset[j] = offset;
        stretch.tick = composite_encoder.meter_tick_due(composite_factor, c);
        stretch.hop_end = ++hop_counter >= hop_calls;
        if (stretch.tick || stretch.hop_end || j + 1 == limit) {
            stretch.calls = j + 1;
            break;
        }
        if (run.dither && k >= run.dither_from) run.dither[k] = random.next();
    }
    denormal_offset = offset;
}

// The input with its offset (the raw trace), after the input gain (the
// gained trace, the dry ring, the input ring).
void Engine::take_stretch_input(const SampleRun& run, DirectStretch& stretch) {
    const float gain = std::max(input_gain, 1.0f);
    const float* in = run.samples + stretch.first;
    for (int j = 0; j < stretch.calls; ++j) {
        const int c = stretch.channel(j);
        float x = in[j] + stretch.offset[j];
        stretch.raw_rows[c][j >> 1] = x;
        x *= gain;
        stretch.gained_rows[c][j >> 1] = x;
        stretch.gained[j] = x;
    }
}

// The dry ring: each call reads the entry written engine_delay calls before
// (the input meter) and writes its own.
void Engine::pass_stretch_delay_ring(const DirectStretch& stretch) {
    int pos = delay_ring_pos;
    float peak[2] = {input_peak[0], input_peak[1]};
    for (int j = 0; j < stretch.calls; ++j) {
        const int c = stretch.channel(j);
        peak[c] = std::max(peak[c], std::fabs(delay_ring[pos]));
        delay_ring[pos] = stretch.gained[j];
        if (++pos >= engine_delay) pos = 0;
    }
    input_peak[0] = peak[0];
    input_peak[1] = peak[1];
    delay_ring_pos = pos;
}

// The synthesised output and its de-emphasised twin, through the fake
// stereo delay when it is on.
void Engine::take_stretch_outputs(DirectStretch& stretch) {
    output_synth->take_samples(stretch.processed, stretch.calls, stretch.first_channel);
    output_synth_2->take_samples(stretch.deemphasized, stretch.calls, stretch.first_channel);
    if (!fake_stereo_on) return;
    for (int j = 0; j < stretch.calls; ++j) {
        channel_delay->process(stretch.processed[j]);
        stretch.processed[j] = channel_delay->delay_output;
        channel_delay_2->process(stretch.deemphasized[j]);
        stretch.deemphasized[j] = channel_delay_2->delay_output;
    }
}

// The composite stage's audio path: the post amplifier (unless the block
// composite mode applied it), the output traces, the level line's output
// peaks, the multiplex power of the stereo output, the output sample.
void Engine::encode_stretch_audio(const SampleRun& run, DirectStretch& stretch) {
    const bool block_mode = block_composite_ran || (composite_clipping_on && composite_factor == 4);
    const float post_gain = MainPosA;
    const bool deemphasized_out = deemphasized_output != 0;
    // With FM off the multiplex power is measured on the stereo output.
    fm_preemphasis_only = B412On;
    const bool stereo_power = fm_preemphasis_only && B412On && bs412_limiter;
    float peak[2] = {output_peak[0], output_peak[1]};
    float* out = run.samples + stretch.first;
    for (int j = 0; j < stretch.calls; ++j) {
        const int c = stretch.channel(j);
        const float p = block_mode ? stretch.processed[j] : stretch.processed[j] * post_gain;
        const float d = stretch.deemphasized[j] * post_gain;
        stretch.processed_rows[c][j >> 1] = p;
        stretch.deemphasized_rows[c][j >> 1] = d;
        const float s = deemphasized_out ? d : p;
        peak[c] = std::max(peak[c], std::fabs(s));
        if (stereo_power) composite_encoder.measure_stereo_power(*this, p, c);
        // No NaN leaves the engine, whatever a setting held.
        out[j] = s == s ? s : 0.0f;
    }
    output_peak[0] = peak[0];
    output_peak[1] = peak[1];
}

// Each trace ring receives its channel's values of the stretch in order.
void Engine::push_stretch_traces(const DirectStretch& stretch) {
    for (int c = 0; c < 2; ++c) {
        const int n = stretch.count(c);
        if (n == 0) continue;
        if (input_trace_raw[c]) input_trace_raw[c]->push_run(stretch.raw_rows[c], n);
        if (input_trace[c]) input_trace[c]->push_run(stretch.gained_rows[c], n);
        if (output_trace_b[c]) output_trace_b[c]->push_run(stretch.deemphasized_rows[c], n);
        if (output_trace_a[c]) output_trace_a[c]->push_upsampled_run(stretch.processed_rows[c], n);
    }
}
