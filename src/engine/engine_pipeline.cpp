// The chain's second thread: where the thread plan gives it groups, the
// groups from its split on of block h run there while this thread takes hop
// h + 1's input and runs block h + 1's first groups. The two threads meet
// once a hop, when both are done: the output side of hop h + 1 (which needs
// block h) and a refresh run there, and block h + 1 passes over.
//
// Where the plan has the last groups come back, the second thread runs only
// the groups in between: at the meeting block h comes back and block h + 1
// goes over, and this thread runs block h's last groups and then the output
// side of hop h + 1 while the second thread runs block h + 1. The parts of a
// meter tick that read the second thread's stages wait for the next meeting.
//
// Each state is touched by one thread only between two meetings, and every
// step sees the values it sees when one call follows the other: the output
// is the same to the bit. Only the meter histories see some stages a hop
// early or late.
#include <algorithm>
#include <cstring>

#include "clipper/clip.h"
#include "clipper/declipper_lane_container.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/final_limiter.h"
#include "engine/chain_block.h"
#include "engine/chain_pipeline.h"
#include "engine/engine.h"
#include "engine/sample_segment.h"
#include "stage/block_context.h"
#include "stage/memory.h"
#include "stage/diff_monitor.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"

// Where the last groups come back to the caller's thread, they run on
// a pool, context, scratch and planar rows of their own, since the second
// thread's are busy with the next block by then.
struct Engine::TailSide {
    ScratchPool pool;
    BlockContext context;
    float* rows = aligned_array<float>(max_planar_rows * planar_row_stride);
    float* scratch = aligned_array<float>(max_planar_rows * planar_row_stride);
    DiffMonitor diff;
    ChainSide side{&context, scratch, rows, &diff};
    ~TailSide() {
        release_array(rows);
        release_array(scratch);
    }
};

void Engine::release_tail() {
    delete tail_block;
    tail_block = nullptr;
    delete tail;
    tail = nullptr;
}

void Engine::settle_pipeline() {
    if (!pipeline || !pipeline->in_flight()) return;
    pipeline->settle();
    // The second thread is idle now: the meter ticks that waited for it,
    // then the groups that come back run here on the block where it is.
    composite_encoder.catch_up_meter_ticks(*this);
    if (job_to < chain_groups) run_chain_groups(*back_block, job_to, chain_groups);
}

long Engine::pipeline_launches() const { return pipeline ? pipeline->launches() : 0; }

int Engine::apart_from() const {
    if (chain_split < 0) return thread_plan.apart_from;
    // The feed leads only as a group of its own (without a BS.412 limiter).
    const int most = bs412_on ? static_cast<int>(ChainGroup::feed) : static_cast<int>(ChainGroup::back);
    return std::min(chain_split + 1, most);
}

int Engine::back_from() const {
    if (chain_rejoin < 0) return chain_split < 0 ? thread_plan.back_from : chain_groups;
    return std::clamp<int>(chain_rejoin, apart_from() + 1, chain_groups);
}

// The steps the chain runs with the current flags and settings, as its
// gates have them (the costed steps only).
ThreadPlanInput Engine::thread_plan_input() const {
    ThreadPlanInput in;
    in.processors = processors;
    in.multicore = multicore_enabled != 0;
    in.frames = block_frames;
    in.channels = std::min(channel_count, max_planar_rows);
    in.bs412 = bs412_on != 0;
    in.fm_calls = fm_output || !audio_output;
    const bool short_filter = (highpass_on && !highpass_phase_linear) || (phase_rotator_on && block_order < large_block_order);
    in.set(ChainStep::declipper, DcEnable);
    in.set(ChainStep::highpass_time_domain, short_filter && highpass_on && !highpass_phase_linear);
    in.set(ChainStep::fm_hiss_reducer, FmHiEnab);
    in.set(ChainStep::noise_gate, NoisEnab);
    in.set(ChainStep::stereo_image, stereo_image_first_on);
    in.set(ChainStep::stereo_boost, stereo_boost_on);
    in.set(ChainStep::stereo_image_2, stereo_image_after_boost);
    in.set(ChainStep::natural_dynamics, NdEnable);
    in.set(ChainStep::agc, agc_on);
    in.set(ChainStep::phase_equalizer, phase_equalizer_on);
    in.set(ChainStep::agc_bass_band, AbEnab);
    in.set(ChainStep::post_agc_compressor, post_agc_compressor_on);
    in.set(ChainStep::classic_multiband, classic_multiband_on);
    in.set(ChainStep::fft_multiband, fft_multiband_on);
    in.set(ChainStep::bass_boost, BbEnable);
    in.set(ChainStep::singleband_compressor_2, singleband_2_on);
    in.set(ChainStep::bass_protection, bass_protection_on);
    in.set(ChainStep::bs412_limiter, bs412_on);
    in.set(ChainStep::clipper_prepare, clean_reference_active);
    in.set(ChainStep::emphasis_limiters, clipper_on);
    in.set(ChainStep::final_limiter, final_limiter->FiLiPrOn || final_limiter->FiLiEnab);
    in.set(ChainStep::mpx_power_control, bs412_on);
    in.set(ChainStep::clipper, clipper_on);
    in.set(ChainStep::output_limiter, hard_limit_on);
    return in;
}

void Engine::configure_pipeline() {
    thread_plan = plan_threads(thread_plan_input());
    const bool apart = apart_from() < chain_groups && multicore_enabled;
    if (apart && !pipeline) {
        pipeline = new ChainPipeline();
        back_block = new ChainBlock();
    }
    if (apart && !pipeline->started()) pipeline->start(this, &Engine::run_meeting, &Engine::run_back_half);
    if (apart && back_from() < chain_groups && !tail) {
        tail = new TailSide();
        tail_block = new ChainBlock();
    }
    // The same geometry and windows as the main context, in its own pool.
    if (tail) {
        tail->context = *block_context;
        tail->context.scratch = &tail->pool;
    }
}

// Whichever thread comes last to the meeting runs it, while the other
// waits: the refresh (the second thread's job has ended), the output side
// unless it waits for groups that come back, then the blocks pass: the one
// the second thread finished comes back (when its last groups do and the
// second thread takes another), the new one goes over.
void Engine::run_meeting(void* engine) {
    Engine& e = *static_cast<Engine*>(engine);
    MeetingAgenda& a = e.agenda;
    e.composite_encoder.catch_up_meter_ticks(e);
    if (a.band_gains) e.record_band_gains(*a.run, *e.segment);
    if (a.refresh) e.reconfigure(44100.0f, a.refresh_channel);
    if (!a.take_back) e.give_outputs(*a.run, *e.segment);
    if (a.take_back && a.block) e.hand_block_over(*e.back_block, *e.tail_block, e.tail->side);
    if (a.block) {
        e.hand_block_over(*a.block, *e.back_block, e.back_side);
        e.job_from = e.apart_from();
        e.job_to = e.back_from();
    }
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
    if (!b.incoming && !b.outgoing) return;
    e.run_chain_groups(b, e.job_from, e.job_to);
}
