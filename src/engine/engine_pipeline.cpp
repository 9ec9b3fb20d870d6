// The pipelined run: the block chain's back half of block h runs on the
// pipeline's thread while this thread takes hop h + 1's input and runs block
// h + 1's front half; the groups of stages between them (the planar ones,
// those that feed the clipper) go with whichever side keeps the two even. Each state is touched by one side only between
// two hand-overs, and every step sees the values it sees when one call
// follows the other: the output is the same to the bit. Only the meter
// histories see the front half's stages and the input levels a hop ahead.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "clipper/clip.h"
#include "composite/output_synth.h"
#include "dynamics/classic_multiband.h"
#include "engine/chain_block.h"
#include "engine/chain_pipeline.h"
#include "engine/direct_stretch.h"
#include "engine/engine.h"
#include "filters/fft_block_filter.h"
#include "stage/channel_delay.h"
#include "stage/composite_record.h"
#include "stage/diff_monitor.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"
#include "stage/scratch_pool.h"

namespace {

// Blocks run whole after a settings change before the halves overlap: the
// first block takes the new settings in, the second starts from its state.
constexpr int blocks_before_overlap = 2;

using std::chrono::steady_clock;

double seconds_since(steady_clock::time_point t) {
    return std::chrono::duration<double>(steady_clock::now() - t).count();
}

// A refresh at call k is kept for later; a channel-0 refresh also renews the
// activity flags, so it decides the channel the later reconfiguration takes.
void note_refresh(const Engine::SampleRun& run, int k, bool& due, int& channel) {
    if (!run.refreshes(k)) return;
    due = true;
    channel = std::min(channel, (run.first_channel + k) & 1);
}

}  // namespace

void Engine::settle_pipeline() {
    if (pipeline) pipeline->settle();
}

long Engine::pipeline_launches() const { return pipeline ? pipeline->launches() : 0; }

void Engine::configure_pipeline() {
    // The block multiplex is generated at the block start for the back half.
    const bool block_multiplex = composite_clipping_on && composite_factor == block_composite_factor;
    pipeline_eligible =
        pipelining_allowed && multicore_enabled && channel_count == 2 && !block_multiplex ? 1 : 0;
    if (!pipeline_eligible || (pipeline && pipeline->started())) return;
    if (!pipeline) {
        pipeline = new ChainPipeline();
        back_block = new ChainBlock();
        pending_stretches = new DirectStretch[pending_stretch_capacity];
        pending_calls = new PendingCall[pending_call_capacity];
    }
    if (!pipeline->start(this, &Engine::run_back_half)) pipeline_eligible = 0;
}

Engine::PipelineMode Engine::pipeline_mode(const SampleRun& run) {
    if (!pipeline_eligible || !pipelining_allowed || chain_observer || blocks_since_change < blocks_before_overlap)
        return PipelineMode::none;
    if (sample_run_direct(run.first_channel)) return PipelineMode::direct;
    // The general entry, one call at a time, with the composite stage inline
    // and in step with the engine's channels.
    const bool queued = composite_on_worker && composite_queue;
    if (!settings_changed && channel_count == 2 && !queued && composite_encoder.composite_channel == run.first_channel)
        return PipelineMode::general;
    return PipelineMode::none;
}

// One stretch of a pipelined run: from where the last ended to the end of a
// hop, of the run or of the waiting room.
struct Engine::PipelineSegment {
    bool direct = true;      // stretches of the direct path, else single calls
    int first = 0;           // the run's index of its first call
    int end = 0;             // one past its last call
    int taken = 0;           // stretches or calls waiting for their output side
    bool hop_end = false;
    // A refresh changes nothing while the settings stand; it runs where the
    // back half is settled, before the output side that follows it.
    bool reconfigure_due = false;
    int reconfigure_channel = 1;
    double middle_seconds = 0.0;  // the groups between the halves on this thread
    double feed_seconds = 0.0;
};

void Engine::process_pipelined_run(const SampleRun& run, PipelineMode mode) {
    for (int k = 0; k < run.count;) {
        const auto began = steady_clock::now();
        PipelineSegment segment;
        segment.direct = mode == PipelineMode::direct;
        segment.first = k;
        take_segment_inputs(run, segment);
        k = segment.end;
        ChainBlock front;
        const bool front_ran = segment.hop_end && run_segment_front(run, segment, front);
        double busy = seconds_since(began);
        const bool job_done = pipeline->in_flight();
        settle_pipeline();
        const int waited_for = helper_trial.running;
        const auto settled = steady_clock::now();
        if (job_done) {
            pipeline_times.middle += job_times.middle;
            pipeline_times.feed += job_times.feed;
            pipeline_times.back += job_times.back;
        }
        if (segment.reconfigure_due) reconfigure(44100.0f, segment.reconfigure_channel);
        give_segment_outputs(run, segment);
        if (front_ran) {
            hand_back_half_over(front);
            helper_trial.running = front.frame_helpers;
            pipeline->launch();
            ++pipeline_times.blocks;
        }
        busy += seconds_since(settled);
        HelperTrial& trial = helper_trial;
        if (job_done && front_ran && trial.blocks_left < 0 && trial.hops[waited_for] < HelperTrial::max_hops)
            trial.seconds[waited_for][trial.hops[waited_for]++] = seconds_since(began);
        pipeline_times.front += busy - segment.middle_seconds - segment.feed_seconds;
        pipeline_times.middle += segment.middle_seconds;
        pipeline_times.feed += segment.feed_seconds;
    }
}

// The input sides of the segment's calls, with their dither draws but the
// hop's last, which follows the front half's draws.
void Engine::take_segment_inputs(const SampleRun& run, PipelineSegment& segment) {
    int k = segment.first;
    if (segment.direct) {
        while (k < run.count && segment.taken < pending_stretch_capacity) {
            DirectStretch& stretch = pending_stretches[segment.taken++];
            stretch.first = k;
            stretch.first_channel = (run.first_channel + k) & 1;
            note_refresh(run, k, segment.reconfigure_due, segment.reconfigure_channel);
            take_stretch_in(run, stretch);
            k += stretch.calls;
            segment.hop_end = stretch.hop_end;
            if (segment.hop_end) break;
            draw_last_dither(run, stretch);
        }
    } else {
        while (k < run.count && segment.taken < pending_call_capacity) {
            note_refresh(run, k, segment.reconfigure_due, segment.reconfigure_channel);
            segment.hop_end = take_call_in(run, k, pending_calls[segment.taken++]);
            ++k;
            if (segment.hop_end) break;
            draw_call_dither(run, k - 1);
        }
    }
    segment.end = k;
}

// At the end of a hop: the front half and the groups that lead, then the
// hop's last dither draw. False when the chain skips the block.
bool Engine::run_segment_front(const SampleRun& run, PipelineSegment& segment, ChainBlock& front) {
    place_chain_split();
    hop_counter = 0;
    front.back_apart = true;
    front.middle_apart = split < 1;
    front.feed_apart = split < 2;
    front.frame_helpers = next_frame_helpers();
    const bool ran = run_chain_front(front);
    if (ran && !front.middle_apart) {
        const auto began = steady_clock::now();
        run_chain_middle(front);
        segment.middle_seconds = seconds_since(began);
    }
    if (ran && !front.feed_apart) {
        const auto began = steady_clock::now();
        run_chain_feed(front);
        segment.feed_seconds = seconds_since(began);
    }
    if (segment.direct) draw_last_dither(run, pending_stretches[segment.taken - 1]);
    else draw_call_dither(run, segment.end - 1);
    return ran;
}

// Helpers or not for the next block: mostly the state chosen, and every so
// often a trial of both in turns (the same programme for both), after which
// the helpers stay on only if the hops came out shorter with them.
uint8_t Engine::next_frame_helpers() {
    // Blocks of a trial, and blocks between trials.
    constexpr int trial_blocks = 32;
    constexpr int blocks_between_trials = 480;
    constexpr double worthwhile = 0.98;
    HelperTrial& h = helper_trial;
    if (!(clipper_on && clipper->frame_helpers_available(channel_count))) return 1;
    if (h.blocks_left > 0) {
        --h.blocks_left;
        if (h.blocks_left == 0) {
            // A trial begins: both states in turns.
            h.blocks_left = -trial_blocks;
            h.hops[0] = h.hops[1] = 0;
        }
        return h.chosen;
    }
    if (++h.blocks_left < 0) return static_cast<uint8_t>(h.blocks_left & 1);
    // The trial is over: the medians decide, without helpers when in doubt.
    auto median = [&](int state) {
        const int n = h.hops[state];
        std::nth_element(h.seconds[state], h.seconds[state] + n / 2, h.seconds[state] + n);
        return h.seconds[state][n / 2];
    };
    const bool both = h.hops[0] > 2 && h.hops[1] > 2;
    h.chosen = both && median(1) < worthwhile * median(0) ? 1 : 0;
    h.blocks_left = blocks_between_trials;
    return h.chosen;
}

// The output sides, once the back half of the previous block has finished.
void Engine::give_segment_outputs(const SampleRun& run, const PipelineSegment& segment) {
    if (segment.direct) {
        for (int i = 0; i < segment.taken; ++i) give_stretch_out(run, pending_stretches[i]);
    } else {
        for (int i = 0; i < segment.taken; ++i) give_call_out(run, segment.first + i, pending_calls[i]);
    }
}

// Every few blocks the groups between the halves go where the two sides of a
// hop come out most even, when that gains enough to pay for the move (which
// settles the back half first: a group may not run on both threads at once).
void Engine::place_chain_split() {
    // The first split after a few blocks, later ones over more.
    constexpr int first_measured_blocks = 4;
    constexpr int measured_blocks = 16;
    constexpr double worthwhile = 0.97;
    auto move_to = [this](int wanted) {
        if (wanted == split) return;
        settle_pipeline();
        split = static_cast<uint8_t>(wanted);
    };
    if (chain_split >= 0) {
        move_to(std::min<int>(chain_split, split_limit()));
        return;
    }
    PipelineTimes& t = pipeline_times;
    if (t.blocks < (split_measured ? measured_blocks : first_measured_blocks)) return;
    split_measured = 1;
    // The longer side of a hop at each split.
    const double parts[] = {t.middle, t.feed};
    auto longer_side = [&](int s) {
        double front = t.front, back = t.back;
        for (int g = 0; g < 2; ++g) (g < s ? front : back) += parts[g];
        return std::max(front, back);
    };
    int best = split;
    for (int s = 0; s <= split_limit(); ++s)
        if (longer_side(s) < worthwhile * longer_side(best)) best = s;
    move_to(best);
    t = PipelineTimes{};
}

// The input side of one call of the general entry: its random offset, the
// input gain, the dry ring and the input ring. True at the end of a hop.
bool Engine::take_call_in(const SampleRun& run, int k, PendingCall& call) {
    const int channel = (run.first_channel + k) & 1;
    if (channel == 0) denormal_offset = denormal_noise();
    float x = run.samples[k] + denormal_offset;
    call.raw = x;
    x *= std::max(input_gain, 1.0f);
    call.gained = x;
    input_peak[channel] = std::max(input_peak[channel], std::fabs(delay_ring[delay_ring_pos]));
    delay_ring[delay_ring_pos] = x;
    if (++delay_ring_pos >= engine_delay) delay_ring_pos = 0;
    call.ring_position = delay_ring_pos;
    input_ring->write(x, channel);
    return ++hop_counter >= hop_length * channel_count;
}

// The output side of the call: the traces of its input, the synthesised
// samples and the composite stage, as the general entry has them.
void Engine::give_call_out(const SampleRun& run, int k, const PendingCall& call) {
    const int channel = (run.first_channel + k) & 1;
    if (input_trace_raw[channel]) input_trace_raw[channel]->push(call.raw);
    if (input_trace[channel]) input_trace[channel]->push(call.gained);
    float processed = output_synth->take_sample(channel == 0);
    float deemphasized = output_synth_2->take_sample(channel == 0);
    if (fake_stereo_on) {
        channel_delay->process(processed);
        processed = channel_delay->delay_output;
        channel_delay_2->process(deemphasized);
        deemphasized = channel_delay_2->delay_output;
    }
    CompositeRecord record;
    record.input = call.gained;
    record.processed = processed;
    record.deemphasized = deemphasized;
    record.ring_position = call.ring_position;
    record.first = 1;
    record.aux = 0.0f;
    const float out = composite_encoder.encode_sample(*this, record);
    // No NaN leaves the engine, whatever a setting held.
    run.samples[k] = out == out ? out : 0.0f;
}

void Engine::draw_call_dither(const SampleRun& run, int k) {
    if (run.dither && k >= run.dither_from) run.dither[k] = random.next();
}

// The back half takes the front's block into its own pool: the front empties
// its pool at the next block start.
void Engine::hand_back_half_over(ChainBlock& front) {
    ChainBlock& b = *back_block;
    b = front;
    b.side = &back_side;
    b.natural = nullptr;
    b.agc_out = nullptr;
    ScratchPool& pool = *back_scratch_pool;
    pool.empty();
    const size_t floats = 2 * static_cast<size_t>(front.frames);
    // The live blocks (the working block under either name, the clean
    // reference), each once.
    auto take = [&](float* from, const char* label) -> float* {
        if (!from) return nullptr;
        float* to = pool.claim(label);
        if (to) std::memcpy(to, from, sizeof(float) * floats);
        return to;
    };
    b.incoming = take(front.incoming, "incoming");
    b.outgoing = front.outgoing == front.incoming ? b.incoming : take(front.outgoing, "outgoing");
    b.clean = take(front.clean, "incoming_copy");
    DiffMonitor& monitor = *back_diff_monitor;
    monitor.pool = &pool;
    monitor.frames = b.frames;
    monitor.rows = b.rows;
    monitor.diff_snapshot = nullptr;
    monitor.band_snapshot = nullptr;
}

void Engine::run_back_half(void* engine) {
    Engine& e = *static_cast<Engine*>(engine);
    ChainBlock& b = *e.back_block;
    e.job_times = PipelineTimes{};
    if (!b.incoming && !b.outgoing) return;
    const auto began = steady_clock::now();
    if (b.middle_apart) e.run_chain_middle(b);
    const auto middle_done = steady_clock::now();
    if (b.feed_apart) e.run_chain_feed(b);
    const auto feed_done = steady_clock::now();
    e.run_chain_back(b);
    e.job_times.middle = std::chrono::duration<double>(middle_done - began).count();
    e.job_times.feed = std::chrono::duration<double>(feed_done - middle_done).count();
    e.job_times.back = seconds_since(feed_done);
}
