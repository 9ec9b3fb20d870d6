#include "dynamics/dual_band_agc.h"

#include <algorithm>
#include <cstring>

#include "dynamics/rms_agc.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"

namespace {

// A crossover: full below `lower`, a linear ramp up to `upper`, nothing
// above; its complement is the rest.
void set_edges(FftBlockFilter* f, float lower, float upper) {
    f->ramp_start_frequency = lower;
    f->lowpass_frequency = upper;
}

// Bands 2 and 3 aim at a share of the target with a peak factor divided by
// that share, so their peak level stays the one "AgRmPA2" gives. A share of
// 0 would make the target 0 and the peak factor unbounded, whose product is
// undefined (NaN gains); the smallest share keeps the peak level and leaves
// the band's own target far below band 1's, so the band just follows its
// bound.
float relative_target(float share) { return share >= 0.001f ? share : 0.001f; }

}  // namespace

DualBandAgc::DualBandAgc(const BusBuffer& bus, float* static_buffer_in) {
    attach_bus(bus);
    static_buffer = static_buffer_in;
    auto split = [&] {
        return new FftBlockFilter(bus, FftBlockFilter::no_stft, static_buffer, FftBlockFilter::without_stash);
    };
    detector_split = split();
    output_split_low = split();
    detector_split_high = split();
    output_split_high = split();
    rms_head = new FftEmphasisFilter(bus, FftEmphasisFilter::pre_emphasis, static_buffer);
    for (RmsAgc*& e : band_engine) e = new RmsAgc(bus);
    set_edges(detector_split, 150.0f, 250.0f);
    set_edges(output_split_low, 250.0f, 400.0f);
    set_edges(detector_split_high, 1000.0f, 5300.0f);
    set_edges(output_split_high, 1000.0f, 5300.0f);
    load_defaults();
}

DualBandAgc::~DualBandAgc() {
    destroy_stage(detector_split);
    destroy_stage(output_split_low);
    destroy_stage(detector_split_high);
    destroy_stage(output_split_high);
    destroy_stage(rms_head);
    for (RmsAgc*& e : band_engine) destroy_stage(e);
}

void DualBandAgc::load_defaults() {
    agc_target = 35000.0f;
    band_up_speed[0] = band_up_speed[1] = 2.096e-6f;
    band_down_speed[0] = band_down_speed[1] = 0.00026822f;
    prepare_bs412 = 1;
    bs1770_head = 0;
    bs1770_bass = 0;
    remove_peaks_band1 = 1.3f;
    remove_peaks_band2 = 1.3f;
    gating_level = 512.0f;
    band_count = 2;
    raise_band2_below = 0.65f;
    reduce_band3_above = 0.33f;
    max_raise_band2 = 3.0f;
    agc_separation = 0.3f;
    lock_band1_below = 0.5f;
    up_push_strength = 0.0f;
    mono_peak_removal = 1.0f;
    jump_protect_threshold = 1.75f;
    jump_protect_slope = 0.75f;
    gate_before_preamp = 1;
    startup_level = 0.0f;
    norm_seconds = 0.0f;
    norm_enable = 0;
    loud_voices = 0.15f;
    preamp_gain = 1.0f;
    // The detector is weighted, not emphasised: the weighting's parts follow
    // the two BS.1770 switches every block.
    rms_head->load_defaults();
    rms_head->weighting_flag = 1;
    rms_head->weighting_deemphasis = 0;
}

void DualBandAgc::set_order(int k) {
    set_frame_size(k);
    for (FftBlockFilter* f : {detector_split, output_split_low, detector_split_high, output_split_high})
        f->set_order(k);
    rms_head->set_order(k);
}

void DualBandAgc::set_start_gain(float value) {
    for (RmsAgc* e : band_engine)
        for (int c = 0; c < 2; ++c) {
            e->main_gain[c] = value;
            e->jump_gain[c] = value;
        }
}

void DualBandAgc::process(BlockContext* context, float* work, const float* source, const float* audio, float* out,
                          int) {
    if (!context || !out || !audio || !source || context->frames <= 0) return;
    const int n = context->frames;
    ScratchPool* pool = context->scratch;
    take_block_rate(*context);
    max_applied_gain[0] = max_applied_gain[1] = 0.0f;

    float* head = pool ? pool->claim("incoming_rms_head") : nullptr;
    if (!head) {
        if (out != audio) std::memmove(out, audio, sizeof(float) * 2 * n);
        return;
    }
    weight_detector(work, source, head);
    const float target = agc_target * 1.2f;
    set_up_band1(target);

    if (band_count <= 1) {
        run_single_band(context, work, head, audio, out, n);
        pool->release(head);
        return;
    }
    const bool three = band_count >= 3;
    float* highs = pool->claim("dualband_highs_result");
    float* very_highs = pool->claim("veryhighs_result");
    if (!highs || !very_highs) {
        if (very_highs) pool->release(very_highs);
        if (highs) pool->release(highs);
        pool->release(head);
        if (out != audio) std::memmove(out, audio, sizeof(float) * 2 * n);
        return;
    }
    split_detector(work, head, highs, three ? very_highs : nullptr, n);
    run_bands_1_and_2(context, work, head, highs, audio, out, target, n);
    if (three) run_band3(context, work, very_highs, audio, target, n);
    join_bands(work, out, highs, three ? very_highs : nullptr, n);
    pool->release(very_highs);
    pool->release(highs);
    pool->release(head);
}

void DualBandAgc::take_block_rate(const BlockContext& context) {
    const float rate = context.rate;
    sample_rate = rate;
    for (ProcessingStage* s : std::initializer_list<ProcessingStage*>{
             detector_split, output_split_low, detector_split_high, output_split_high, rms_head})
        s->sample_rate = rate;
    for (RmsAgc* e : band_engine) e->sample_rate = rate;
    if (context.order != order) set_order(context.order);
}

void DualBandAgc::weight_detector(float* work, const float* source, float* head) {
    rms_head->high_weighting = bs1770_head;
    rms_head->low_weighting = bs1770_bass;
    rms_head->peak_reduction = loud_voices;
    rms_head->process_stereo(work, source, head);
}

// What every band engine shares: its level, its peak factor and its speeds
// (pair 0 for bands 1 and 2, pair 1 for band 3).
void DualBandAgc::set_up_engine(RmsAgc* e, float level, float peaks, SpeedPair speeds) const {
    e->up_speed = band_up_speed[speeds];
    e->down_speed = band_down_speed[speeds];
    e->target_level[0] = e->target_level[1] = truncate_level(level);
    e->peak_factor[0] = e->peak_factor[1] = peaks;
    e->use_level_norm = norm_enable;
    e->level_norm_reference = 1.0f;
    e->level_norm_seconds = norm_seconds;
    e->channel_separation = agc_separation;
    e->up_push = up_push_strength;
    e->percent_mode = 1;
    e->link_channels = mono_peak_removal != 0.0f ? 1 : 0;
    e->use_jump = 1;
    e->jump_threshold = jump_protect_threshold;
    e->jump_slope = jump_protect_slope;
    e->mid_side = bs412_active && prepare_bs412 ? 1 : 0;
}

// Band 1 and its twin; the gate compares the level before the pre-amplifier
// when asked to.
void DualBandAgc::set_up_band1(float target) {
    const float gate = gate_before_preamp ? gating_level * preamp_gain : gating_level;
    for (RmsAgc* e : {band_engine[0], band_engine[1]}) {
        set_up_engine(e, target, remove_peaks_band1, low_bands);
        e->up_speed_scale = 1.0f;
        e->gate_level = gate;
    }
}

void DualBandAgc::take_max_applied(const RmsAgc* e) {
    max_applied_gain[0] = std::max(max_applied_gain[0], e->max_applied[0]);
    max_applied_gain[1] = std::max(max_applied_gain[1], e->max_applied[1]);
}

// One band: band 1 alone, on the whole block.
void DualBandAgc::run_single_band(BlockContext* context, float* work, const float* head, const float* audio,
                                  float* out, int n) {
    RmsAgc* e = band_engine[0];
    e->use_coupling = 0;
    e->use_ceiling = 0;
    band_engine[1]->use_coupling = 0;
    band_engine[1]->use_ceiling = 0;
    e->run_block(context, work, head, audio, out, n);
    take_max_applied(e);
}

// The detector's highs, and with three bands its very highs.
void DualBandAgc::split_detector(float* work, float* head, float* highs, float* very_highs, int n) {
    detector_split->process(work, head, highs, nullptr, n,
                            FftBlockFilter::none, FftBlockFilter::complement, FftBlockFilter::keep);
    if (very_highs)
        detector_split_high->process(work, head, very_highs, nullptr, n,
                                     FftBlockFilter::none, FftBlockFilter::complement, FftBlockFilter::keep);
}

// Band 2 aims at a share of the target, rises only as fast as band 1's gate
// lets band 1 rise, and stays between band 1's followers and max_raise_band2
// times them. A locked band 1 measures through its twin first, then follows
// band 2's block gain under band 2's caps.
void DualBandAgc::run_bands_1_and_2(BlockContext* context, float* work, const float* head, float* highs,
                                    const float* audio, float* out, float target, int n) {
    const bool lock = lock_band1_below > 0.0f;
    RmsAgc* band2 = band_engine[2];
    const float share2 = relative_target(raise_band2_below);
    set_up_engine(band2, target * share2, remove_peaks_band2 / share2, low_bands);
    band2->level_norm_hold = norm_enable;
    band2->up_speed_scale = band_engine[lock ? 1 : 0]->gate_factor;

    RmsAgc* band1 = band_engine[lock ? 1 : 0];
    if (lock) {
        band1->run_block(context, work, head, audio, nullptr, n);
    } else {
        band1->use_coupling = 0;
        band1->use_ceiling = 0;
        band1->run_block(context, work, head, audio, out, n);
    }
    take_max_applied(band1);

    band2->level_norm_gain[0] = band1->level_norm_gain[0];
    band2->level_norm_gain[1] = band1->level_norm_gain[1];
    band2->use_floor = 1;
    for (int i = 0; i < 4; ++i) band2->floor_gains[i] = band1->published_gains[i];
    band2->use_ceiling = 1;
    for (int i = 0; i < 6; ++i) band2->ceiling_gains[i] = band1->ceiling_out[i] * max_raise_band2;
    band2->run_block(context, work, highs, audio, highs, n);
    take_max_applied(band2);

    if (lock) {
        RmsAgc* e = band_engine[0];
        e->use_coupling = 1;
        e->coupling_range = max_raise_band2;
        e->coupling_strength = lock_band1_below + 1.0f;
        e->coupling_gain[0] = band2->published_gains[4];
        e->coupling_gain[1] = band2->published_gains[5];
        e->use_ceiling = 1;
        for (int i = 0; i < 6; ++i) e->ceiling_gains[i] = band2->ceiling_out[i];
        e->run_block(context, work, head, audio, out, n);
    }
}

// Band 3, capped section by section by band 2.
void DualBandAgc::run_band3(BlockContext* context, float* work, float* very_highs, const float* audio, float target,
                            int n) {
    const RmsAgc* band2 = band_engine[2];
    RmsAgc* band3 = band_engine[3];
    const float share3 = relative_target(reduce_band3_above);
    set_up_engine(band3, target * share3, remove_peaks_band2 / share3, high_band);
    band3->level_norm_hold = norm_enable;
    band3->level_norm_gain[0] = band2->level_norm_gain[0];
    band3->level_norm_gain[1] = band2->level_norm_gain[1];
    band3->use_external = 1;
    band3->external_sections = band2->section_allowed;
    band3->external_limit[0] = band2->block_limit[0];
    band3->external_limit[1] = band2->block_limit[1];
    band3->use_floor = 0;
    band3->use_ceiling = 1;
    for (int i = 0; i < 6; ++i) band3->ceiling_gains[i] = band2->ceiling_out[i];
    band3->run_block(context, work, very_highs, audio, very_highs, n);
    take_max_applied(band3);
}

// Each band keeps its part, and the parts add up.
void DualBandAgc::join_bands(float* work, float* out, float* highs, float* very_highs, int n) {
    output_split_low->process(work, highs, nullptr, nullptr, n,
                              FftBlockFilter::complement, FftBlockFilter::keep, FftBlockFilter::keep);
    output_split_low->process(work, out, nullptr, nullptr, n,
                              FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
    if (very_highs) {
        output_split_high->process(work, very_highs, nullptr, nullptr, n,
                                   FftBlockFilter::complement, FftBlockFilter::keep, FftBlockFilter::keep);
        output_split_high->process(work, highs, nullptr, nullptr, n,
                                   FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
        for (int i = 0; i < 2 * n; ++i) out[i] += highs[i] + very_highs[i];
    } else {
        for (int i = 0; i < 2 * n; ++i) out[i] += highs[i];
    }
}
