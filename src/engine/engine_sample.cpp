// The per-sample entry: one input sample in, one output sample out, and the
// block chain at the end of every hop. Single calls and runs of calls take
// the same path: a run goes in segments, each the calls up to the end of a
// hop, and every step of a segment runs over all its calls before the next.
#include <algorithm>
#include <cmath>

#include "composite/output_synth.h"
#include "dynamics/classic_multiband.h"
#include "engine/chain_block.h"
#include "engine/chain_pipeline.h"
#include "engine/engine.h"
#include "engine/sample_segment.h"
#include "stage/channel_delay.h"
#include "stage/composite_record.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"

namespace {

// After a settings change the first blocks run whole: the first takes the
// new settings in, the second starts from its state, and only then may the
// groups of two blocks run side by side.
constexpr int blocks_before_overlap = 2;

}  // namespace

void Engine::process_sample(float* sample, float, bool refresh, int channel) {
    SampleRun run;
    run.samples = sample;
    run.count = 1;
    run.first_channel = channel & 1;
    run.refresh = refresh;
    // A caller between single calls may read the engine (the web
    // interface): nothing stays running.
    process_run(run, false);
}

int Engine::process_samples(const SampleRun& run) { return process_run(run, pipelining_allowed != 0); }

bool Engine::overlap_ready() const {
    // The block multiplex is generated at the block start for the back half;
    // queued records wait for the composite worker.
    const bool block_multiplex = composite_clipping_on && composite_factor == block_composite_factor;
    const bool queued = composite_on_worker && composite_queue;
    return pipeline && pipeline->started() && apart_from() < chain_groups && !chain_observer &&
           blocks_since_change >= blocks_before_overlap && channel_count == 2 && !block_multiplex && !queued;
}

int Engine::calls_to_block() const { return std::max(hop_length * channel_count - hop_counter, 1); }

int Engine::process_run(const SampleRun& run, bool overlap_allowed) {
    Segment& s = *segment;
    int reading = 0;
    for (int k = 0; k < run.count;) {
        s.first = k;
        s.first_channel = (run.first_channel + k) & 1;
        // A settings change is taken in at its call, with the chain idle (a
        // refresh of the call then asks for nothing more).
        const bool changed = settings_changed;
        if (changed) {
            settle_pipeline();
            reconfigure(44100.0f, s.first_channel);
        }
        const int to_block = calls_to_block();
        s.calls = std::min({run.count - k, to_block, Segment::max_calls});
        s.hop_end = s.calls == to_block;
        s.reading_from = reading;
        while (reading < run.reading_count && run.reading_calls[reading] < k + s.calls) ++reading;
        s.reading_to = reading;
        // A reading at the call that ends the hop shows the block that call
        // runs, which then runs whole.
        const bool reading_at_block =
            s.hop_end && reading > s.reading_from && run.reading_calls[reading - 1] == k + s.calls - 1;
        const bool overlap = overlap_allowed && overlap_ready() && !reading_at_block;
        // The calls short of the next block wait for the next run: their
        // outputs would wait for the block on the second thread.
        if (overlap && !s.hop_end && !run.whole) return k;
        if (!overlap) settle_pipeline();
        take_inputs(run, s, changed);
        k += s.calls;
        const int last = s.first + s.calls - 1;
        if (s.hop_end) {
            hop_counter = 0;
            if (composite_on_worker && composite_queue) wake_composite_worker();
        }
        if (overlap) {
            // This thread runs the block's first groups while the block
            // before finishes on the second thread; at their meeting the
            // output side follows and this block passes over.
            ChainBlock block;
            const bool block_ran = s.hop_end && run_chain_front(block);
            if (block_ran) run_chain_groups(block, 1, apart_from());
            if (s.hop_end) draw_dither(run, last);
            // The block on the second thread may have groups that come
            // back here: the output side then waits for them.
            const bool take_back = pipeline->in_flight() && job_to < chain_groups;
            const int back_from_then = job_to;
            agenda = {&run, s.reading_to > s.reading_from && middle_in_flight(), s.refresh_due, s.refresh_channel,
                      block_ran ? &block : nullptr, take_back};
            s.traces_later = true;
            pipeline->meet(block_ran);
            if (take_back) {
                // Passed to tail_block at the meeting when the second thread
                // took a new block, else still where it left it.
                run_chain_groups(block_ran ? *tail_block : *back_block, back_from_then, chain_groups);
                // The meter ticks' parts that read the stages the second
                // thread now runs wait for it.
                if (pipeline->in_flight()) meter_groups_busy = chain_group_bits(job_from, job_to);
                give_outputs(run, s);
                meter_groups_busy = 0;
            }
            if (s.traces_left) push_traces(s, 0, s.calls);
            continue;
        }
        s.traces_later = false;
        if (s.refresh_due) reconfigure(44100.0f, s.refresh_channel);
        give_outputs(run, s);
        if (!s.hop_end) continue;
        run_block_chain();
        if (reading_at_block) read_band_gains(run.readings[reading - 1]);
        draw_dither(run, last);
    }
    return run.count;
}

void Engine::draw_dither(const SampleRun& run, int k) {
    if (run.dither && k >= run.dither_from) run.dither[k] = random.next();
}

// The input side: the calls' random draws in their order (a channel-0 call's
// offset, then the call's dither; the dither of a hop's last call follows the
// block chain's draws), the input with its offset, the input gain, the dry
// ring with the input meter, the input ring. Nothing here reads what the
// chain or the output side writes.
void Engine::take_inputs(const SampleRun& run, Segment& s, bool reconfigured) {
    const float gain = std::max(input_gain, 1.0f);
    s.refresh_due = false;
    s.refresh_channel = 1;
    s.traces_left = false;
    float offset = denormal_offset;
    for (int j = 0; j < s.calls; ++j) {
        const int k = s.first + j;
        const int c = s.channel(j);
        if (run.refreshes(k) && !(j == 0 && reconfigured)) {
            s.refresh_due = true;
            s.refresh_channel = std::min(s.refresh_channel, c);
        }
        // The right sample of a pair reuses the left one's offset.
        if (c == 0) offset = denormal_noise();
        const float x = run.samples[k] + offset;
        s.raw_rows[c][j >> 1] = x;
        s.gained[j] = x * gain;
        s.gained_rows[c][j >> 1] = s.gained[j];
        ++hop_counter;
        // The draw of the hop's last call follows the block chain's.
        if (!(s.hop_end && j + 1 == s.calls)) draw_dither(run, k);
    }
    denormal_offset = offset;
    pass_delay_ring(run, s);
    input_ring->write_stereo_run(s.gained, s.calls, s.first_channel);
    // Unless the second thread may be in the classic multiband, the block
    // before left the band gains as they stand.
    if (!middle_in_flight()) record_band_gains(run, s);
}

// The dry ring: each call reads the entry written engine_delay calls before
// (the input meter, in step with the output) and writes its own.
void Engine::pass_delay_ring(const SampleRun& run, Segment& s) {
    int pos = delay_ring_pos;
    float peak[2] = {input_peak[0], input_peak[1]};
    int reading = s.reading_from;
    for (int j = 0; j < s.calls; ++j) {
        const int c = s.channel(j);
        peak[c] = std::max(peak[c], std::fabs(delay_ring[pos]));
        delay_ring[pos] = s.gained[j];
        if (++pos >= engine_delay) pos = 0;
        s.ring_position[j] = pos;
        if (reading < s.reading_to && run.reading_calls[reading] == s.first + j) {
            LevelReading& r = run.readings[reading++];
            r.input_peak[0] = peak[0];
            r.input_peak[1] = peak[1];
            peak[0] = peak[1] = 0.0f;
        }
    }
    input_peak[0] = peak[0];
    input_peak[1] = peak[1];
    delay_ring_pos = pos;
}

bool Engine::middle_in_flight() const {
    constexpr int middle = static_cast<int>(ChainGroup::middle);
    return pipeline && pipeline->in_flight() && job_from <= middle && middle < job_to;
}

void Engine::read_band_gains(LevelReading& r) const {
    static_assert(LevelReading::bands == ClassicMultiband::bands);
    if (!classic_multiband) return;
    for (int b = 0; b < LevelReading::bands; ++b) {
        r.band_gain[b][0] = classic_multiband->band_gain[b][0];
        r.band_gain[b][1] = classic_multiband->band_gain[b][1];
    }
}

void Engine::record_band_gains(const SampleRun& run, const Segment& s) {
    for (int r = s.reading_from; r < s.reading_to; ++r) read_band_gains(run.readings[r]);
}

void Engine::record_output_peaks(const SampleRun& run, int reading) {
    LevelReading& r = run.readings[reading];
    for (int c = 0; c < 2; ++c) {
        r.output_peak[c] = output_peak[c];
        output_peak[c] = 0.0f;
    }
}

LevelReading Engine::take_level_reading() {
    settle_pipeline();
    LevelReading r;
    read_band_gains(r);
    for (int c = 0; c < 2; ++c) {
        r.input_peak[c] = input_peak[c];
        r.output_peak[c] = output_peak[c];
        input_peak[c] = 0.0f;
        output_peak[c] = 0.0f;
    }
    return r;
}

// The output side: the synthesised samples (through the fake stereo delay
// when it is on), then the composite stage, which writes the outputs.
void Engine::give_outputs(const SampleRun& run, Segment& s) {
    output_synth->take_samples(s.processed, s.calls, s.first_channel);
    output_synth_2->take_samples(s.deemphasized, s.calls, s.first_channel);
    if (fake_stereo_on && channel_count == 2) {
        for (int j = 0; j < s.calls; ++j) {
            channel_delay->process(s.processed[j]);
            s.processed[j] = channel_delay->delay_output;
            channel_delay_2->process(s.deemphasized[j]);
            s.deemphasized[j] = channel_delay_2->delay_output;
        }
    }
    if (!audio_output_path(s.first_channel)) {
        encode_calls(run, s);
        return;
    }
    // The audio path in stretches that end at the meter ticks and the
    // level readings.
    int from = 0;
    int reading = s.reading_from;
    for (int j = 0; j < s.calls; ++j) {
        const bool tick = composite_encoder.meter_tick_due(composite_factor, s.channel(j));
        const bool read = reading < s.reading_to && run.reading_calls[reading] == s.first + j;
        if (!tick && !read && j + 1 < s.calls) continue;
        encode_audio(run, s, from, j + 1);
        if (read) record_output_peaks(run, reading++);
        if (tick) composite_encoder.record_meter_tick(*this);
        from = j + 1;
    }
    composite_encoder.composite_channel = s.channel(s.calls);
}

// With FM off, stereo and the composite stage inline and in step with the
// engine's channels, the composite stage's work is the audio output, which
// encode_audio writes out over many calls at once.
bool Engine::audio_output_path(int first_channel) const {
    const bool queued = composite_on_worker && composite_queue;
    return channel_count == 2 && !queued && !fm_output && audio_output &&
           composite_encoder.composite_channel == first_channel;
}

// The composite stage's audio path for calls [from, to): the post amplifier
// (unless the block composite mode applied it), the level line's output
// peaks, the multiplex power of the stereo output, the output sample; then
// the traces.
void Engine::encode_audio(const SampleRun& run, Segment& s, int from, int to) {
    const bool block_mode = block_composite_ran || (composite_clipping_on && composite_factor == block_composite_factor);
    const float post_gain = MainPosA;
    const bool deemphasized_out = deemphasized_output != 0;
    // With FM off the multiplex power is measured on the stereo output.
    fm_preemphasis_only = B412On;
    const bool stereo_power = fm_preemphasis_only && B412On && bs412_limiter;
    float peak[2] = {output_peak[0], output_peak[1]};
    float* out = run.samples + s.first;
    for (int j = from; j < to; ++j) {
        const int c = s.channel(j);
        const float p = block_mode ? s.processed[j] : s.processed[j] * post_gain;
        const float d = s.deemphasized[j] * post_gain;
        s.processed_rows[c][j >> 1] = p;
        s.deemphasized_rows[c][j >> 1] = d;
        const float x = deemphasized_out ? d : p;
        peak[c] = std::max(peak[c], std::fabs(x));
        if (stereo_power) composite_encoder.measure_stereo_power(*this, p, c);
        // No NaN leaves the engine, whatever a setting held.
        out[j] = x == x ? x : 0.0f;
    }
    output_peak[0] = peak[0];
    output_peak[1] = peak[1];
    if (s.traces_later) s.traces_left = true;
    else push_traces(s, from, to);
}

// Each trace ring receives its channel's values of calls [from, to) in order.
void Engine::push_traces(const Segment& s, int from, int to) {
    for (int c = 0; c < 2; ++c) {
        const int n = s.count(c, from, to);
        if (n == 0) continue;
        const int i = s.row_index(c, from);
        if (input_trace_raw[c]) input_trace_raw[c]->push_run(s.raw_rows[c] + i, n);
        if (input_trace[c]) input_trace[c]->push_run(s.gained_rows[c] + i, n);
        if (output_trace_b[c]) output_trace_b[c]->push_run(s.deemphasized_rows[c] + i, n);
        if (output_trace_a[c]) output_trace_a[c]->push_upsampled_run(s.processed_rows[c] + i, n);
    }
}

// The composite stage call by call: FM, a separate multiplex output, the
// composite worker, a channel count other than two.
void Engine::encode_calls(const SampleRun& run, Segment& s) {
    int reading = s.reading_from;
    for (int j = 0; j < s.calls; ++j) {
        const int c = s.channel(j);
        if (input_trace_raw[c]) input_trace_raw[c]->push(s.raw_rows[c][j >> 1]);
        if (input_trace[c]) input_trace[c]->push(s.gained[j]);
        CompositeRecord record;
        record.input = s.gained[j];
        record.processed = s.processed[j];
        record.deemphasized = s.deemphasized[j];
        record.ring_position = s.ring_position[j];
        record.first = 1;
        record.aux = 0.0f;
        float* sample = &run.samples[s.first + j];
        // The worker path needs queue storage, which this program never
        // allocates; without room the composite stage runs inline, so no
        // sample waits for a result that is written after its caller has
        // moved on. The queue's count is read only when there is a queue:
        // the inline path, the usual one, pays for no atomic access.
        int queued = 0;
        if (composite_on_worker && composite_queue &&
            (queued = composite_queue_count.load()) < composite_queue_capacity) {
            *sample = 0.0f;
            record.result = sample;
            composite_queue[queued] = record;
            composite_queue_count.store(queued + 1, std::memory_order_release);
            if (c == 0 && ++composite_wake_count > 31) {
                composite_wake_count = 0;
                wake_composite_worker();
            }
        } else {
            const float out = composite_encoder.encode_sample(*this, record);
            // No NaN leaves the engine, whatever a setting held.
            *sample = out == out ? out : 0.0f;
        }
        if (reading < s.reading_to && run.reading_calls[reading] == s.first + j) record_output_peaks(run, reading++);
    }
}
