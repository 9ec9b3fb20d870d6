#include "dynamics/highs_deesser.h"

#include "dynamics/rms_agc.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "filters/fft_block_filter.h"

HighsDeEsser::HighsDeEsser(const BusBuffer& bus, float* static_buffer) {
    attach_bus(bus);
    highs_split = new FftBlockFilter(bus, FftBlockFilter::no_stft, static_buffer, FftBlockFilter::without_stash);
    // The crossover: full below 4 kHz, a linear ramp up to 8 kHz.
    highs_split->ramp_start_frequency = 4000.0f;
    highs_split->lowpass_frequency = 8000.0f;
    deesser_engine = new RmsAgc(bus);
    deesser_limit = 131072.0f;
    drive_copy = 0.0f;
    // A fall speed of 0 keeps the followers (and the block gain) at 1: the
    // section ramps alone limit each section to the smaller allowed gain of
    // itself and the next.
    RmsAgc& e = *deesser_engine;
    e.up_speed = 0.99f;
    e.down_speed = 0.0f;
    e.peak_factor[0] = e.peak_factor[1] = 1.0f;
    e.gate_level = 0.0f;
    e.channel_separation = 1.0f;
    e.soft_target = 0;
    e.section_min_mode = 1;
}

HighsDeEsser::~HighsDeEsser() {
    destroy_stage(highs_split);
    destroy_stage(deesser_engine);
}

void HighsDeEsser::load_defaults() { deesser_limit = 131072.0f; }

void HighsDeEsser::process(BlockContext* context, float* work, float** block, int) {
    if (!context || !block || !*block || !context->scratch || context->frames <= 0) return;
    const int n = context->frames;
    ScratchPool& pool = *context->scratch;
    float* highs = *block;

    // 1. The crossover follows the block's rate and order.
    highs_split->sample_rate = context->rate;
    if (highs_split->order != context->order) highs_split->set_order(context->order);

    // 2. The part below the crossover moves to the result buffer; the block
    // keeps the highs.
    float* result = pool.claim("deesser_high");
    if (!result) return;
    highs_split->process(work, highs, result, nullptr, n,
                         FftBlockFilter::complement, FftBlockFilter::low_part, FftBlockFilter::keep);

    // 3. The highs limited, section by section.
    RmsAgc& e = *deesser_engine;
    e.target_level[0] = e.target_level[1] = truncate_level(deesser_limit / (1.0f + drive_copy));
    e.run_block(context, work, highs, highs, highs, n);

    // 4. The two parts joined again.
    for (int i = 0; i < 2 * n; ++i) result[i] += highs[i];
    pool.release(highs);
    *block = result;
}
