#include "dynamics/final_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "composite/peak_lookahead.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_crossover_stage.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace {

// The look-ahead of the pre-limiter: blocks of 512 pairs, four to the delay
// of 2048 interleaved samples (two blocks of attack, two of release).
constexpr int lookahead_length = 2048;
constexpr int lookahead_pairs = 512;
// The least ceiling ratio the pre-limiter limits at: 2^-64 (5.4e-20). Its
// ceiling, 32767 x r, is under 2e-15 of an output step, and the block
// divided by r stays finite for samples up to 1.8e19, far beyond any the
// chain hands this stage. Below it nothing passes, as at 0: a subnormal
// ratio made the divided block infinite, and its product with the
// look-ahead's gain of 0 a NaN.
constexpr float least_ceiling_ratio = 0x1p-64f;

// Clip levels on the 16-bit scale, before the window.
constexpr float bass_clip = 24000.0f;       // the bass band
constexpr float whole_clip = 29000.0f;      // the block with its clipped bass
constexpr float low_clip = 32000.0f;        // the low part of the total and the mid band
constexpr float sum_clip = 34000.0f;        // low part plus each half of the mid band
constexpr float full_scale = 32767.0f;
constexpr float fold_level = 65535.0f;      // 2 x 32767 + 1: mirrors x about full scale
// The very high band's level falls with the sample's own level: 28000 up to
// |x| = 14000, then linearly down to 22000 at |x| = 20000.
constexpr float highs_knee = 42000.0f;
constexpr float highs_floor = 22000.0f;
constexpr float highs_ceiling = 28000.0f;

float clip(float v, float limit) { return std::min(std::max(v, -limit), limit); }

// The index of j in a circular block of n floats (j may be negative).
int wrap(int j, int n) {
    const int m = j % n;
    return m < 0 ? m + n : m;
}

void set_edges(FftBlockFilter* f, float rate, float ramp_start, float lowpass) {
    f->sample_rate = rate;
    f->ramp_start_frequency = ramp_start;
    f->lowpass_frequency = lowpass;
}

}  // namespace

FinalLimiter::FinalLimiter(const BusBuffer& bus, float* static_buffer) {
    attach_bus(bus);
    for (FftCrossoverStage** guard : {&edge_stage_a, &edge_stage_b, &edge_stage_c}) {
        *guard = new FftCrossoverStage(bus, 11);
        // Only the limit to the unclipped block's bins; nothing is restored.
        (*guard)->limiting_step = 1;
        (*guard)->level = 0.0f;
    }
    for (FftBlockFilter** filter : {&bass_split_filter, &low_split_filter, &mid_split_filter, &normal_split_filter,
                                    &high_split_filter, &final_lowpass_filter})
        *filter = new FftBlockFilter(bus, 0, static_buffer, 0);
    for (FftBlockFilter* filter : {bass_split_filter, mid_split_filter}) {
        filter->hop_shift = 0;
        filter->layout_frames(0, 0);
        filter->ramp_steep = 0;
    }
    for (FftBlockFilter* filter : {low_split_filter, high_split_filter, final_lowpass_filter}) {
        filter->hop_shift = 1;
        filter->layout_frames(1, 0);
        filter->ramp_steep = 0;
    }
    lookahead = new PeakLookahead();
    lookahead->block_length = lookahead_length;
    lookahead->block_pairs = lookahead_pairs;
    load_defaults();
}

FinalLimiter::~FinalLimiter() {
    delete lookahead;
    lookahead = nullptr;
    destroy_stage(edge_stage_a);
    destroy_stage(edge_stage_b);
    destroy_stage(edge_stage_c);
    destroy_stage(bass_split_filter);
    destroy_stage(low_split_filter);
    destroy_stage(mid_split_filter);
    destroy_stage(normal_split_filter);
    destroy_stage(high_split_filter);
    destroy_stage(final_lowpass_filter);
}

void FinalLimiter::load_defaults() {
    FiLiAmp = 1.0f;
    FiLiPrAm = 1.75f;
    FiLiLoCp = 0;
    FiLiDiff = 0;
    FiLiEnab = 0;
    FiLiPrOn = 0;
    difference_gain = 1.0f;
}

void FinalLimiter::set_order(int k) {
    set_frame_size(k);
    edge_stage_a->set_frame_order(k);
    edge_stage_b->set_frame_order(k);
    // The overlapped runner takes frames of at most order 11, and never
    // larger than the block.
    edge_stage_c->set_overlapped_order(ProcessingStage::max_overlapped_order, k);
    for (FftBlockFilter* filter : {bass_split_filter, low_split_filter, mid_split_filter, normal_split_filter,
                                   high_split_filter, final_lowpass_filter})
        filter->set_order(k);
}

void FinalLimiter::configure(const BlockContext& context) {
    const float rate = context.rate;
    sample_rate = rate;
    if (context.order != order) set_order(context.order);
    // Larger blocks resolve narrower crossovers.
    const bool fine = context.order >= 12;
    set_edges(bass_split_filter, rate, fine ? 75.0f : 100.0f, fine ? 135.0f : 200.0f);
    set_edges(low_split_filter, rate, fine ? 375.0f : 275.0f, fine ? 625.0f : 925.0f);
    set_edges(mid_split_filter, rate, 4000.0f, 5000.0f);
    set_edges(normal_split_filter, rate, fine ? 375.0f : 275.0f, fine ? 625.0f : 925.0f);
    set_edges(high_split_filter, rate, 3400.0f, 3800.0f);
    set_edges(final_lowpass_filter, rate, -1.0f, output_lowpass_hz + 300.0f);
    for (FftCrossoverStage* guard : {edge_stage_a, edge_stage_b}) {
        guard->sample_rate = rate;
        guard->cutoff = output_lowpass_hz + 250.0f;
        guard->cutoff_enabled = output_filter_on[0];
        guard->dc_removal = dc_removal;
    }
    edge_stage_c->sample_rate = rate;
    edge_stage_c->cutoff = output_lowpass_hz + 1000.0f;
    edge_stage_c->cutoff_enabled = output_filter_on[0];
}

void FinalLimiter::process(BlockContext* context, float* work, float** block, int) {
    if (!context || !block || !*block || !context->scratch || !context->windows || context->frames <= 0) return;
    configure(*context);
    ScratchPool& pool = *context->scratch;
    const int n = 2 * context->frames;

    // 1. Which parts run. The pre-limiter's ceiling, 32767 x r here, becomes
    // pre-limiter volume x 32767 once the volume is applied.
    const bool pre = FiLiEnab && (FiLiPrOn || (FiLiLoCp && !clipper_active));
    const float r = FiLiEnab ? FiLiPrAm / FiLiAmp : 1.0f;
    difference_gain = FiLiAmp;

    // 2. Pre-limiter.
    if (pre) {
        float* limited = pre_limit(*context, *block, r);
        if (limited) {
            pool.release(*block);
            *block = limited;
        }
    }
    if (!FiLiEnab) return;

    // 3. Volume, unless the BS.412 limiter sets the level.
    float* x = *block;
    if (!bs412_active)
        for (int i = 0; i < n; ++i) x[i] *= FiLiAmp;

    // 4. Band clipping, unless the clipper stage follows.
    if (clipper_active) return;
    float* clipped = clip_bands(*context, work, x);
    if (clipped) {
        pool.release(x);
        *block = clipped;
    }
}

float* FinalLimiter::pre_limit(BlockContext& context, const float* x, float ceiling_ratio) {
    float* out = context.scratch->claim("between_result (3)");
    if (!out) return nullptr;
    const int n = 2 * context.frames;
    // A volume of 0, or one that leaves a ceiling too small to divide by
    // (or a ratio that is no number), leaves nothing to limit: silence,
    // never a division by zero.
    const float r = ceiling_ratio;
    if (!(r >= least_ceiling_ratio) || !std::isfinite(r)) {
        std::fill(out, out + n, 0.0f);
        return out;
    }
    PeakLookahead& la = *lookahead;
    la.remove_mode = FiLiDiff && FiLiLoCp && !clipper_active ? 1 : 0;
    la.short_mode = 0;
    la.limiter_enabled = 1;
    la.configure();
    // The look-ahead delays by M interleaved samples; feeding each sample M
    // ahead of where its result goes cancels the delay. The block is taken
    // as circular, so the first 2M results prime the look-ahead from the
    // block's own end and are overwritten later.
    const int m = la.lookahead;
    float gain = 1.0f;
    for (int j = -2 * m; j <= n - 2; j += 2) {
        out[wrap(j, n)] = r * la.process(x[wrap(j + m, n)] / r, 0, &gain);
        out[wrap(j + 1, n)] = r * la.process(x[wrap(j + 1 + m, n)] / r, 1, &gain);
    }
    return out;
}

float* FinalLimiter::clip_bands(BlockContext& context, float* work, float* x) {
    ScratchPool& pool = *context.scratch;
    const int frames = context.frames;
    const int n = 2 * frames;
    const float* w = context.windows->analysis_window;  // W(i), one entry per interleaved sample

    float* oc = pool.claim("outgoing_clipped");
    float* spectrum = pool.claim("outgoing_FFT");
    float* total = pool.claim("j_raw_total");
    float* highs = pool.claim("j_veryhigh_arr (A)");
    float* mid = pool.claim("j_mid_arr");
    float* normal = pool.claim("j_normalhigh_arr");
    float* result = pool.claim("in_between_result (5a)");
    if (!oc || !spectrum || !total || !highs || !mid || !normal || !result) {
        for (float* b : {result, normal, mid, highs, total, spectrum, oc})
            if (b) pool.release(b);
        return nullptr;
    }

    // a. The block's spectrum, and its bass band.
    bass_split_filter->process(work, x, spectrum, total, frames, FftBlockFilter::none, FftBlockFilter::to_spectrum,
                               FftBlockFilter::low_part);
    // b. The bass clipped at 24000, the whole with it at 29000.
    for (int i = 0; i < n; ++i) total[i] = clip(clip(total[i], bass_clip * w[i]) + x[i] - total[i], whole_clip * w[i]);
    // c. Its low part, clipped at 32000.
    low_split_filter->process(work, total, nullptr, nullptr, frames, FftBlockFilter::low_part, FftBlockFilter::keep,
                              FftBlockFilter::keep);
    for (int i = 0; i < n; ++i) total[i] = clip(total[i], low_clip * w[i]);
    // d. The block below 4-5 kHz (from its spectrum) and the very high band
    // above it.
    mid_split_filter->process(work, spectrum, mid, nullptr, frames, FftBlockFilter::from_spectrum,
                              FftBlockFilter::low_part, FftBlockFilter::keep);
    for (int i = 0; i < n; ++i) highs[i] = x[i] - mid[i];
    // e. The mid band: that part above its low part, clipped at 32000.
    normal_split_filter->process(work, mid, normal, nullptr, frames, FftBlockFilter::none, FftBlockFilter::low_part,
                                 FftBlockFilter::keep);
    for (int i = 0; i < n; ++i) normal[i] = clip(mid[i] - normal[i], low_clip * w[i]);
    // f. The louder the sample, the harder its highs are clipped.
    for (int i = 0; i < n; ++i) {
        const float level = std::clamp(highs_knee - std::fabs(x[i]), highs_floor, highs_ceiling);
        highs[i] = clip(highs[i], level * w[i]);
    }
    pool.release(mid);
    // g. What the clipping of the highs spread below their band goes.
    high_split_filter->process(work, highs, nullptr, nullptr, frames, FftBlockFilter::complement,
                               FftBlockFilter::keep, FftBlockFilter::keep);
    // h. The bands joined: the low part with each half of the mid band
    // clipped at 34000, the highs added, the whole at full scale.
    for (int i = 0; i < n; ++i) {
        const float half = normal[i] / 2.0f;
        oc[i] = clip(clip(total[i] + half, sum_clip * w[i]) + half, sum_clip * w[i]) + highs[i];
    }
    pool.release(total);
    pool.release(normal);
    pool.release(highs);
    for (int i = 0; i < n; ++i) oc[i] = clip(oc[i], full_scale * w[i]);

    // i-k. No bin above the unclipped block's, an overshoot folded back, the
    // same guard again.
    edge_stage_a->process_block(&pool, work, oc, oc, spectrum, frames, FrameForm::Samples, SecondInput::Spectrum);
    fold_back(oc, w, frames);
    edge_stage_b->process_block(&pool, work, oc, oc, spectrum, frames, FrameForm::Samples, SecondInput::Spectrum);
    pool.release(spectrum);

    // l. The third guard in overlapping frames against the block itself.
    int lead = 0, tail = 0;
    edge_stage_c->process_overlapped(&pool, work, oc, x, context.order, result, &lead, &tail, 1, 1, context.length,
                                     context.overlap);
    // m. The final low-pass.
    if (output_filter_on[0])
        final_lowpass_filter->process(work, result, nullptr, nullptr, frames, FftBlockFilter::low_part,
                                      FftBlockFilter::keep, FftBlockFilter::keep);
    pool.release(oc);
    return result;
}

void FinalLimiter::fold_back(float* block, const float* window_pairs, int frames) {
    for (int i = 0; i < 2 * frames; ++i) {
        const float w = window_pairs[i];
        float& v = block[i];
        if (v > full_scale * w) v = fold_level * w - v;
        if (v < -full_scale * w) v = -fold_level * w - v;
    }
}
