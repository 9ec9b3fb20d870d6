#include "dynamics/bs412_limiter.h"

#include <algorithm>
#include <cmath>

#include "dynamics/rms_agc.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"

namespace {

// The gain engines run in percent mode with mid/side detection, where the
// applied gain is at most 0.5; the block enters at twice its level, and the
// targets are scaled by the same engine convention.
constexpr float input_scale = 2.0f;
constexpr float target_scale = 3.012f;
// Graph values of the main gain: the engine's block gain in hundredths,
// capped at 0.005 (the halved unity), as a fraction of unity.
constexpr float gain_cap = 0.005f;
constexpr float gain_to_fraction = 200.0f;

// A pair's faster speeds: three times the step, compounded.
float faster(float speed) {
    const float rest = 1.0f - speed;
    return 1.0f - rest * rest * rest;
}

void set_speeds(RmsAgc& e, float up, float down) {
    e.up_speed = up;
    e.down_speed = down;
}

void set_target(RmsAgc& e, float level) { e.target_level[0] = e.target_level[1] = truncate_level(level); }

}  // namespace

Bs412Limiter::Bs412Limiter(const BusBuffer& bus, float* static_buffer) {
    attach_bus(bus);
    for (RmsAgc** e : {&main_engine, &preemp_engine, &deesser_plain, &deesser_emph, &debasser_plain,
                       &debasser_weighted}) {
        *e = new RmsAgc(bus);
        (*e)->gate_level = 0.0f;
        (*e)->channel_separation = 1.0f;
        (*e)->soft_target = 0;
        (*e)->percent_mode = 1;
    }
    bass_split = new FftBlockFilter(bus, 0, static_buffer, 0);
    mpx_rms_ratio = 0.0f;
    applied_gain = 1.0f;
    graph_updated[0] = graph_updated[1] = 0;
    mpx_meter.meter_rate = -1.0f;
    block_rate = -1.0f;
    load_defaults();
}

Bs412Limiter::~Bs412Limiter() {
    for (RmsAgc** e : {&main_engine, &preemp_engine, &deesser_plain, &deesser_emph, &debasser_plain,
                       &debasser_weighted})
        destroy_stage(*e);
    destroy_stage(bass_split);
    mpx_meter.peak_target = nullptr;
}

void Bs412Limiter::load_defaults() {
    reset_history();
    reference_level = 32768.0f;
    clip_search = 0;
    main_engine_flag = 0;
    B412Head = 0.15f;
    B412Dev = 75.0f;
    B412Amp = 1.0f;
    B412Tar = 0.0f;
    B412Dyn = 2.75f;
    B412DeE = 1.0f;
    B412DeB = 1.0f;
    B412DeBP = 0.0f;
    B412Dow = 3.0f;
    attack_speed = 2.2565e-05f;
    decay_speed = 0.000252777f;
    remove_peaks_above = 1.5f;
    target_rms = dyn_target = plain_target = 1.0f;
    power_control.release_speed = 0.0f;
}

void Bs412Limiter::set_order(int k) {
    set_frame_size(k);
    bass_split->set_order(k);
}

void Bs412Limiter::reset_history() {
    power_control.reset(mpx_meter, block_rate);
    copy_control_results();
}

void Bs412Limiter::copy_control_results() {
    control_gain = power_control.control_gain;
    mpx_rms_ratio = power_control.mpx_rms_ratio;
    applied_gain = power_control.applied_gain;
    clip_level = power_control.clip_level;
}

float Bs412Limiter::volume_factor() const {
    const float nearing = 0.02f * std::clamp(20.0f * (mpx_rms_ratio - 0.95f), 0.0f, 1.0f);
    return std::max(std::pow(control_gain, 2.0f * B412Dow) - nearing, 0.0001f);
}

void Bs412Limiter::process(BlockContext* context, float* work, float* block, FftEmphasisFilter* preemphasis,
                           FftEmphasisFilter* deemphasis) {
    if (!context || !block || !work || !context->windows || !context->scratch || context->frames <= 0) return;
    const int n = context->frames;
    float* x = block;

    // 1-3. Rate, order, speeds; the history on the first block.
    block_rate = context->rate;
    sample_rate = context->rate;
    if (context->order != order) set_order(context->order);
    bass_split->sample_rate = block_rate;
    RmsAgc* engines[] = {main_engine, preemp_engine, deesser_plain, deesser_emph, debasser_plain, debasser_weighted};
    for (RmsAgc* e : engines) {
        set_speeds(*e, attack_speed, decay_speed);
        e->peak_factor[0] = e->peak_factor[1] = remove_peaks_above;
        e->mid_side_half = 1;
    }
    if (!history.ready()) {
        history.create();
        mpx_meter.peak_target = history.series[Bs412History::mpx_peak_max];
        mpx_meter.peak_slot = history.index;
    }

    // 4. Input amplification.
    const float amplification = input_scale * B412Amp;
    for (int i = 0; i < 2 * n; ++i) x[i] *= amplification;

    // 5-6. The volume factor from the last control step, into the history.
    const float m = volume_factor();
    record_history(m, n - context->length);
    graph_updated[0] = graph_updated[1] = 1;

    // 7. The main target follows the volume factor.
    const int32_t target = truncate_level(dyn_target * target_scale * m);
    set_target(*main_engine, static_cast<float>(target));

    // 8-9. De-basser.
    const float k = debass(*context, work, x, target);

    // 10. De-esser, on the pre-emphasised block.
    const bool emphasis_usable = preemphasis && deemphasis && preemphasis->order == context->order &&
                                 deemphasis->order == context->order;
    const bool deessed = preemphasis_on && emphasis_usable && deess(*context, work, x, target, *preemphasis);

    // 11. The main limiter: below a gate that follows the de-basser's ratio
    // the target is not approached from below.
    main_engine->gate_level = plain_target * target_scale * k * k;
    main_engine->slow_rise = main_engine_flag;
    main_engine->run_block(context, work, x, x, x, n);

    // 12. The block leaves flat again.
    if (deessed) deemphasis->process_stereo(work, x, x, 0, 0, 0, 0, 0);
}

void Bs412Limiter::record_history(float volume, int new_frames) {
    const float s = std::min(main_engine->block_gain[0], gain_cap) * gain_to_fraction * applied_gain;
    history.fold_min(Bs412History::main_gain_min, s);
    history.fold_max(Bs412History::main_gain_max, s);
    if (history.advance(static_cast<float>(new_frames), block_rate)) {
        // The ratio series start from 100 (minimum) and 0 (maximum), so that
        // the first value replaces them.
        history.start_entry({volume, std::max(mpx_rms_ratio, 1e-11f), applied_gain, s, s, 100.0f, 0.0f, 100.0f,
                             0.0f, 0.0f});
        mpx_meter.peak_slot = history.index;
    }
    history.fold_min(Bs412History::volume_min, volume);
    history.fold_max(Bs412History::mpx_ratio_max, mpx_rms_ratio);
    history.fold_min(Bs412History::applied_gain_min, applied_gain);
    history.fold_min(Bs412History::main_gain_min, s);
    history.fold_max(Bs412History::main_gain_max, s);
}

float Bs412Limiter::debass(BlockContext& context, float* work, float* x, int target) {
    ScratchPool& pool = *context.scratch;
    const int n = context.frames;
    float* plain = pool.claim("limited_normal 2");         // F: the block limited as it is
    float* weighted = pool.claim("limited_1770");          // G: the block limited by its part above the bass
    float* without_bass = pool.claim("incoming_1770");     // H
    if (!plain || !weighted || !without_bass) {
        for (float* b : {without_bass, weighted, plain})
            if (b) pool.release(b);
        return 1.0f;
    }

    // The block without its bass: nothing below 200 Hz, a linear ramp up to
    // 300 Hz.
    if (bass_split->order != context.order) set_order(context.order);
    bass_split->sample_rate = context.rate;
    bass_split->ramp_start_frequency = 200.0f;
    bass_split->lowpass_frequency = 300.0f;
    bass_split->process(work, x, without_bass, nullptr, n, FftBlockFilter::none, FftBlockFilter::complement,
                        FftBlockFilter::keep);
    // Both limiters apply their gain to the whole block; the weighted one
    // measures only its part above the bass, so it limits less where the
    // bass is loud.
    for (RmsAgc* e : {debasser_plain, debasser_weighted}) {
        set_target(*e, static_cast<float>(target) * debasser_ratio);
        set_speeds(*e, faster(main_engine->up_speed), faster(main_engine->down_speed));
    }
    debasser_plain->run_block(&context, work, x, x, plain, n);
    debasser_weighted->run_block(&context, work, without_bass, x, weighted, n);

    // r = the ratio of the two gains (kept while the weighted output is
    // silent). Pumping 0 scales only the bass, 1 the whole block.
    const float pumping = B412DeBP;
    float r = 1.0f;
    float ratio_at_middle = 1.0f;
    for (int i = 0; i < 2 * n; ++i) {
        if (std::fabs(weighted[i]) > 1.0f) r = std::fabs(plain[i]) / std::fabs(weighted[i]);
        const float o = std::min(1.0f, r);
        x[i] = x[i] * o * pumping + (without_bass[i] + (x[i] - without_bass[i]) * o) * (1.0f - pumping);
        if (i == n) {
            history.fold_min(Bs412History::debasser_min, r);
            history.fold_max(Bs412History::debasser_max, r);
            ratio_at_middle = r;
        }
    }
    pool.release(without_bass);
    pool.release(weighted);
    pool.release(plain);
    return ratio_at_middle;
}

bool Bs412Limiter::deess(BlockContext& context, float* work, float* x, int target, FftEmphasisFilter& preemphasis) {
    ScratchPool& pool = *context.scratch;
    const int n = context.frames;
    float* limited = pool.claim("processed_temp");                 // L
    float* limited_normal = pool.claim("limited_normal");          // V
    float* limited_preemp = pool.claim("limited_preemp");          // W
    float* limited_emphasised = pool.claim("processed_preemp_temp");  // X
    float* emphasised = pool.claim("incoming_preemp");             // Y
    if (!limited || !limited_normal || !limited_preemp || !limited_emphasised || !emphasised) {
        for (float* b : {emphasised, limited_emphasised, limited_preemp, limited_normal, limited})
            if (b) pool.release(b);
        return false;
    }

    // a. The block limited to the main target.
    set_target(*preemp_engine, static_cast<float>(target));
    preemp_engine->run_block(&context, work, x, x, limited, n);
    // b-c. That block limited by its own level and by its pre-emphasised
    // level, at half the de-esser's threshold.
    for (RmsAgc* e : {deesser_plain, deesser_emph}) {
        set_target(*e, static_cast<float>(target) * deesser_ratio * 0.5f);
        set_speeds(*e, faster(main_engine->up_speed), faster(main_engine->down_speed));
    }
    preemphasis.process_stereo(work, limited, limited_emphasised, 0, 0, 0, 0, 0);
    deesser_plain->run_block(&context, work, limited, limited, limited_normal, n);
    deesser_emph->run_block(&context, work, limited_emphasised, limited, limited_preemp, n);
    // d-e. The block moves towards its pre-emphasised form by the ratio of
    // the two gains (not limited to 1).
    preemphasis.process_stereo(work, x, emphasised, 0, 0, 0, 0, 0);
    float z = 1.0f;
    for (int i = 0; i < 2 * n; ++i) {
        if (std::fabs(limited_normal[i]) > 1.0f) z = std::fabs(limited_preemp[i]) / std::fabs(limited_normal[i]);
        x[i] = x[i] + (emphasised[i] - x[i]) * z;
    }
    for (float* b : {emphasised, limited_emphasised, limited_preemp, limited_normal, limited}) pool.release(b);
    // f.
    history.fold_min(Bs412History::deesser_min, z);
    history.fold_max(Bs412History::deesser_max, z);
    return true;
}

void Bs412Limiter::control_mpx_power(BlockContext* context, float* block, int, int) {
    if (!context || !block) return;
    block_rate = context->rate;
    if (context->order != order) set_order(context->order);
    power_control.run(*context, block, mpx_meter, reference_level, B412Head, clip_search != 0);
    copy_control_results();
}
