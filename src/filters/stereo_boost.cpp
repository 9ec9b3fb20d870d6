/*
 * Runs the stereo boost on one chain block: the band processor rewrites the block in place with
 * its summed bands. When reverb protection is on, a band gain limiter then holds that result
 * against a copy of the input raised 1.4 dB. The stage builds and owns the limiter and the band
 * processor.
 */
#include "filters/stereo_boost.h"

#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "filters/band_gain_limiter.h"
#include "filters/stereo_boost_bands.h"

namespace {

// The reference of the reverb protection: the input, 1.4 dB up
// (20 log10 1.175), is as loud as any bin may get.
constexpr float reverb_headroom = 1.175f;

}  // namespace

StereoBoost::StereoBoost(const BusBuffer& bus, float* static_buffer) {
    attach_bus(bus);
    limiter = new BandGainLimiter(bus);
    limiter->limit_enabled = 1;
    bands = new StereoBoostBands(bus, static_buffer);
    load_defaults();
}

StereoBoost::~StereoBoost() {
    destroy_stage(bands);
    destroy_stage(limiter);
}

void StereoBoost::load_defaults() {
    bands->load_defaults();
    bands->boost_active = 1;
    reverb_protection = 0;
}

void StereoBoost::process(BlockContext* context, float* spectrum_scratch, float** block, int) {
    if (!context || !context->scratch || !block || !*block) return;
    ScratchPool& pool = *context->scratch;
    const int n = context->frames;
    if (context->order != bands->order) bands->set_order(context->order);
    limiter->sample_rate = context->rate;

    float* before = pool.claim("incoming_before");
    // Without a free pool buffer only the protection is skipped; the boost still runs.
    const bool protect = reverb_protection && before;
    if (protect)
        for (int i = 0; i < 2 * n; ++i) before[i] = (*block)[i] * reverb_headroom;

    // `spectrum_scratch` serves as the band stage's result buffer.
    bands->run_block(*context, spectrum_scratch, *block, *block, n, SpectralBandStage::copy_result);

    if (protect)
        limiter->process(spectrum_scratch, &pool, block, before, context->order, context->length, context->overlap);
    // The copy is released whenever it was claimed, also with protection off.
    if (before) pool.release(before);
}
