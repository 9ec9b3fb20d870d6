#include "filters/phase_rotator_fir.h"

#include <cstring>

#include "filters/phase_rotator_convolver.h"
#include "filters/rotator_fir_core.h"
#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

PhaseRotatorFir::PhaseRotatorFir() {
    core = new RotatorFirCore();
    input_offset = 0;
    load_defaults();
}

PhaseRotatorFir::~PhaseRotatorFir() {
    delete core;
    core = nullptr;
}

void PhaseRotatorFir::load_defaults() {
    MbIAhead = 20;
    MbIBack = 112;
    stored_start = stored_speed = stored_smooth = stored_rotations = 0.0f;
    stored_delay = -1;
    stored_ahead = -1;
    stored_back = -1;
}

bool PhaseRotatorFir::taps_current(const PhaseRotatorConvolver& model) const {
    return model.PrFrq == stored_start && model.PrSpd == stored_speed && model.PrSmoot == stored_smooth &&
           model.rotation_bins == stored_delay && model.PrRot == stored_rotations && MbIAhead == stored_ahead &&
           MbIBack == stored_back;
}

void PhaseRotatorFir::build_taps(BlockContext* context, float* work, PhaseRotatorConvolver* model) {
    stored_start = model->PrFrq;
    stored_speed = model->PrSpd;
    stored_smooth = model->PrSmoot;
    stored_delay = model->rotation_bins;
    stored_rotations = model->PrRot;
    stored_ahead = MbIAhead;
    stored_back = MbIBack;
    // The taps index the impulse at centre + B - j for j = 0 .. A + B: both
    // ends stay inside its 4096 frames.
    const int ahead = lookahead_in_use(MbIAhead);
    const int back = lookback_in_use(MbIBack);
    core->lookahead = ahead;
    core->lookback = back;

    float* impulse = context->scratch ? context->scratch->claim("impulse_response_stereo") : nullptr;
    if (!impulse) return;
    std::memset(impulse, 0, sizeof(float) * 2 * impulse_frames);
    impulse[2 * impulse_centre] = 1.0f;  // left channel of the centre frame
    const int chain_order = context->order >= 1 && context->order <= PhaseRotatorConvolver::max_order
                                ? context->order
                                : model->order;
    model->set_order(impulse_order);
    model->design_phase();
    model->process(work, impulse);
    model->set_order(chain_order);
    model->design_phase();
    for (int j = 0; j <= ahead + back; ++j) core->taps[j] = impulse[2 * (impulse_centre + back - j)];
    context->scratch->release(impulse);
}

void PhaseRotatorFir::process(BlockContext* context, float* work, float* block, PhaseRotatorConvolver* model) {
    if (!context || !block || !model || !context->windows) return;
    if (!taps_current(*model)) build_taps(context, work, model);
    filter_block(*context, block);
}

// The block overlaps the previous one by its first L frames and carries the
// analysis window. The overlap is rebuilt as one continuous signal from the
// two blocks' windowed copies, the tail is unwindowed before the FIR and
// every filtered sample outside the middle windowed again. The FIR state
// before the tail is kept: the next block starts again at this tail. The
// outputs do not feed back, so each channel's inputs are formed first and
// filtered together.
void PhaseRotatorFir::filter_block(const BlockContext& context, float* block) {
    const int total = 2 * context.frames;
    const int head = 2 * context.length;
    const int tail_start = total - 2 * context.overlap;
    const bool fits = total <= RotatorFirCore::input_copy_floats && head >= 0 && head <= tail_start &&
                      tail_start >= 0 && tail_start <= total;
    assert_log(fits, "PhaseRotatorFir: block geometry");
    if (!fits) return;
    if (!core->block_form_fits()) return filter_block_serially(context, block);
    const WindowMasks& w = *context.windows;
    const float* overlap_weights = w.hp_carry_window;  // w / a
    const float* analysis = w.analysis_window;         // a
    const float* inverse = w.hp_pre_window;            // 1 / a
    float* copy = core->input_copy;
    const float* sums = core->sums;
    const int frames = context.frames;
    // The joined overlap reads the copy's tail at the same channel, which
    // only that channel's tail overwrites.
    for (int ch = 0; ch < 2; ++ch) {
        float* in = core->block_inputs();
        for (int k = ch; k < head; k += 2) {
            const float x = block[k];
            in[k / 2] = copy[tail_start + k] * overlap_weights[tail_start + k] + x * overlap_weights[k];
            copy[k] = x;
        }
        for (int k = head + ch; k < tail_start; k += 2) {
            copy[k] = block[k];
            in[k / 2] = block[k];
        }
        for (int k = tail_start + ch; k < total; k += 2) {
            copy[k] = block[k];
            in[k / 2] = block[k] * inverse[k];
        }
        core->filter_inputs(ch, frames);
        for (int k = ch; k < head; k += 2) block[k] = sums[k / 2] * analysis[k];
        for (int k = head + ch; k < tail_start; k += 2) block[k] = sums[k / 2];
        for (int k = tail_start + ch; k < total; k += 2) block[k] = sums[k / 2] * analysis[k];
        core->keep_inputs(ch, tail_start / 2);
    }
    core->advance(tail_start / 2);
}

// The same one interleaved sample at a time, for states the block form
// does not take.
void PhaseRotatorFir::filter_block_serially(const BlockContext& context, float* block) {
    const int total = 2 * context.frames;
    const int head = 2 * context.length;
    const int tail_start = total - 2 * context.overlap;
    const WindowMasks& w = *context.windows;
    const float* overlap_weights = w.hp_carry_window;  // w / a
    const float* analysis = w.analysis_window;         // a
    const float* inverse = w.hp_pre_window;            // 1 / a
    float* copy = core->input_copy;
    for (int k = 0; k < head; ++k) {
        const float x = block[k];
        const float joined = copy[tail_start + k] * overlap_weights[tail_start + k] + x * overlap_weights[k];
        copy[k] = x;
        block[k] = core->filtered(joined) * analysis[k];
    }
    for (int k = head; k < tail_start; ++k) {
        copy[k] = block[k];
        block[k] = core->filtered(block[k]);
    }
    core->save_state();
    for (int k = tail_start; k < total; ++k) {
        copy[k] = block[k];
        block[k] = core->filtered(block[k] * inverse[k]) * analysis[k];
    }
    core->restore_state();
}
