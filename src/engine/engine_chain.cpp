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
#include <limits>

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
#include "engine/chain_block.h"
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

// The clean reference stands 9/8 (+1.0 dB) above the gain the active stages
// are expected to give: the room the block keeps under it in the clipper's
// preparation.
constexpr float clean_reference_headroom = 1.125f;
// Per unit of bass boost strength: the saturator lifts small bass by pi/2,
// adding pi/2 - 1 of the bass band, and the estimate allows 1.4 times that:
// (pi/2 - 1) x 1.4 = 0.79911 (+5.1 dB at strength 1).
constexpr float bass_boost_gain_per_strength = 0.7991148829460144f;
// The clipper's preparation: unity for the first frame pass, 9/8 (+1.0 dB)
// as the bound of the block spectrum, 5/4 (+1.9 dB) as the scale of the
// second frame pass.
constexpr float prepare_frame_drive = 1.0f;
constexpr float prepare_block_bound = 1.125f;
constexpr float prepare_second_pass_scale = 1.25f;
// The output limiter works on samples raised by a few 16-bit steps at full
// scale: (32768 + 43) / 32768 (+0.011 dB) with FM output, else
// (32768 + 23) / 32768 (+0.006 dB).
constexpr float limiter_margin_fm = 1.001312255859375f;
constexpr float limiter_margin = 1.000701904296875f;
// FM peak deviation at 100 % modulation, kHz: the BS.412 deviation setting
// is in the same unit.
constexpr float full_deviation_khz = 75.0f;
// The de-esser limit from which both the emphasis limiter and the de-esser
// are off (the setting's top, 200000).
constexpr float deesser_off_limit = 199999.0f;
// The low-pass ahead of processing stays this far above the output's, and
// never below the floor.
constexpr float pre_lowpass_margin_hz = 250.0f;
constexpr float pre_lowpass_floor_hz = 16000.0f;
// The bass boost's level when it does not follow the multiband: full scale.
constexpr float full_scale = 32768.0f;
// The declip trace's value for a frame the declipper leaves unmarked; a
// marked frame gives 0.
constexpr float declip_trace_height = 4.0f;
// Added after the time-domain high-pass, far below hearing: keeps the later
// filters out of denormals.
constexpr float highpass_floor = 1e-10f;
// Natural dynamics scales its expected level by the pre-amplifier gain; the
// floor keeps that gain above 0.
constexpr float preamp_gain_floor = 1e-9f;
// The stereo image's ring path runs at this order for larger blocks; the
// search step (frame) factors of the ring and direct paths.
constexpr int stereo_image_ring_order = 10;
constexpr float ring_search_step_factor = 5.0f;
constexpr float direct_search_step_factor = 3.0f;
// The emphasis limiters' level: never below 1000 (-30 dB of 16-bit full
// scale), and held inside their integer level fields.
constexpr float emphasis_level_floor = 1000.0f;
constexpr float emphasis_level_ceiling = 2.0e9f;
constexpr int32_t emphasis_level_ceiling_int = 2000000000;
// Settings in percent.
constexpr float percent = 0.01f;
// The output limiter and the second output synthesis see no composite block.
constexpr uint8_t no_composite_block = 0;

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
    // The block before may still be on the chain's second thread.
    settle_pipeline();
    ChainBlock b;
    if (run_chain_front(b)) run_chain_groups(b, 1, chain_groups);
}

void Engine::run_chain_groups(ChainBlock& b, int from, int to) {
    for (int g = from; g < to; ++g) {
        switch (static_cast<ChainGroup>(g)) {
            case ChainGroup::front: break;
            case ChainGroup::middle: run_chain_middle(b); break;
            case ChainGroup::feed: run_chain_feed(b); break;
            case ChainGroup::back: run_chain_back(b); break;
        }
    }
}

// From the block start to the AGC's output: false when the block has no
// buffer and the chain skips it.
bool Engine::run_chain_front(ChainBlock& b) {
    b.side = &front_side;
    if (blocks_since_change < std::numeric_limits<int>::max()) ++blocks_since_change;
    if (!chain_start_block(b)) return false;
    chain_declipper(b.rows, b.short_filter);
    interleave_planar(block_rows, b.incoming, channel_count, b.frames);
    chain_short_filters(b);
    chain_hiss_and_noise(b);
    chain_pre_amplifier(b.incoming);
    chain_pre_lowpass(b.incoming);
    chain_stereo_stages(b);
    chain_natural_dynamics(b);
    chain_agc(b);
    chain_phase_equalizer(b);
    chain_clean_reference(b);
    chain_continue_from_agc(b);
    return true;
}

// The planar stages, in the resources of the block's side.
void Engine::run_chain_middle(ChainBlock& b) {
    chain_planar_stages(b);
    chain_bass_boost(b);
    chain_post_highpass_early(b);
}

// Without a BS.412 limiter the stages that feed the clipper are a group of
// their own; with it they follow it in the back half.
void Engine::run_chain_feed(ChainBlock& b) {
    if (!bs412_on) chain_clipper_feed(b);
}

// The singleband compressors and the bass protection.
void Engine::chain_clipper_feed(ChainBlock& b) {
    chain_singleband_compressors(b);
    chain_bass_protection(b);
}

// From the BS.412 limiter (which measures the multiplex power at the end) to
// the output synthesis, in the resources of the block's side.
void Engine::run_chain_back(ChainBlock& b) {
    if (bs412_on) {
        chain_bs412_limiter(b);
        chain_clipper_feed(b);
    }
    chain_clipper_prepare(b);
    chain_late_filters(b);
    chain_emphasis(b);
    chain_final_limiter(b);
    chain_mpx_power_control(b);
    chain_am_asymmetry(b);
    if (clipper_on) chain_clipper(b);
    chain_output_limiter(b);
    chain_deemphasis_copy(b);
    chain_output_synthesis(b);
    chain_end_block(b);
}

// Block start. The buffers of the previous block lapse with the pool.
bool Engine::chain_start_block(ChainBlock& b) {
    ScratchPool& pool = *block_context->scratch;
    b.frames = block_frames;
    b.rows = std::min(channel_count, max_planar_rows);
    pool.empty();
    if (chain_observer) chain_observer->block_start();
    b.incoming = pool.claim("incoming");
    input_ring->gather_block(block_rows);
    block_composite_ran = 0;
    // Block composite mode: the multiplex carriers of this block, before any
    // stage (the composite clipper reads them, the output side multiplexes).
    if (composite_clipping_on && composite_factor == block_composite_factor) {
        CompositeBlockGenerator& g = *composite_block_generator;
        g.pilot_level = FmPilVol;
        g.rds_level = FmRdsVol;
        g.pellarmask_active = FmEnab && LdPellar ? 1 : 0;
        g.generate_carriers(*block_context_composite, FmEncSte, rds_injected, rds_encoder);
        block_composite_ran = 1;
    }
    // The back half reads the block's own flag: the engine's may belong to
    // the next block by then.
    b.composite_ran = block_composite_ran;
    diff_monitor->pool = &pool;
    diff_monitor->frames = b.frames;
    diff_monitor->rows = b.rows;
    diff_monitor->diff_snapshot = nullptr;
    diff_monitor->band_snapshot = nullptr;
    b.short_filter =
        (highpass_on && !highpass_phase_linear) || (phase_rotator_on && block_order < large_block_order) ? 1 : 0;
    return b.incoming != nullptr;
}

// The low-latency filters in the time domain.
void Engine::chain_short_filters(ChainBlock& b) {
    if (b.short_filter && highpass_on && !highpass_phase_linear) chain_highpass_time_domain(b.incoming);
    if (b.short_filter && phase_rotator_on && block_order < large_block_order) {
        notify_step(ChainStep::phase_rotator_fir, b.incoming);
        phase_rotator_fir->process(block_context, stage_scratch, b.incoming, phase_rotator_convolver);
    }
}

// The FM hiss reducer, then the noise gate, which outputs what it removes.
void Engine::chain_hiss_and_noise(ChainBlock& b) {
    if (FmHiEnab) {
        notify_step(ChainStep::fm_hiss_reducer, b.incoming);
        fm_hiss_reducer->process(block_context, stage_scratch, &b.incoming, FmHiDiff);
    }
    if (NoisEnab) chain_band_stage(*b.side, noise_gate, ChainStep::noise_gate, b.incoming, b.incoming, !NoisDiff);
}

// Pre-amplifier, with a noise floor that keeps the stages' filters out of
// denormals.
void Engine::chain_pre_amplifier(float* block) {
    notify_step(ChainStep::pre_amplifier, block);
    const float g = pre_amp_gain;
    for (int f = 0; f < block_frames; ++f) {
        const float noise = denormal_noise();
        block[2 * f] = block[2 * f] * g + noise;
        block[2 * f + 1] = block[2 * f + 1] * g + noise;
    }
}

// The low-pass ahead of processing, a little above the output's.
void Engine::chain_pre_lowpass(float* block) {
    if (!pre_lowpass_on) return;
    // Its own filter: the output limiter's may be busy with the back half.
    pre_lowpass_filter->lowpass_frequency =
        std::max(output_filter->lowpass_frequency + pre_lowpass_margin_hz, pre_lowpass_floor_hz);
    notify_step(ChainStep::pre_lowpass, block);
    pre_lowpass_filter->process(stage_scratch, block, nullptr, nullptr, block_frames,
                                FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
}

// Stereo image, stereo boost, the image after the boost.
void Engine::chain_stereo_stages(ChainBlock& b) {
    if (stereo_image_first_on)
        chain_stereo_image(stereo_image, ChainStep::stereo_image, &b.incoming,
                           stereo_image_active && !stereo_image_after_boost,
                           stereo_image_difference && !stereo_image_after_boost);
    if (stereo_boost_on) {
        notify_step(ChainStep::stereo_boost, b.incoming);
        stereo_boost->process(block_context, stage_scratch, &b.incoming);
    }
    if (stereo_image_after_boost)
        chain_stereo_image(stereo_image_2, ChainStep::stereo_image_2, &b.incoming, stereo_image_active,
                           stereo_image_difference);
}

// Natural dynamics; after the AGC it feeds the AGC's program input and
// leaves the block the AGC measures untouched.
void Engine::chain_natural_dynamics(ChainBlock& b) {
    if (!NdEnable) return;
    natural_dynamics->preamp_gain = pre_amp_gain + preamp_gain_floor;
    if (agc_on && NdAftAgc) b.natural = block_context->scratch->claim("incoming_naturaldynamics");
    chain_band_stage(*b.side, natural_dynamics, ChainStep::natural_dynamics, b.incoming, b.natural ? b.natural : b.incoming,
                     NdDiff);
}

// The AGC, into its own output block.
void Engine::chain_agc(ChainBlock& b) {
    if (!agc_on) return;
    b.agc_out = block_context->scratch->claim("incoming_dualband_out");
    if (!b.agc_out) return;
    agc->bs412_active = bs412_on;
    agc->preamp_gain = MainPreA;
    notify_step(ChainStep::agc, b.agc_out);
    agc->process(block_context, stage_scratch, b.incoming, b.natural ? b.natural : b.incoming, b.agc_out);
}

// The phase equaliser works on the pre-AGC block.
void Engine::chain_phase_equalizer(ChainBlock& b) {
    if (!phase_equalizer_on) return;
    deinterleave_to_planar(b.incoming, block_rows, channel_count, b.frames);
    notify_step(ChainStep::phase_equalizer, block_rows);
    phase_equalizer->process(block_context, block_rows, b.rows);
    interleave_planar(block_rows, b.incoming, channel_count, b.frames);
}

// The clean reference: the pre-AGC block at the gain the active stages are
// expected to give it, for the clipper to compare against.
void Engine::chain_clean_reference(ChainBlock& b) {
    if (!clean_reference_active) return;
    b.clean = block_context->scratch->claim("incoming_copy");
    if (!b.clean) return;
    const float g = clean_reference_gain();
    for (int i = 0; i < 2 * b.frames; ++i) b.clean[i] = b.incoming[i] * g;
    notify_step(ChainStep::clean_reference, b.clean);
}

// The program path continues from the AGC output; the AGC's bass band
// follows.
void Engine::chain_continue_from_agc(ChainBlock& b) {
    if (b.agc_out) {
        block_context->scratch->release(b.incoming);
        b.incoming = b.agc_out;
    }
    if (AbEnab) {
        agc_bass_band->agc_target_copy = agc->agc_target;
        agc_bass_band->separation_copy = agc->agc_separation;
        notify_step(ChainStep::agc_bass_band, b.incoming);
        agc_bass_band->process(block_context, stage_scratch, b.incoming);
    }
}

// The stages that work on the planar rows: the post-AGC compressor, the
// equaliser, the multiband compressors and the output low-pass.
void Engine::chain_planar_stages(ChainBlock& b) {
    const ChainSide& side = *b.side;
    const int n = b.frames;
    const int rows = b.rows;
    deinterleave_to_planar(b.incoming, side.rows, channel_count, n);
    if (post_agc_compressor_on) {
        side.diff->begin_bands(side.rows, PACDiff);
        post_agc_compressor->threshold_scale = agc->agc_target;
        notify_step(ChainStep::post_agc_compressor, side.rows);
        post_agc_compressor->process_single(side.context, side.rows, rows);
        side.diff->end_bands(side.rows, makeup_gain(post_agc_compressor));
    }
    if (equalizer_on) {
        notify_step(ChainStep::equalizer, side.rows);
        equalizer->process(side.context, side.rows, rows);
    }
    if (classic_multiband_on) {
        interleave_planar(side.rows, b.incoming, channel_count, n);
        classic_multiband->use_multicore = thread_plan.lanes_of(LanedStage::classic_multiband) > 1;
        chain_band_stage(side, classic_multiband, ChainStep::classic_multiband, b.incoming, b.incoming, MbDiff);
        deinterleave_to_planar(b.incoming, side.rows, channel_count, n);
    }
    if (fft_multiband_on) {
        fft_multiband->lane_limit = thread_plan.lanes_of(LanedStage::fft_multiband);
        fft_multiband->use_multicore = fft_multiband->lane_limit > 1;
        notify_step(ChainStep::fft_multiband, side.rows);
        fft_multiband->process(side.context, side.rows, rows);
    }
    if (output_filter_on) {
        notify_step(ChainStep::output_lowpass, side.rows);
        output_filter->lowpass_blocks(side.rows, rows);
        if (b.clean) output_filter->process(side.scratch, b.clean, nullptr, nullptr, n,
                                            FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
    }
    interleave_planar(side.rows, b.incoming, channel_count, n);
}

// Bass boost: its level follows the classic multiband's lowest bands when
// asked to.
void Engine::chain_bass_boost(ChainBlock& b) {
    const ChainSide& side = *b.side;
    if (!BbEnable) return;
    const float level = bass_boost->BbClpRel && classic_multiband_on
                            ? classic_multiband->band_soft_limit[0] + classic_multiband->band_soft_limit[1] +
                                  0.5f * classic_multiband->band_soft_limit[2]
                            : full_scale;
    bass_boost->bass_clip_level = level * bass_boost->BbClp;
    notify_step(ChainStep::bass_boost, b.incoming);
    bass_boost->process(side.context, side.scratch, side.context->scratch, b.incoming);
}

// The high-pass post filter: here when the singleband compressor follows
// without bass protection, else after the bass protection.
void Engine::chain_post_highpass_early(ChainBlock& b) {
    const ChainSide& side = *b.side;
    b.post_highpass_needed = output_filter_on && highpass_on && highpass_post_on;
    b.post_highpass_early = b.post_highpass_needed && singleband_on && !bass_protection_on;
    if (!b.post_highpass_early) return;
    const int n = b.frames;
    deinterleave_to_planar(b.incoming, side.rows, channel_count, n);
    notify_step(ChainStep::post_highpass_early, side.rows);
    early_post_highpass_filter->lowpass_blocks(side.rows, b.rows);
    if (b.clean)
        early_post_highpass_filter->process(side.scratch, b.clean, nullptr, nullptr, n, FftBlockFilter::low_part,
                                            FftBlockFilter::keep, FftBlockFilter::keep);
    interleave_planar(side.rows, b.incoming, channel_count, n);
}

void Engine::chain_bs412_limiter(ChainBlock& b) {
    const ChainSide& side = *b.side;
    if (!bs412_on) return;
    side.diff->begin(b.incoming, SiDiff);
    bs412_limiter->preemphasis_on = (FmEnab || lossy_preemphasis) && emphasis_on ? 1 : 0;
    notify_step(ChainStep::bs412_limiter, b.incoming);
    bs412_limiter->process(side.context, side.scratch, b.incoming, preemphasis_filter, emphasis_split_filter);
    side.diff->end(b.incoming, bs412_limiter->B412Amp);
}

// The singleband compressor, RMS or peak style, then the second one.
void Engine::chain_singleband_compressors(ChainBlock& b) {
    const ChainSide& side = *b.side;
    const int n = b.frames;
    if (singleband_on) {
        side.diff->begin(b.incoming, SiDiff);
        if (SiAgc) {
            notify_step(ChainStep::singleband_rms_compressor, b.incoming);
            singleband_rms_compressor->process(side.context, side.scratch, b.incoming, b.incoming, b.incoming, n);
            side.diff->end(b.incoming, 1.0f);
        } else {
            const WindowMasks& windows = *side.context->windows;
            singleband_compressor->overlap_length = overlap_length;
            singleband_compressor->overlap_weights = windows.synthesis_frames;
            singleband_compressor->inverse_weights = windows.release_inverse_frames;
            notify_step(ChainStep::singleband_compressor, b.incoming);
            singleband_compressor->process(b.incoming, n);
            side.diff->end(b.incoming, singleband_compressor->max_volume);
        }
    }
    if (singleband_2_on) {
        deinterleave_to_planar(b.incoming, side.rows, channel_count, n);
        side.diff->begin_bands(side.rows, Si2Diff);
        notify_step(ChainStep::singleband_compressor_2, side.rows);
        singleband_compressor_2->process_single(side.context, side.rows, b.rows);
        side.diff->end_bands(side.rows, makeup_gain(singleband_compressor_2));
        interleave_planar(side.rows, b.incoming, channel_count, n);
    }
}

// Bass protection writes the block the rest of the chain works on; without
// it the block simply changes its name.
void Engine::chain_bass_protection(ChainBlock& b) {
    const ChainSide& side = *b.side;
    ScratchPool& pool = *side.context->scratch;
    b.outgoing = pool.claim("outgoing");
    if (bass_protection_on && b.outgoing) {
        bass_protection->clipper_drive = effective_clip_drive;
        notify_step(ChainStep::bass_protection, b.outgoing);
        bass_protection->process(side.context, side.scratch, b.incoming, b.outgoing);
        pool.release(b.incoming);
    } else {
        if (b.outgoing) pool.release(b.outgoing);
        b.outgoing = b.incoming;
    }
    b.incoming = nullptr;
}

void Engine::chain_clipper_prepare(ChainBlock& b) {
    const ChainSide& side = *b.side;
    if (!b.clean) return;
    notify_step(ChainStep::clipper_prepare, b.outgoing);
    clipper->prepare(side.context, side.scratch, b.outgoing, b.clean, prepare_frame_drive, prepare_block_bound,
                     prepare_second_pass_scale);
    side.context->scratch->release(b.clean);
    b.clean = nullptr;
}

// The deferred high-pass post filter and the phase rotator of the large
// blocks.
void Engine::chain_late_filters(ChainBlock& b) {
    const ChainSide& side = *b.side;
    const int n = b.frames;
    if (b.post_highpass_needed && !b.post_highpass_early) {
        notify_step(ChainStep::post_highpass_deferred, b.outgoing);
        post_highpass_filter->process(side.scratch, b.outgoing, nullptr, nullptr, n,
                                      FftBlockFilter::low_part, FftBlockFilter::keep, FftBlockFilter::keep);
    }
    if (phase_rotator_on && block_order >= large_block_order) {
        notify_step(ChainStep::phase_rotator_convolver, b.outgoing);
        phase_rotator_convolver->process(side.scratch, b.outgoing);
    }
}

// Pre-emphasis, then the emphasis limiter or the de-esser.
void Engine::chain_emphasis(ChainBlock& b) {
    if ((FmEnab || lossy_preemphasis) && emphasis_on) chain_fm_preemphasis(b);
    if (clipper_on && highs_deesser->deesser_limit < deesser_off_limit) chain_emphasis_limiter(b);
}

void Engine::chain_final_limiter(ChainBlock& b) {
    const ChainSide& side = *b.side;
    if (!(final_limiter->FiLiPrOn || final_limiter->FiLiEnab)) return;
    final_limiter->bs412_active = bs412_on;
    final_limiter->clipper_active = clipper_on;
    final_limiter->output_filter_on[0] = BpEnable;
    final_limiter->output_filter_on[1] = band_filter_on;
    final_limiter->dc_removal = LdBsDc;
    final_limiter->output_lowpass_hz = output_filter->lowpass_frequency;
    side.diff->begin(b.outgoing, final_limiter->FiLiDiff);
    notify_step(ChainStep::final_limiter, b.outgoing);
    final_limiter->process(side.context, side.scratch, &b.outgoing);
    side.diff->end(b.outgoing, final_limiter->difference_gain);
}

// The multiplex power control measures the finished block.
void Engine::chain_mpx_power_control(ChainBlock& b) {
    const ChainSide& side = *b.side;
    if (!bs412_on) return;
    bs412_limiter->reference_level = bs412_limiter->target_rms;
    notify_step(ChainStep::mpx_power_control, b.outgoing);
    bs412_limiter->control_mpx_power(side.context, b.outgoing);
}

// AM asymmetry: the bigger peaks go to the top or to the bottom. The block
// goes to the planar rows for the clipper and the output limiter.
void Engine::chain_am_asymmetry(ChainBlock& b) {
    const ChainSide& side = *b.side;
    const bool asymmetric = AmAsymOn != 0;
    const float asymmetry = std::fmax(AmAsymSt, 1.0f);
    b.asymmetry_top = asymmetric && AmAsymDr == 0 ? asymmetry : 1.0f;
    b.asymmetry_bottom = asymmetric && AmAsymDr == 1 ? asymmetry : 1.0f;
    deinterleave_to_planar(b.outgoing, side.rows, channel_count, b.frames);
}

// Low-pass and look-ahead output limiter.
void Engine::chain_output_limiter(ChainBlock& b) {
    const ChainSide& side = *b.side;
    if (!hard_limit_on) {
        output_limiter_ran = 0;
        return;
    }
    if (BpEnable) lowpass_filter->lowpass_blocks(side.rows, b.rows);
    output_peak_limiter->input_margin = FmEnab ? limiter_margin_fm : limiter_margin;
    output_peak_limiter->oversample =
        (FmEnab && (!composite_lookahead->limiter_enabled || limiter_oversampling <= 1)) || oversampled_limiting_on
            ? 1
            : 0;
    output_peak_limiter->short_detectors = clipper_on || final_limiter->FiLiEnab ? 1 : 0;
    output_peak_limiter->pilot_rds_fraction = percent * (FmRdsVol + FmPilVol);
    output_peak_limiter->positive_limit = b.asymmetry_top;
    output_peak_limiter->negative_limit = b.asymmetry_bottom;
    notify_step(ChainStep::output_limiter, side.rows);
    output_peak_limiter->process(side.context, side.scratch, side.rows, gather_filter, b.rows, no_composite_block,
                                 composite_block_generator);
    output_limiter_ran = 1;
}

// The de-emphasised copy for the second output.
void Engine::chain_deemphasis_copy(ChainBlock& b) {
    const ChainSide& side = *b.side;
    if (!((FmEnab && FmPreOn && !FmPreOut) || lossy_preemphasis)) return;
    b.deemphasized = side.context->scratch->claim("mus_deemphasized");
    if (!b.deemphasized) return;
    emphasis_split_filter->apply_blocks(side.rows, b.deemphasized, b.rows);
    notify_step(ChainStep::deemphasis_copy, b.deemphasized);
}

// Both output syntheses.
void Engine::chain_output_synthesis(ChainBlock& b) {
    const ChainSide& side = *b.side;
    const float* gains = output_peak_limiter->limiter_gains;
    output_synth->oversampling = output_factor;
    output_synth->limiter_gains_valid = output_limiter_ran;
    notify_step(ChainStep::output_synth, side.rows);
    output_synth->process(side.context, side.rows, gains, gather_filter, b.composite_ran,
                          composite_block_generator);
    float* second = b.deemphasized ? b.deemphasized : side.rows;
    output_synth_2->oversampling = output_factor;
    output_synth_2->limiter_gains_valid = output_limiter_ran;
    notify_step(ChainStep::output_synth_2, second);
    output_synth_2->process(side.context, second, gains, gather_filter, no_composite_block, nullptr);
}

void Engine::chain_end_block(ChainBlock& b) {
    const ChainSide& side = *b.side;
    ScratchPool& pool = *side.context->scratch;
    if (b.outgoing) pool.release(b.outgoing);
    if (b.deemphasized) pool.release(b.deemphasized);
}

void Engine::chain_declipper(int rows, uint8_t short_filter) {
    const int l = overlap_length;
    const int h = hop_length;
    if (DcEnable) {
        declipper->use_multicore = thread_plan.lanes_of(LanedStage::declipper) > 1;
        declipper->use_alternative_window = short_filter;
        notify_step(ChainStep::declipper, block_rows);
        declipper->process(block_context, stage_scratch, block_rows, declipper_lanes, rows);
    }
    // The trace shows, per new frame, where the declipper found clipping.
    const uint8_t* marks = DcEnable ? declipper_lanes->reliable_rows : nullptr;
    for (int f = l / 2; f < l / 2 + h; ++f)
        declipper_trace->push(marks ? declip_trace_height - declip_trace_height * static_cast<float>(marks[f]) : 0.0f);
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
        const float v =
            (1.0f - mix) * (w.hp_carry_window[i] * b[i] + tail[t - l + i]) + mix * w.hp_pre_window[i] * b[i];
        b[i] = filtered(v) * w.analysis_window[i] + highpass_floor;
    }
    for (int i = l; i < t - l; ++i) b[i] = filtered(w.hp_pre_window[i] * b[i]) * w.hp_post_window[i] + highpass_floor;
    // The next block starts T - L samples later: it continues the filter
    // from the state it has here.
    highpass_cascade->save_state();
    for (int i = t - l; i < t; ++i) {
        tail[i] = w.hp_carry_window[i] * b[i];
        b[i] = filtered(w.hp_pre_window[i] * b[i]) * w.hp_post_window[i] + highpass_floor;
    }
    highpass_cascade->restore_state();
}

void Engine::chain_band_stage(const ChainSide& side, SpectralBandStage* band, ChainStep step, float* source,
                              float* destination, bool subtract) {
    notify_step(step, source);
    // The stage writes into the chain's work area for this call: four
    // floats per frame, left at 0 and right at 2.
    band->run_block(*side.context, side.scratch, source, destination, block_frames,
                    subtract ? SpectralBandStage::subtract_result : SpectralBandStage::copy_result);
}

void Engine::chain_stereo_image(StereoImage* stage, ChainStep step, float** block, bool non_neutral,
                                bool difference) {
    stage->sample_rate = block_context->rate;
    if (non_neutral && block_order > stereo_image_ring_order) {
        // Large blocks: the image works at its ring order through its own rings.
        if (stage->order != stereo_image_ring_order) stage->set_order(stereo_image_ring_order);
        stage->search_step_factor = ring_search_step_factor;
        notify_step(step, *block);
        stage->run_ring(block_context->scratch, block, block_order, difference);
    } else {
        if (stage->order != block_order) stage->set_order(block_order);
        stage->search_step_factor = direct_search_step_factor;
        notify_step(step, *block);
        stage->run_direct(stage_scratch, *block, block_frames,
                          difference ? StereoImage::Output::Difference : StereoImage::Output::Processed);
    }
}

float Engine::clean_reference_gain() const {
    float g = clean_reference_headroom;
    if (agc_on) g *= std::max(agc->max_applied_gain[0], agc->max_applied_gain[1]);
    if (BbEnable) g *= 1.0f + bass_boost_gain_per_strength * bass_boost->BbStren;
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

void Engine::chain_fm_preemphasis(ChainBlock& b) {
    const ChainSide& side = *b.side;
    float* block = b.outgoing;
    const int rows = b.rows;
    const int n = block_frames;
    deinterleave_to_planar(block, side.rows, channel_count, n);
    preemphasis_filter->update_mask();
    notify_step(ChainStep::fm_preemphasis, side.rows);
    const FftPlan* plan = fft_plan(preemphasis_filter->order);
    const int half = preemphasis_filter->half_size;
    if (plan && half * 2 == n && half <= FftEmphasisFilter::mask_bins) {
        const float* mask = preemphasis_filter->mask;
        for (int r = 0; r < rows; ++r) {
            float* row = side.rows + r * planar_row_stride;
            fft_forward_real_inplace(row, plan, preemphasis_filter->fft_work);
            // Bins 0 .. N/2 - 1 take the mask; the Nyquist bin stays.
            for (int b = 0; b < half; ++b) {
                row[2 * b] *= mask[b];
                row[2 * b + 1] *= mask[b];
            }
            fft_inverse_real_inplace(row, plan, preemphasis_filter->fft_work);
        }
    }
    interleave_planar(side.rows, block, channel_count, n);
}

void Engine::chain_emphasis_limiter(ChainBlock& b) {
    const ChainSide& side = *b.side;
    float** block = &b.outgoing;
    if (!(FmEnab && FmPreOn)) {
        highs_deesser->drive_copy = effective_clip_drive;
        notify_step(ChainStep::highs_deesser, *block);
        highs_deesser->process(side.context, side.scratch, block);
        return;
    }
    // With FM pre-emphasis: limit the pre-emphasised block against its
    // de-emphasised version and blend towards the de-emphasised one where
    // the pre-emphasis alone would go over.
    set_emphasis_limiter_levels();
    EmphasisLimiterPair& pair = *emphasis_limiters;
    ScratchPool& pool = *side.context->scratch;
    float* normal = pool.claim("incoming_normal");
    float* limited_normal = pool.claim("limited_normal");
    float* limited_preemp = pool.claim("limited_preemp");
    if (normal && limited_normal && limited_preemp && pair.normal_engine && pair.preemp_engine_pair) {
        const int n = block_frames;
        float* out = *block;
        notify_step(ChainStep::emphasis_limiters, out);
        emphasis_split_filter->process_stereo(side.scratch, out, normal);
        pair.normal_engine->run_block(side.context, side.scratch, normal, out, limited_normal, n);
        pair.preemp_engine_pair->run_block(side.context, side.scratch, out, out, limited_preemp, n);
        blend_emphasis_limited(out, normal, limited_normal, limited_preemp);
    }
    if (limited_preemp) pool.release(limited_preemp);
    if (limited_normal) pool.release(limited_normal);
    if (normal) pool.release(normal);
}

// The emphasis limiters' drive, limit and integer target level.
void Engine::set_emphasis_limiter_levels() {
    EmphasisLimiterPair& pair = *emphasis_limiters;
    const float limit = highs_deesser->deesser_limit;
    const float drive = effective_clip_drive;
    pair.pair_drive_copy = drive;
    pair.limit_copy = std::fmax(limit, 1.0f);
    const float level = std::fmax(pair.limit_copy / std::fmax(1.0f + drive, 1e-6f), emphasis_level_floor);
    const int32_t target = level < emphasis_level_ceiling ? static_cast<int32_t>(level) : emphasis_level_ceiling_int;
    for (RmsAgc* engine : {pair.normal_engine, pair.preemp_engine_pair})
        if (engine) engine->target_level[0] = engine->target_level[1] = target;
}

// Blends the pre-emphasised block `out` towards the de-emphasised `normal`
// by the ratio of the two limited versions, above the slope's knee.
void Engine::blend_emphasis_limited(float* out, const float* normal, const float* limited_normal,
                                    const float* limited_preemp) {
    EmphasisLimiterPair& pair = *emphasis_limiters;
    const float k = 1.0f - pair.deesser_slope;
    float r = 1.0f;
    for (int i = 0; i < 2 * block_frames; ++i) {
        if (std::fabs(limited_normal[i]) > 1.0f) r = std::fabs(limited_preemp[i]) / std::fabs(limited_normal[i]);
        const float g = r < k ? r : std::min((r - k) * 2.0f + k, 1.0f);
        out[i] = normal[i] + (out[i] - normal[i]) * g;
        pair.ratio_min = std::min(pair.ratio_min, g);
    }
}

// Level staging: the clipper sees the block at its drive, or with BS.412 at
// the level the power control leaves room for. Returns the BS.412 gain the
// clipper undoes afterwards (1 without it).
float Engine::chain_clipper_staging(ChainBlock& b) {
    const ChainSide& side = *b.side;
    const int rows = b.rows;
    const int n = block_frames;
    float u = 1.0f;
    if (!bs412_on) {
        scale_rows(side.rows, rows, n, effective_clip_drive + 1.0f);
        return u;
    }
    if (bs412_limiter->clip_search) {
        u = 1.0f / std::fmax(std::fmin(bs412_limiter->clip_level, 1.0f), 1e-6f);
    } else {
        const float audio_deviation =
            full_deviation_khz - (full_deviation_khz - bs412_limiter->B412Dev) * audio_share_inverse;
        u = full_deviation_khz / std::fmax(audio_deviation, 1e-4f);
    }
    if (u != 1.0f) scale_rows(side.rows, rows, n, u);
    return u;
}

void Engine::chain_clipper(ChainBlock& b) {
    const ChainSide& side = *b.side;
    const int rows = b.rows;
    const float top = b.asymmetry_top;
    const float bottom = b.asymmetry_bottom;
    const int n = block_frames;
    const float u = chain_clipper_staging(b);
    ScratchPool& pool = *side.context->scratch;
    float* work = pool.claim("j_arr");
    if (work) {
        copy_rows(side.rows, work, rows, n);
        Clip& c = *clipper;
        c.use_multicore = thread_plan.lanes_of(LanedStage::clipper) > 1;
        c.remove_dc = LdBsDc;
        c.pellar_enabled = FmEnab && LdPellar ? 1 : 0;
        c.pellar_level = FmEnab && (FmEncSte || FmEncRds)
                             ? (overdrive_oversampled ? FmOverdr : 1.0f) * audio_share
                             : LdPlarLv;
        c.positive_peak_factor = top;
        c.negative_peak_factor = bottom;
        c.preemphasized_output = (FmEnab && FmPreOn) || lossy_preemphasis ? 1 : 0;
        // Twice the RDS level, not its square.
        c.composite_reduction = percent * std::sqrt(std::fmax(FmPilVol * FmPilVol + 2.0f * FmRdsVol, 0.0f));
        const uint8_t oversampling = FmEnab || oversampled_limiting_on ? 1 : 0;
        notify_step(ChainStep::clipper, work);
        c.process(side.context, side.scratch, work, side.rows, work, oversampling, rows, b.composite_ran,
                  composite_block_generator);
        copy_rows(work, side.rows, rows, n);
        pool.release(work);
    }
    if (u != 1.0f) scale_rows(side.rows, rows, n, std::min(1.0f / u, 1.0f));
}
