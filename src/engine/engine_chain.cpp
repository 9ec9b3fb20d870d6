// The block chain: once per hop, the newest block from the input ring passes
// every active stage in a fixed order and ends in the two output syntheses.
//
// Blocks travel in two forms: interleaved stereo in scratch buffers (left
// first) and planar rows in `block_rows`. A stage handed the address of the
// block pointer may deliver its result in a fresh buffer and release the old
// one; the chain always continues with the buffer the pointer then holds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipper/clip.h"
#include "clipper/declipper_lane_container.h"
#include "clipper/declipper_wrapper.h"
#include "composite/composite_block_generator.h"
#include "composite/output_synth.h"
#include "composite/peak_lookahead.h"
#include "dynamics/agc_bass_band.h"
#include "dynamics/bass_boost.h"
#include "dynamics/bass_protection.h"
#include "dynamics/bs412_limiter.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/emphasis_limiter_pair.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "dynamics/final_limiter.h"
#include "dynamics/highs_deesser.h"
#include "dynamics/natural_dynamics.h"
#include "dynamics/noise_gate.h"
#include "dynamics/output_peak_limiter.h"
#include "dynamics/rms_agc.h"
#include "dynamics/singleband_compressor.h"
#include "dynamics/singleband_rms_compressor.h"
#include "stage/diff_monitor.h"
#include "engine/engine.h"
#include "stage/fft_plans.h"
#include "stage/history_ring16.h"
#include "stage/input_ring.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "fft/fft.h"
#include "filters/fft_block_filter.h"
#include "filters/fft_emphasis_filter.h"
#include "filters/fft_equalizer.h"
#include "filters/fm_hiss_reducer.h"
#include "filters/highpass_cascade.h"
#include "filters/phase_equalizer.h"
#include "filters/phase_rotator_convolver.h"
#include "filters/phase_rotator_fir.h"
#include "filters/spectral_band_stage.h"
#include "filters/stereo_boost.h"
#include "filters/stereo_image.h"

namespace {

// Multiplies the first `rows` planar rows of N values by g.
void scale_rows(float* rows_base, int rows, int n, float g) {
    for (int r = 0; r < rows; ++r) {
        float* row = rows_base + r * planar_row_stride;
        for (int i = 0; i < n; ++i) row[i] *= g;
    }
}

void copy_rows(const float* from, float* to, int rows, int n) {
    for (int r = 0; r < rows; ++r)
        std::memcpy(to + r * planar_row_stride, from + r * planar_row_stride, sizeof(float) * n);
}

// Make-up gain of a band compressor: its two output gain fields.
float makeup_gain(const FftBandCompressor* c) { return c ? c->band_drive * c->band_output : 1.0f; }

}  // namespace

void Engine::run_block_chain() {
    ScratchPool& pool = *block_context->scratch;
    const int n = block_frames;
    const int rows = std::min(channel_count, max_planar_rows);
    WindowMasks& windows = *block_context->windows;

    // Block start. The buffers of the previous block lapse with the pool.
    pool.empty();
    if (chain_observer) chain_observer->block_start();
    float* incoming = pool.claim("incoming");
    input_ring->gather_block(block_rows);
    block_composite_ran = 0;
    diff_monitor->pool = &pool;
    diff_monitor->frames = n;
    diff_monitor->rows = rows;
    diff_monitor->diff_snapshot = nullptr;
    diff_monitor->band_snapshot = nullptr;
    const uint8_t short_filter =
        (highpass_on && !highpass_phase_linear) || (phase_rotator_on && block_order < 11) ? 1 : 0;
    if (!incoming) return;

    // Declipper, on the planar rows.
    chain_declipper(rows, short_filter);

    interleave_planar(block_rows, incoming, channel_count, n);

    // The low-latency filters in the time domain.
    if (short_filter && highpass_on && !highpass_phase_linear) chain_highpass_time_domain(incoming);
    if (short_filter && phase_rotator_on && block_order < 11) {
        notify_step(ChainStep::phase_rotator_fir, incoming);
        phase_rotator_fir->process(block_context, stage_scratch, incoming, phase_rotator_convolver);
    }

    if (FmHiEnab) {
        notify_step(ChainStep::fm_hiss_reducer, incoming);
        fm_hiss_reducer->process(block_context, stage_scratch, 10, &incoming, FmHiDiff);
    }

    // The noise gate outputs what it removes.
    if (NoisEnab) chain_band_stage(noise_gate, ChainStep::noise_gate, incoming, incoming, !NoisDiff);

    // Pre-amplifier, with a noise floor that keeps the stages' filters out
    // of denormals.
    notify_step(ChainStep::pre_amplifier, incoming);
    {
        const float g = pre_amp_gain;
        for (int f = 0; f < n; ++f) {
            const float noise = denormal_noise();
            incoming[2 * f] = incoming[2 * f] * g + noise;
            incoming[2 * f + 1] = incoming[2 * f + 1] * g + noise;
        }
    }

    // The low-pass ahead of processing, a little above the output's.
    if (pre_lowpass_on) {
        const float saved = lowpass_filter->lowpass_frequency;
        lowpass_filter->lowpass_frequency = std::max(output_filter->lowpass_frequency + 250.0f, 16000.0f);
        notify_step(ChainStep::pre_lowpass, incoming);
        lowpass_filter->process(stage_scratch, incoming, nullptr, nullptr, n,
                                FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
        lowpass_filter->lowpass_frequency = saved;
    }

    // Stereo image, stereo boost, the image after the boost.
    if (stereo_image_first_on)
        chain_stereo_image(stereo_image, ChainStep::stereo_image, &incoming,
                           stereo_image_active && !stereo_image_after_boost,
                           stereo_image_difference && !stereo_image_after_boost);
    if (stereo_boost_on) {
        notify_step(ChainStep::stereo_boost, incoming);
        stereo_boost->process(block_context, stage_scratch, &incoming);
    }
    if (stereo_image_after_boost)
        chain_stereo_image(stereo_image_2, ChainStep::stereo_image_2, &incoming, stereo_image_active,
                           stereo_image_difference);

    // Natural dynamics; after the AGC it feeds the AGC's program input
    // and leaves the block the AGC measures untouched.
    float* natural = nullptr;
    if (NdEnable) {
        natural_dynamics->preamp_gain = pre_amp_gain + 1e-9f;
        if (agc_on && NdAftAgc) natural = pool.claim("incoming_naturaldynamics");
        chain_band_stage(natural_dynamics, ChainStep::natural_dynamics, incoming, natural ? natural : incoming,
                         NdDiff);
    }

    // AGC.
    float* agc_out = nullptr;
    if (agc_on) {
        agc_out = pool.claim("incoming_dualband_out");
        if (agc_out) {
            agc->bs412_active = bs412_on;
            agc->preamp_gain = MainPreA;
            notify_step(ChainStep::agc, agc_out);
            agc->process(block_context, stage_scratch, incoming, natural ? natural : incoming, agc_out, 0);
        }
    }

    // The phase equaliser works on the pre-AGC block.
    if (phase_equalizer_on) {
        deinterleave_to_planar(incoming, block_rows, channel_count, n);
        notify_step(ChainStep::phase_equalizer, block_rows);
        phase_equalizer->process(block_context, block_rows, rows);
        interleave_planar(block_rows, incoming, channel_count, n);
    }

    // The clean reference: the pre-AGC block at the gain the active
    // stages are expected to give it, for the clipper to compare against.
    float* clean = nullptr;
    if (clean_reference_active) {
        clean = pool.claim("incoming_copy");
        if (clean) {
            const float g = clean_reference_gain();
            for (int i = 0; i < 2 * n; ++i) clean[i] = incoming[i] * g;
            notify_step(ChainStep::clean_reference, clean);
        }
    }

    // The program path continues from the AGC output.
    if (agc_out) {
        pool.release(incoming);
        incoming = agc_out;
    }

    if (AbEnab) {
        agc_bass_band->agc_target_copy = agc->agc_target;
        agc_bass_band->separation_copy = agc->agc_separation;
        notify_step(ChainStep::agc_bass_band, incoming);
        agc_bass_band->process(block_context, stage_scratch, incoming);
    }

    // The next stages work on the planar rows.
    deinterleave_to_planar(incoming, block_rows, channel_count, n);
    if (post_agc_compressor_on) {
        diff_monitor->begin_bands(block_rows, PACDiff);
        post_agc_compressor->threshold_scale = agc->agc_target;
        notify_step(ChainStep::post_agc_compressor, block_rows);
        post_agc_compressor->process_single(block_context, block_rows, rows, 0);
        diff_monitor->end_bands(block_rows, makeup_gain(post_agc_compressor));
    }
    if (equalizer_on) {
        notify_step(ChainStep::equalizer, block_rows);
        equalizer->process(block_context, block_rows, rows);
    }
    if (classic_multiband_on) {
        interleave_planar(block_rows, incoming, channel_count, n);
        chain_band_stage(classic_multiband, ChainStep::classic_multiband, incoming, incoming, MbDiff);
        deinterleave_to_planar(incoming, block_rows, channel_count, n);
    }
    if (fft_multiband_on) {
        fft_multiband->use_multicore = multicore_enabled;
        notify_step(ChainStep::fft_multiband, block_rows);
        fft_multiband->process(block_context, block_rows, rows);
    }
    if (output_filter_on) {
        notify_step(ChainStep::output_lowpass, block_rows);
        output_filter->lowpass_blocks(block_rows, rows);
        if (clean) output_filter->process(stage_scratch, clean, nullptr, nullptr, n,
                                          FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
    }

    interleave_planar(block_rows, incoming, channel_count, n);

    // Bass boost: its level follows the classic multiband's lowest bands
    // when asked to.
    if (BbEnable) {
        const float level = bass_boost->BbClpRel && classic_multiband_on
                                ? classic_multiband->band_soft_limit[0] + classic_multiband->band_soft_limit[1] +
                                      0.5f * classic_multiband->band_soft_limit[2]
                                : 32768.0f;
        bass_boost->bass_clip_level = level * bass_boost->BbClp;
        notify_step(ChainStep::bass_boost, incoming);
        bass_boost->process(block_context, stage_scratch, &pool, incoming);
    }

    // The high-pass post filter: here when the singleband compressor
    // follows without bass protection, else after the bass protection.
    const bool post_needed = output_filter_on && highpass_on && highpass_post_on;
    const bool post_early = post_needed && singleband_on && !bass_protection_on;
    if (post_early) {
        deinterleave_to_planar(incoming, block_rows, channel_count, n);
        notify_step(ChainStep::post_highpass_early, block_rows);
        post_highpass_filter->lowpass_blocks(block_rows, rows);
        if (clean) post_highpass_filter->process(stage_scratch, clean, nullptr, nullptr, n,
                                                 FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
        interleave_planar(block_rows, incoming, channel_count, n);
    }

    // BS.412 limiter.
    if (bs412_on) {
        diff_monitor->begin(incoming, SiDiff);
        bs412_limiter->preemphasis_on = (FmEnab || lossy_preemphasis) && emphasis_on ? 1 : 0;
        notify_step(ChainStep::bs412_limiter, incoming);
        bs412_limiter->process(block_context, stage_scratch, incoming, preemphasis_filter, emphasis_split_filter);
        diff_monitor->end(incoming, bs412_limiter->B412Amp);
    }

    // Singleband compressor, RMS or peak style.
    if (singleband_on) {
        diff_monitor->begin(incoming, SiDiff);
        if (SiAgc) {
            notify_step(ChainStep::singleband_rms_compressor, incoming);
            singleband_rms_compressor->process(block_context, stage_scratch, incoming, incoming, incoming, n);
            diff_monitor->end(incoming, 1.0f);
        } else {
            singleband_compressor->overlap_length = overlap_length;
            singleband_compressor->overlap_weights = windows.synthesis_frames;
            singleband_compressor->inverse_weights = windows.release_inverse_frames;
            notify_step(ChainStep::singleband_compressor, incoming);
            singleband_compressor->process(incoming, n);
            diff_monitor->end(incoming, singleband_compressor->max_volume);
        }
    }

    if (singleband_2_on) {
        deinterleave_to_planar(incoming, block_rows, channel_count, n);
        diff_monitor->begin_bands(block_rows, Si2Diff);
        notify_step(ChainStep::singleband_compressor_2, block_rows);
        singleband_compressor_2->process_single(block_context, block_rows, rows, 0);
        diff_monitor->end_bands(block_rows, makeup_gain(singleband_compressor_2));
        interleave_planar(block_rows, incoming, channel_count, n);
    }

    // Bass protection writes the block the rest of the chain
    // works on; without it the block simply changes its name.
    float* outgoing = pool.claim("outgoing");
    if (bass_protection_on && outgoing) {
        bass_protection->clipper_drive = effective_clip_drive;
        notify_step(ChainStep::bass_protection, outgoing);
        bass_protection->process(block_context, stage_scratch, incoming, outgoing);
        pool.release(incoming);
    } else {
        if (outgoing) pool.release(outgoing);
        outgoing = incoming;
    }
    incoming = nullptr;

    if (clean) {
        notify_step(ChainStep::clipper_prepare, outgoing);
        clipper->prepare(block_context, stage_scratch, outgoing, clean, 1.0f, 1.125f, 1.25f);
        pool.release(clean);
        clean = nullptr;
    }

    if (post_needed && !post_early) {
        notify_step(ChainStep::post_highpass_deferred, outgoing);
        post_highpass_filter->process(stage_scratch, outgoing, nullptr, nullptr, n,
                                      FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
    }
    if (phase_rotator_on && block_order >= 11) {
        notify_step(ChainStep::phase_rotator_convolver, outgoing);
        phase_rotator_convolver->process(stage_scratch, outgoing, 0, 0, n, 2, 1, 1);
    }

    // Pre-emphasis, then the emphasis limiter or the de-esser.
    if ((FmEnab || lossy_preemphasis) && emphasis_on) chain_fm_preemphasis(outgoing, rows);
    if (clipper_on && highs_deesser->deesser_limit < 199999.0f) chain_emphasis_limiter(&outgoing);

    // Final limiter.
    if (final_limiter->FiLiPrOn || final_limiter->FiLiEnab) {
        final_limiter->bs412_active = bs412_on;
        final_limiter->clipper_active = clipper_on;
        final_limiter->output_filter_on[0] = BpEnable;
        final_limiter->output_filter_on[1] = band_filter_on;
        final_limiter->dc_removal = LdBsDc;
        final_limiter->output_lowpass_hz = output_filter->lowpass_frequency;
        diff_monitor->begin(outgoing, final_limiter->FiLiDiff);
        notify_step(ChainStep::final_limiter, outgoing);
        final_limiter->process(block_context, stage_scratch, &outgoing);
        diff_monitor->end(outgoing, final_limiter->difference_gain);
    }

    // The multiplex power control measures the finished block.
    if (bs412_on) {
        bs412_limiter->reference_level = bs412_limiter->target_rms;
        notify_step(ChainStep::mpx_power_control, outgoing);
        bs412_limiter->control_mpx_power(block_context, outgoing);
    }

    // AM asymmetry: the bigger peaks go to the top or to the bottom.
    const bool asymmetric = AmAsymOn != 0;
    const float asymmetry = std::fmax(AmAsymSt, 1.0f);
    const float top = asymmetric && AmAsymDr == 0 ? asymmetry : 1.0f;
    const float bottom = asymmetric && AmAsymDr == 1 ? asymmetry : 1.0f;
    deinterleave_to_planar(outgoing, block_rows, channel_count, n);

    // Clipper.
    if (clipper_on) chain_clipper(rows, top, bottom);

    // Low-pass and look-ahead output limiter.
    if (hard_limit_on) {
        if (BpEnable) lowpass_filter->lowpass_blocks(block_rows, rows);
        output_peak_limiter->input_margin = FmEnab ? 1.001312255859375f : 1.000701904296875f;
        output_peak_limiter->oversample =
            (FmEnab && (!composite_lookahead->limiter_enabled || limiter_oversampling <= 1)) || oversampled_limiting_on
                ? 1
                : 0;
        output_peak_limiter->short_detectors = clipper_on || final_limiter->FiLiEnab ? 1 : 0;
        output_peak_limiter->pilot_rds_fraction = 0.01f * (FmRdsVol + FmPilVol);
        output_peak_limiter->positive_limit = top;
        output_peak_limiter->negative_limit = bottom;
        notify_step(ChainStep::output_limiter, block_rows);
        output_peak_limiter->process(block_context, stage_scratch, block_rows, gather_filter, rows, 0,
                                     composite_block_generator);
        output_limiter_ran = 1;
    } else {
        output_limiter_ran = 0;
    }

    // The de-emphasised copy for the second output.
    float* deemphasized = nullptr;
    if ((FmEnab && FmPreOn && !FmPreOut) || lossy_preemphasis) {
        deemphasized = pool.claim("mus_deemphasized");
        if (deemphasized) {
            emphasis_split_filter->apply_blocks(block_rows, deemphasized, rows, 0);
            notify_step(ChainStep::deemphasis_copy, deemphasized);
        }
    }

    // Both output syntheses.
    const float* gains = output_peak_limiter->limiter_gains;
    output_synth->oversampling = output_factor;
    output_synth->limiter_gains_valid = output_limiter_ran;
    notify_step(ChainStep::output_synth, block_rows);
    output_synth->process(block_context, block_rows, gains, gather_filter, block_composite_ran,
                          composite_block_generator);
    float* second = deemphasized ? deemphasized : block_rows;
    output_synth_2->oversampling = output_factor;
    output_synth_2->limiter_gains_valid = output_limiter_ran;
    notify_step(ChainStep::output_synth_2, second);
    output_synth_2->process(block_context, second, gains, gather_filter, 0, nullptr);

    if (outgoing) pool.release(outgoing);
    if (deemphasized) pool.release(deemphasized);
}

void Engine::chain_declipper(int rows, uint8_t short_filter) {
    const int l = overlap_length;
    const int h = hop_length;
    if (DcEnable) {
        declipper->use_multicore = multicore_enabled;
        declipper->use_alternative_window = short_filter;
        notify_step(ChainStep::declipper, block_rows);
        declipper->process(block_context, stage_scratch, block_rows, declipper_lanes, rows);
    }
    // The trace shows, per new frame, where the declipper found clipping.
    const uint8_t* marks = DcEnable ? declipper_lanes->reliable_rows : nullptr;
    for (int f = l / 2; f < l / 2 + h; ++f)
        declipper_trace->push(marks ? 4.0f - 4.0f * static_cast<float>(marks[f]) : 0.0f);
}

void Engine::chain_highpass_time_domain(float* b) {
    highpass_cascade->cutoff = output_filter->highpass_frequency;
    highpass_cascade->requested_order = BpPlOrd;
    highpass_cascade->sample_rate = block_context->rate;
    highpass_cascade->design(highpass_cascade->cutoff, BpPlOrd);
    notify_step(ChainStep::highpass_time_domain, b);
    const WindowMasks& w = *block_context->windows;
    const int t = 2 * block_frames;
    const int l = 2 * overlap_length;
    float* tail = highpass_cascade->overlap_tail;
    auto filtered = [this](float v) {
        highpass_cascade->process_sample(&v);
        return v;
    };
    // The head crossfades from the previous block's carried tail into this
    // block, so the filter sees one continuous signal.
    for (int i = 0; i < l; ++i) {
        const float x = static_cast<float>(i) * 1.5f / static_cast<float>(l) - 0.5f;
        const float mix = std::min(std::max(x, 0.0f), 1.0f);
        const float v = (1.0f - mix) * (w.hp_carry_window[i] * b[i] + tail[t - l + i]) + mix * w.hp_pre_window[i] * b[i];
        b[i] = filtered(v) * w.analysis_window[i] + 1e-10f;
    }
    for (int i = l; i < t - l; ++i) b[i] = filtered(w.hp_pre_window[i] * b[i]) * w.hp_post_window[i] + 1e-10f;
    // The next block starts T - L samples later: it continues the filter
    // from the state it has here.
    highpass_cascade->save_state();
    for (int i = t - l; i < t; ++i) {
        tail[i] = w.hp_carry_window[i] * b[i];
        b[i] = filtered(w.hp_pre_window[i] * b[i]) * w.hp_post_window[i] + 1e-10f;
    }
    highpass_cascade->restore_state();
}

void Engine::chain_band_stage(SpectralBandStage* band, ChainStep step, float* source, float* destination,
                              bool subtract) {
    notify_step(step, source);
    // The stage writes into the chain's work area for this call: four
    // floats per frame, left at 0 and right at 2.
    band->run_block(*block_context, stage_scratch, source, destination, block_frames, subtract ? 3 : 2);
}

void Engine::chain_stereo_image(StereoImage* stage, ChainStep step, float** block, bool non_neutral,
                                bool difference) {
    stage->sample_rate = block_context->rate;
    if (non_neutral && block_order > 10) {
        // Large blocks: the image works at order 10 through its own rings.
        if (stage->order != 10) stage->set_order(10);
        stage->search_step_factor = 5.0f;
        notify_step(step, *block);
        stage->run_ring(block_context->scratch, block, block_order, difference);
    } else {
        if (stage->order != block_order) stage->set_order(block_order);
        stage->search_step_factor = 3.0f;
        notify_step(step, *block);
        stage->run_direct(stage_scratch, *block, block_frames,
                          difference ? StereoImage::Output::Difference : StereoImage::Output::Processed);
    }
}

float Engine::clean_reference_gain() const {
    float g = 1.125f;
    if (agc_on) g *= std::max(agc->max_applied_gain[0], agc->max_applied_gain[1]);
    if (BbEnable) g *= 1.0f + 0.7991148829460144f * bass_boost->BbStren;
    if (NdEnable) g *= 1.0f + natural_dynamics->effect_strength;
    if (classic_multiband_on && classic_multiband->eq_enabled)
        g *= *std::max_element(classic_multiband->band_eq, classic_multiband->band_eq + ClassicMultiband::bands);
    if (equalizer_on) g *= equalizer->equaliser_peak_gain;
    if (fft_multiband_on) {
        float largest = 0.0f;
        const int bands = std::clamp(fft_multiband->mb_band_count, 0, FftMultiband::max_bands);
        for (int b = 0; b < bands; ++b)
            if (fft_multiband->mb_bands[b]) largest = std::max(largest, makeup_gain(fft_multiband->mb_bands[b]));
        g *= fft_multiband->mb_drive * fft_multiband->mb_output * largest;
    }
    if (post_agc_compressor_on) g *= makeup_gain(post_agc_compressor);
    if (singleband_2_on) g *= makeup_gain(singleband_compressor_2);
    if (bs412_on) {
        g *= bs412_limiter->B412Amp;
    } else {
        if (singleband_on && !SiAgc) g *= singleband_compressor->max_volume;
        if (clipper_on && bass_protection_on) g *= bass_protection->input_gain();
    }
    return g;
}

void Engine::chain_fm_preemphasis(float* block, int rows) {
    const int n = block_frames;
    deinterleave_to_planar(block, block_rows, channel_count, n);
    preemphasis_filter->update_mask();
    notify_step(ChainStep::fm_preemphasis, block_rows);
    const FftPlan* plan = fft_plan(preemphasis_filter->order);
    const int half = preemphasis_filter->half_size;
    if (plan && half * 2 == n && half <= FftEmphasisFilter::mask_bins) {
        const float* mask = preemphasis_filter->mask;
        for (int r = 0; r < rows; ++r) {
            float* row = block_rows + r * planar_row_stride;
            fft_forward_real_inplace(row, plan, preemphasis_filter->fft_work);
            // Bins 0 .. N/2 - 1 take the mask; the Nyquist bin stays.
            for (int b = 0; b < half; ++b) {
                row[2 * b] *= mask[b];
                row[2 * b + 1] *= mask[b];
            }
            fft_inverse_real_inplace(row, plan, preemphasis_filter->fft_work);
        }
    }
    interleave_planar(block_rows, block, channel_count, n);
}

void Engine::chain_emphasis_limiter(float** block) {
    const float limit = highs_deesser->deesser_limit;
    if (!(FmEnab && FmPreOn)) {
        highs_deesser->drive_copy = effective_clip_drive;
        notify_step(ChainStep::highs_deesser, *block);
        highs_deesser->process(block_context, stage_scratch, block);
        return;
    }
    // With FM pre-emphasis: limit the pre-emphasised block against its
    // de-emphasised version and blend towards the de-emphasised one where
    // the pre-emphasis alone would go over.
    EmphasisLimiterPair& pair = *emphasis_limiters;
    const float drive = effective_clip_drive;
    pair.pair_drive_copy = drive;
    pair.limit_copy = std::fmax(limit, 1.0f);
    const float level = std::fmax(pair.limit_copy / std::fmax(1.0f + drive, 1e-6f), 1000.0f);
    const int32_t target = level < 2.0e9f ? static_cast<int32_t>(level) : 2000000000;
    for (RmsAgc* engine : {pair.normal_engine, pair.preemp_engine_pair})
        if (engine) engine->target_level[0] = engine->target_level[1] = target;

    ScratchPool& pool = *block_context->scratch;
    float* normal = pool.claim("incoming_normal");
    float* limited_normal = pool.claim("limited_normal");
    float* limited_preemp = pool.claim("limited_preemp");
    if (normal && limited_normal && limited_preemp && pair.normal_engine && pair.preemp_engine_pair) {
        const int n = block_frames;
        float* out = *block;
        notify_step(ChainStep::emphasis_limiters, out);
        emphasis_split_filter->process_stereo(stage_scratch, out, normal, 0, n, 0, 2, 1);
        pair.normal_engine->run_block(block_context, stage_scratch, normal, out, limited_normal, n);
        pair.preemp_engine_pair->run_block(block_context, stage_scratch, out, out, limited_preemp, n);
        const float k = 1.0f - pair.deesser_slope;
        float r = 1.0f;
        for (int i = 0; i < 2 * n; ++i) {
            if (std::fabs(limited_normal[i]) > 1.0f) r = std::fabs(limited_preemp[i]) / std::fabs(limited_normal[i]);
            const float g = r < k ? r : std::min((r - k) * 2.0f + k, 1.0f);
            out[i] = normal[i] + (out[i] - normal[i]) * g;
            pair.ratio_min = std::min(pair.ratio_min, g);
        }
    }
    if (limited_preemp) pool.release(limited_preemp);
    if (limited_normal) pool.release(limited_normal);
    if (normal) pool.release(normal);
}

void Engine::chain_clipper(int rows, float top, float bottom) {
    const int n = block_frames;
    // Level staging: the clipper sees the block at its drive, or with BS.412
    // at the level the power control leaves room for.
    float u = 1.0f;
    if (!bs412_on) {
        scale_rows(block_rows, rows, n, effective_clip_drive + 1.0f);
    } else {
        if (bs412_limiter->clip_search)
            u = 1.0f / std::fmax(std::fmin(bs412_limiter->clip_level, 1.0f), 1e-6f);
        else
            u = 75.0f / std::fmax(75.0f - (75.0f - bs412_limiter->B412Dev) * audio_share_inverse, 1e-4f);
        if (u != 1.0f) scale_rows(block_rows, rows, n, u);
    }
    ScratchPool& pool = *block_context->scratch;
    float* work = pool.claim("j_arr");
    if (work) {
        copy_rows(block_rows, work, rows, n);
        Clip& c = *clipper;
        c.remove_dc = LdBsDc;
        c.use_multicore = multicore_enabled;
        c.pellar_enabled = FmEnab && LdPellar ? 1 : 0;
        c.pellar_level = FmEnab && (FmEncSte || FmEncRds)
                             ? (overdrive_oversampled ? FmOverdr : 1.0f) * audio_share
                             : LdPlarLv;
        c.positive_peak_factor = top;
        c.negative_peak_factor = bottom;
        c.preemphasized_output = (FmEnab && FmPreOn) || lossy_preemphasis ? 1 : 0;
        // Twice the RDS level, not its square.
        c.composite_reduction = 0.01f * std::sqrt(std::fmax(FmPilVol * FmPilVol + 2.0f * FmRdsVol, 0.0f));
        const uint8_t oversampling = FmEnab || oversampled_limiting_on ? 1 : 0;
        notify_step(ChainStep::clipper, work);
        c.process(block_context, stage_scratch, work, block_rows, work, oversampling, rows, block_composite_ran,
                  composite_block_generator);
        copy_rows(work, block_rows, rows, n);
        pool.release(work);
    }
    if (u != 1.0f) scale_rows(block_rows, rows, n, std::min(1.0f / u, 1.0f));
}
