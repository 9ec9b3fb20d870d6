// The pipelined run: the block chain's back half of block h runs on the
// pipeline's thread while this thread takes hop h + 1's input and runs block
// h + 1's front half; the groups of stages between them (the planar ones,
// those that feed the clipper) go with whichever side keeps the two even, or
// onto a middle thread of their own, where they run for block h + 1 while
// the back half runs block h and this thread block h + 2 (the output side of
// each hop then follows the next hop's input side). Each state is touched by
// one thread only between two hand-overs, and every step sees the values it
// sees when one call follows the other: the output is the same to the bit.
// Only the meter histories see the front half's stages and the input levels
// a hop or two ahead.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>

#include "clipper/clip.h"
#include "composite/output_synth.h"
#include "dynamics/classic_multiband.h"
#include "engine/chain_block.h"
#include "engine/chain_pipeline.h"
#include "engine/direct_stretch.h"
#include "engine/engine.h"
#include "filters/fft_block_filter.h"
#include "platform/environment.h"
#include "stage/channel_delay.h"
#include "stage/composite_record.h"
#include "stage/diff_monitor.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"
#include "stage/memory.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"

namespace {

// Blocks run whole after a settings change before the halves overlap: the
// first block takes the new settings in, the second starts from its state.
constexpr int blocks_before_overlap = 2;

// The middle thread takes runs of at least this many hops: every run ends
// by waiting for its last back half, and the next starts with the back half
// of one block only.
constexpr int middle_thread_min_hops = 16;
// Processors it takes: this thread, the middle and back threads and the
// stages' lanes beside them.
constexpr int middle_thread_min_processors = 6;

using std::chrono::steady_clock;

double seconds_since(steady_clock::time_point t) {
    return std::chrono::duration<double>(steady_clock::now() - t).count();
}

// What `step` takes, into `seconds`.
template <class Step>
void timed(double& seconds, Step step) {
    const auto began = steady_clock::now();
    step();
    seconds = seconds_since(began);
}

// A refresh at call k is kept for later; a channel-0 refresh also renews the
// activity flags, so it decides the channel the later reconfiguration takes.
void note_refresh(const Engine::SampleRun& run, int k, bool& due, int& channel) {
    if (!run.refreshes(k)) return;
    due = true;
    channel = std::min(channel, (run.first_channel + k) & 1);
}

}  // namespace

void Engine::settle_back_job() {
    if (!pipeline || !pipeline->in_flight()) return;
    pipeline->settle();
    ++blocks_finished;
    pipeline_times.middle += job_times.middle;
    pipeline_times.feed += job_times.feed;
    pipeline_times.back += job_times.back;
}

void Engine::settle_middle_job() {
    if (!middle_pipeline || !middle_pipeline->in_flight()) return;
    middle_pipeline->settle();
    middle_block_waiting = true;
    pipeline_times.middle += middle_job_times.middle;
    pipeline_times.feed += middle_job_times.feed;
}

void Engine::settle_pipeline_jobs() {
    settle_middle_job();
    settle_back_job();
}

bool Engine::advance_pipeline() {
    if (pipeline && pipeline->in_flight()) {
        settle_back_job();
    } else if (middle_pipeline && middle_pipeline->in_flight()) {
        settle_middle_job();
    } else if (middle_block_waiting) {
        pass_middle_block_on();
    } else {
        return false;
    }
    return true;
}

void Engine::pass_middle_block_on() {
    if (!middle_block_waiting) return;
    settle_back_job();
    launch_back_half(*middle_block);
    middle_block_waiting = false;
}

void Engine::settle_pipeline() {
    // Every block whose front half has run comes out finished.
    while (advance_pipeline()) {
    }
}

bool Engine::middle_thread_available() const { return middle_pipeline && middle_pipeline->started(); }

long Engine::pipeline_launches() const { return pipeline ? pipeline->launches() : 0; }

void Engine::configure_pipeline() {
    // The block multiplex is generated at the block start for the back half.
    const bool block_multiplex = composite_clipping_on && composite_factor == block_composite_factor;
    pipeline_eligible =
        pipelining_allowed && multicore_enabled && channel_count == 2 && !block_multiplex ? 1 : 0;
    if (!pipeline_eligible) return;
    if (!pipeline) {
        pipeline = new ChainPipeline();
        back_block = new ChainBlock();
        for (int set = 0; set < 2; ++set) {
            pending_stretches[set] = new DirectStretch[pending_stretch_capacity];
            pending_calls[set] = new PendingCall[pending_call_capacity];
        }
    }
    if (!pipeline->started() && !pipeline->start(this, &Engine::run_back_half)) {
        pipeline_eligible = 0;
        return;
    }
    // The middle thread, where the processors allow it or a test asks for it.
    const bool wanted = chain_split == middle_thread_split || chain_split == rotating_splits ||
                        (chain_split < 0 && platform::os_processor_count() >= middle_thread_min_processors);
    if (!wanted || middle_pipeline) return;
    middle_scratch_pool = new ScratchPool();
    middle_block_context = new BlockContext(*block_context);
    middle_block_context->scratch = middle_scratch_pool;
    middle_block_rows = aligned_array<float>(max_planar_rows * planar_row_stride);
    middle_stage_scratch = aligned_array<float>(max_planar_rows * planar_row_stride);
    middle_diff_monitor = new DiffMonitor();
    middle_side = {middle_block_context, middle_stage_scratch, middle_block_rows, middle_diff_monitor};
    middle_block = new ChainBlock();
    middle_pipeline = new ChainPipeline();
    // Without the thread the groups stay with the halves.
    middle_pipeline->start(this, &Engine::run_middle_job);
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
    // pipeline's threads are settled, before the output sides that follow.
    bool reconfigure_due = false;
    int reconfigure_channel = 1;
    int set = 0;          // the pending stretches or calls it fills
    long needs = 0;       // blocks that must have finished before its output side
    double middle_seconds = 0.0;  // the groups between the halves on this thread
    double feed_seconds = 0.0;
};

void Engine::process_pipelined_run(const SampleRun& run, PipelineMode mode) {
    run_length_calls = run.count;
    // At most one segment waits for its output side: the hop before.
    PipelineSegment waiting;
    bool has_waiting = false;
    int set = 0;
    // The waiting segment's output side, once its block is done.
    auto give_waiting = [&] {
        if (!has_waiting) return;
        while (blocks_finished < waiting.needs) advance_pipeline();
        give_segment_outputs(run, waiting);
        has_waiting = false;
    };
    for (int k = 0; k < run.count;) {
        const auto began = steady_clock::now();
        PipelineSegment segment;
        segment.direct = mode == PipelineMode::direct;
        segment.first = k;
        segment.set = set;
        segment.needs = blocks_fronted;
        take_segment_inputs(run, segment);
        k = segment.end;
        ChainBlock front;
        const bool front_ran = segment.hop_end && run_segment_front(run, segment, front);
        double busy = seconds_since(began);
        const bool job_done = pipeline->in_flight();
        settle_pipeline_jobs();
        const int waited_for = helper_trial.running;
        const auto settled = steady_clock::now();
        if (segment.reconfigure_due) reconfigure(44100.0f, segment.reconfigure_channel);
        // The output sides in their order: this segment's too when its
        // block is done, else it waits (in the other set of pending calls).
        give_waiting();
        waiting = segment;
        has_waiting = true;
        if (blocks_finished >= segment.needs) give_waiting();
        else set ^= 1;
        // The middle thread's block goes on to the back half, then the new
        // block to the thread that takes it next.
        pass_middle_block_on();
        if (front_ran) {
            if (front.middle_thread) {
                hand_block_over(front, *middle_block, middle_side);
                middle_pipeline->launch();
            } else {
                // Only right after the middle thread gave up its groups is
                // the back half still busy, with the block before; the hop
                // that waits for that block takes its outputs before the
                // back half synthesises the next.
                if (pipeline->in_flight()) {
                    settle_back_job();
                    give_waiting();
                }
                launch_back_half(front);
            }
            ++blocks_fronted;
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
    // Every output of the run before it returns (the output side reads the
    // meters of stages on both threads); the middle thread's block goes on
    // to the back half, which may run on into the next run.
    settle_middle_job();
    give_waiting();
    pass_middle_block_on();
}

void Engine::launch_back_half(const ChainBlock& from) {
    hand_block_over(from, *back_block, back_side);
    helper_trial.running = from.frame_helpers;
    pipeline->launch();
}

// The input sides of the segment's calls, with their dither draws but the
// hop's last, which follows the front half's draws.
void Engine::take_segment_inputs(const SampleRun& run, PipelineSegment& segment) {
    int k = segment.first;
    if (segment.direct) {
        while (k < run.count && segment.taken < pending_stretch_capacity) {
            DirectStretch& stretch = pending_stretches[segment.set][segment.taken++];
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
            segment.hop_end = take_call_in(run, k, pending_calls[segment.set][segment.taken++]);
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
    front.middle_thread = split == middle_thread_split;
    front.middle_apart = front.middle_thread || split < 1;
    front.feed_apart = front.middle_thread || split < 2;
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
    if (segment.direct) draw_last_dither(run, pending_stretches[segment.set][segment.taken - 1]);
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
        for (int i = 0; i < segment.taken; ++i) give_stretch_out(run, pending_stretches[segment.set][i]);
    } else {
        for (int i = 0; i < segment.taken; ++i) give_call_out(run, segment.first + i, pending_calls[segment.set][i]);
    }
}

// Every few blocks the groups between the halves go where the longest part
// of a hop comes out shortest, when that gains enough to pay for the move
// (which settles the jobs in flight first: a group may not run on two
// threads at once).
void Engine::place_chain_split() {
    // The first split after a few blocks, later ones over more.
    constexpr int first_measured_blocks = 4;
    constexpr int measured_blocks = 16;
    constexpr double worthwhile = 0.97;
    auto move_to = [this](int wanted) {
        if (wanted == split) return;
        settle_pipeline_jobs();
        split = static_cast<uint8_t>(wanted);
    };
    auto allowed = [&](int wanted) {
        if (wanted == middle_thread_split) return middle_thread_available() ? wanted : split_limit();
        return std::min(wanted, split_limit());
    };
    if (chain_split == rotating_splits) {
        // Every block at the next placement of a round that moves into and
        // out of the middle thread from every split.
        constexpr uint8_t round[] = {middle_thread_split, 0, middle_thread_split, 1, middle_thread_split, 2};
        move_to(allowed(round[blocks_fronted % std::size(round)]));
        return;
    }
    if (chain_split >= 0) {
        move_to(allowed(chain_split));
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
    // The best split of two sides (moving only for a clear gain).
    const int current = split == middle_thread_split ? split_limit() : split;
    int best = current;
    for (int s = 0; s <= split_limit(); ++s)
        if (longer_side(s) < worthwhile * longer_side(best)) best = s;
    // With the middle thread the groups run beside both halves; each run
    // ends by waiting for its last back half and starts the next with the
    // back half alone, about two hops per run. It takes a thread and the
    // memory of a third side, so it serves only where it gains clearly, and
    // keeps serving while it still gains a little.
    constexpr double still_worthwhile = 0.99;
    const double run_hops = run_length_calls / static_cast<double>(std::max(hop_length * channel_count, 1));
    if (middle_thread_available() && run_hops >= middle_thread_min_hops) {
        const double middle = std::max({t.front, t.middle + t.feed, t.back}) * (1.0 + 2.0 / run_hops);
        const double needed = split == middle_thread_split ? still_worthwhile : worthwhile;
        if (middle < needed * longer_side(best)) best = middle_thread_split;
    }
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

void Engine::hand_block_over(const ChainBlock& from, ChainBlock& to, const ChainSide& side) {
    to = from;
    to.side = &side;
    to.natural = nullptr;
    to.agc_out = nullptr;
    ScratchPool& pool = *side.context->scratch;
    pool.empty();
    const size_t floats = 2 * static_cast<size_t>(from.frames);
    // The live blocks (the working block under either name, the clean
    // reference), each once.
    auto take = [&](const float* buffer, const char* label) -> float* {
        if (!buffer) return nullptr;
        float* copy = pool.claim(label);
        if (copy) std::memcpy(copy, buffer, sizeof(float) * floats);
        return copy;
    };
    to.incoming = take(from.incoming, "incoming");
    to.outgoing = from.outgoing == from.incoming ? to.incoming : take(from.outgoing, "outgoing");
    to.clean = take(from.clean, "incoming_copy");
    DiffMonitor& monitor = *side.diff;
    monitor.pool = &pool;
    monitor.frames = to.frames;
    monitor.rows = to.rows;
    monitor.diff_snapshot = nullptr;
    monitor.band_snapshot = nullptr;
}

void Engine::run_back_half(void* engine) {
    Engine& e = *static_cast<Engine*>(engine);
    ChainBlock& b = *e.back_block;
    PipelineTimes& t = e.job_times;
    t = PipelineTimes{};
    if (!b.incoming && !b.outgoing) return;
    // The groups between the halves that no other thread took.
    const bool groups_here = !b.middle_thread;
    timed(t.middle, [&] { if (b.middle_apart && groups_here) e.run_chain_middle(b); });
    timed(t.feed, [&] { if (b.feed_apart && groups_here) e.run_chain_feed(b); });
    timed(t.back, [&] { e.run_chain_back(b); });
}

void Engine::run_middle_job(void* engine) {
    Engine& e = *static_cast<Engine*>(engine);
    ChainBlock& b = *e.middle_block;
    PipelineTimes& t = e.middle_job_times;
    t = PipelineTimes{};
    if (!b.incoming && !b.outgoing) return;
    timed(t.middle, [&] { e.run_chain_middle(b); });
    timed(t.feed, [&] { e.run_chain_feed(b); });
}
