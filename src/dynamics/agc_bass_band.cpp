#include "dynamics/agc_bass_band.h"

#include "dynamics/rms_agc.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "filters/fft_block_filter.h"

AgcBassBand::AgcBassBand(const BusBuffer& bus, float* static_buffer) {
    attach_bus(bus);
    low_split = new FftBlockFilter(bus, FftBlockFilter::no_stft, static_buffer, FftBlockFilter::without_stash);
    // The crossover: full below 150 Hz, a linear ramp up to 250 Hz.
    low_split->ramp_start_frequency = 150.0f;
    low_split->lowpass_frequency = 250.0f;
    bass_engine = new RmsAgc(bus);
    load_defaults();
}

AgcBassBand::~AgcBassBand() {
    destroy_stage(low_split);
    destroy_stage(bass_engine);
}

void AgcBassBand::load_defaults() {
    bass_target = 1.2f;
    bass_up_speed = 5.0304e-5f;
    bass_down_speed = 0.00214576f;
    bass_peak_factor = 1.0f;
}

void AgcBassBand::process(BlockContext* context, float* work, float* block, int) {
    if (!context || !block || !context->scratch || context->frames <= 0) return;
    const int n = context->frames;

    // 1. The crossover follows the block's rate and order.
    low_split->sample_rate = context->rate;
    if (low_split->order != context->order) low_split->set_order(context->order);

    // 2. The bass moves to its own buffer; the block keeps the rest.
    float* lows = context->scratch->claim("j_agc_low");
    if (!lows) return;
    low_split->process(work, block, lows, nullptr, n,
                       FftBlockFilter::complement, FftBlockFilter::low_part, FftBlockFilter::keep);

    // 3. The bass levelled against its own target.
    RmsAgc& e = *bass_engine;
    e.up_speed = bass_up_speed;
    e.down_speed = bass_down_speed;
    e.target_level[0] = e.target_level[1] = truncate_level(agc_target_copy * bass_target);
    e.peak_factor[0] = e.peak_factor[1] = bass_peak_factor;
    e.channel_separation = separation_copy;
    e.run_block(context, work, lows, lows, lows, n);

    // 4. The bass added back.
    for (int i = 0; i < 2 * n; ++i) block[i] += lows[i];
    context->scratch->release(lows);
}
