// The classic multiband compressor through the one-channel steps of
// classic_multiband_channel_kernel.h (in sixteen- or eight-lane vectors
// where the processor has AVX-512 or AVX): with its two channels apart, each
// on a worker lane of its own, or together on the caller, where the
// embedded stereo boost runs between them.
#include <algorithm>

#include "dynamics/classic_multiband.h"
#include "dynamics/classic_multiband_channel_kernel.h"
#include "filters/packed_spectrum.h"
#include "platform/cpu_features.h"

bool classic_channel_avx_runs() { return avx_usable(); }
bool classic_channel_avx512_runs() { return avx512_usable(); }

void classic_channel_block_4(ClassicChannelBlock& block) { channel_kernel::Kernel<4>::run(block); }
void classic_stereo_block_4(ClassicChannelBlock& left, ClassicChannelBlock& right, ClassicStereoBoost& boost) {
    channel_kernel::Kernel<4, channel_kernel::FrameRows>::run_together(left, right, boost);
}

bool ClassicMultiband::channels_apart() const {
    // The embedded stereo boost mixes the channels of a band; every other
    // step works on one channel at a time.
    return use_multicore && !stereo_boost_inside && channel_workers.has_worker(1) && channel_rows;
}

void ClassicMultiband::channel_lane_main(void* owner, int lane) {
    static_cast<ClassicMultiband*>(owner)->run_channel(lane);
}

// The block's plan for each channel: the band settings one lane per band,
// and a harmless band (no clipping, no attack, no drift) in the idle lanes.
// The caller points the channels at their band rows.
void ClassicMultiband::plan_channels(const BlockPlan& p) {
    for (int c = 0; c < 2; ++c) {
        ClassicChannelBlock& k = channel[c].block;
        k.n = p.n;
        k.overlap = p.overlap;
        k.save_at = save_frame();
        k.aw = p.aw;
        k.ow = p.ow;
        k.steepness = steepness_on != 0;
        k.voice = p.voice;
        k.lock = p.lock;
        k.total = p.total;
        k.eq = eq_enabled != 0;
        k.voice_first = p.voice_first;
        k.voice_last = p.voice_last;
        k.lock_share = p.lock_share;
        k.share = p.share;
        k.protection = voice_protection;
        k.total_limit = total_limit;
        k.band_eq = band_eq;
        k.ratio_limit = ratio_limit;
        k.ratio_inverse = ratio_inverse;
        for (int b = 0; b < ClassicChannelBlock::lanes; ++b) {
            const bool band = b < bands;
            const int j = 2 * std::min(b, bands - 1);  // the band's left lane in the two-channel plan
            k.limit[b] = band ? p.limit[j] : 1.0f;
            k.up[b] = band ? p.up[j] : 0.0f;
            k.up4[b] = band ? p.up4[j] : 0.0f;
            k.down[b] = band ? p.down[j] : 0.0f;
            k.keep[b] = band ? p.keep[j] : 1.0f;
            k.weight[b] = band ? p.weight[j] : 0.0f;
            k.clip_on[b] = band ? p.clip_on[j] : 0.0f;
            k.clip_limit[b] = band ? p.clip_limit[j] : 1.0f;
        }
    }
}

void ClassicMultiband::gather_channel(ClassicChannelBlock& k, int c) const {
    ClassicChannelBlock::State& s = k.state;
    for (int b = 0; b < ClassicChannelBlock::lanes; ++b) {
        const bool band = b < bands;
        const int j = std::min(b, bands - 1);
        s.gain[b] = band ? band_gain[j][c] : 1.0f;
        s.ramp[b] = band ? gain_ramp[j][c] : 1.0f;
        s.applied[b] = band ? band_applied_gain[j][c] : 1.0f;
        s.steep_gain[b] = band ? steep_gain[j][c] : 1.0f;
        s.steep_step[b] = band ? steep_step[j][c] : 0.0f;
        s.env_up_min[b] = band ? env_up_min[j][c] : 1.0f;
        s.env_up_max[b] = band ? env_up_max[j][c] : 1.0f;
        s.env_down_min[b] = band ? env_down_min[j][c] : 1.0f;
        s.env_down_max[b] = band ? env_down_max[j][c] : 1.0f;
        k.voice_level[b] = band ? voice_level[j][c] : 0.0f;
        k.clip_meter[b] = band ? clip_meter[j][c] : 0.0f;
        k.clip_peak[b] = band ? clip_peak[j][c] : 0.0f;
        k.clip_count[b] = 0;
    }
    s.steep_counter = steep_counter;
    k.saved = s;
    k.lock_gain[0] = lock_gain[0][c];
    k.lock_gain[1] = lock_gain[1][c];
}

// The channel's column of the state, and of the state the next block starts
// from (the stereo boost's is not touched on this path and stays saved as it
// was).
void ClassicMultiband::scatter_channel(const ClassicChannelBlock& k, int c) {
    const ClassicChannelBlock::State& s = k.state;
    const ClassicChannelBlock::State& v = k.saved;
    for (int b = 0; b < bands; ++b) {
        band_gain[b][c] = s.gain[b];
        gain_ramp[b][c] = s.ramp[b];
        band_applied_gain[b][c] = s.applied[b];
        steep_gain[b][c] = s.steep_gain[b];
        steep_step[b][c] = s.steep_step[b];
        env_up_min[b][c] = s.env_up_min[b];
        env_up_max[b][c] = s.env_up_max[b];
        env_down_min[b][c] = s.env_down_min[b];
        env_down_max[b][c] = s.env_down_max[b];
        voice_level[b][c] = k.voice_level[b];
        clip_meter[b][c] = k.clip_meter[b];
        clip_peak[b][c] = k.clip_peak[b];
        saved.band_gain[b][c] = v.gain[b];
        saved.gain_ramp[b][c] = v.ramp[b];
        saved.band_applied_gain[b][c] = v.applied[b];
        saved.steep_gain[b][c] = v.steep_gain[b];
        saved.steep_step[b][c] = v.steep_step[b];
        saved.env_up_min[b][c] = v.env_up_min[b];
        saved.env_up_max[b][c] = v.env_up_max[b];
        saved.env_down_min[b][c] = v.env_down_min[b];
        saved.env_down_max[b][c] = v.env_down_max[b];
    }
    lock_gain[0][c] = k.lock_gain[0];
    lock_gain[1][c] = k.lock_gain[1];
}

// The channels' rows apart: each channel's own.
void ClassicMultiband::point_channels_at_rows() {
    for (int c = 0; c < 2; ++c) {
        ClassicChannelBlock& k = channel[c].block;
        for (int b = 0; b < bands; ++b) {
            k.signal[b] = channel_signal(frame_parity, c, b);
            k.previous_signal[b] = channel_signal(frame_parity ^ 1, c, b);
            k.output[b] = channel_rows + (c * bands + b) * static_cast<long>(channel_row_stride);
        }
    }
}

// The channels' rows together: every other float of the frames of both.
void ClassicMultiband::point_channels_at_frames() {
    for (int c = 0; c < 2; ++c) {
        ClassicChannelBlock& k = channel[c].block;
        for (int b = 0; b < bands; ++b) {
            k.signal[b] = band_signal(frame_parity, b + 1) + c;
            k.previous_signal[b] = band_signal(frame_parity ^ 1, b + 1) + c;
            k.output[b] = band_output(b + 1) + c;
        }
    }
}

// Both channels on this thread, each in vectors of its own as apart, with
// the stereo boost (if it runs) between them sample by sample; the band
// rows stay frames of both channels, as this path's split and synthesis
// keep them.
void ClassicMultiband::run_channels_together(const BlockPlan& p) {
    plan_channels(p);
    point_channels_at_frames();
    ClassicChannelBlock& left = channel[0].block;
    ClassicChannelBlock& right = channel[1].block;
    gather_channel(left, 0);
    gather_channel(right, 1);
    gather_stereo_boost(p);
    if (channel_vector_lanes >= 16 && classic_channel_avx512_runs()) classic_stereo_block_16(left, right, stereo_boost);
    else if (channel_vector_lanes >= 8 && classic_channel_avx_runs()) classic_stereo_block_8(left, right, stereo_boost);
    else classic_stereo_block_4(left, right, stereo_boost);
    scatter_channel(left, 0);
    scatter_channel(right, 1);
    if (stereo_boost.on) scatter_stereo_boost();
    for (int b = 0; b < bands; ++b) clip_count[b] = left.clip_count[b] + right.clip_count[b];
    steep_counter = left.state.steep_counter;
    saved.steep_counter = left.saved.steep_counter;
}

// The boost's settings and state in band lanes; the unboosted and the idle
// lanes start from a harmless state.
void ClassicMultiband::gather_stereo_boost(const BlockPlan& p) {
    ClassicStereoBoost& sb = stereo_boost;
    sb.on = stereo_boost_inside != 0;
    sb.sw = p.sw;
    sb.strength = std::max(sb_strength, 0.001f);
    sb.cap = sb_max_amplification >= 0.0f;
    sb.max_amplification = sb_max_amplification;
    sb.multiplier = sb_multiplier;
    sb.never_below = sb_never_below != 0;
    ClassicStereoBoost::State& s = sb.state;
    for (int b = 0; b < ClassicChannelBlock::lanes; ++b) {
        const bool boosted = b >= 2 && b < bands;
        s.envelope[b] = boosted ? sb_envelope[b] : 1.0f;
        s.mid_gain[b] = boosted ? sb_gain[b][0] : 1.0f;
        s.mid_ramp[b] = boosted ? sb_ramp[b][0] : 1.0f;
        s.side_gain[b] = boosted ? sb_gain[b][1] : 1.0f;
        s.side_ramp[b] = boosted ? sb_ramp[b][1] : 1.0f;
    }
    sb.saved = s;
    sb.level_sum = sb_level_sum;
    sb.side_sum = sb_side_sum;
    sb.boosted_side_sum = sb_boosted_side_sum;
    sb.sample_count = sb_sample_count;
    sb.restart_level = sb_meter_read[0] != 0;
    sb.restart_boosted = sb_meter_read[1] != 0;
}

void ClassicMultiband::scatter_stereo_boost() {
    const ClassicStereoBoost& sb = stereo_boost;
    const ClassicStereoBoost::State& s = sb.state;
    const ClassicStereoBoost::State& v = sb.saved;
    for (int b = 2; b < bands; ++b) {
        sb_envelope[b] = s.envelope[b];
        sb_gain[b][0] = s.mid_gain[b];
        sb_ramp[b][0] = s.mid_ramp[b];
        sb_gain[b][1] = s.side_gain[b];
        sb_ramp[b][1] = s.side_ramp[b];
        saved.sb_envelope[b] = v.envelope[b];
        saved.sb_gain[b][0] = v.mid_gain[b];
        saved.sb_ramp[b][0] = v.mid_ramp[b];
        saved.sb_gain[b][1] = v.side_gain[b];
        saved.sb_ramp[b][1] = v.side_ramp[b];
    }
    sb_level_sum = sb.level_sum;
    sb_side_sum = sb.side_sum;
    sb_boosted_side_sum = sb.boosted_side_sum;
    sb_sample_count = sb.sample_count;
    sb_meter_read[0] = sb.restart_level ? 1 : 0;
    sb_meter_read[1] = sb.restart_boosted ? 1 : 0;
}

void ClassicMultiband::run_channel(int c) {
    // Lane 0 takes the bus's FFT work area and left spectrum region, lane 1
    // its own work area and the right region.
    void* work = c == 0 ? fft_work : channel_fft_work;
    split_channel(c, work);
    ClassicChannelBlock& k = channel[c].block;
    gather_channel(k, c);
    if (channel_vector_lanes >= 16 && classic_channel_avx512_runs()) classic_channel_block_16(k);
    else if (channel_vector_lanes >= 8 && classic_channel_avx_runs()) classic_channel_block_8(k);
    else classic_channel_block_4(k);
    scatter_channel(k, c);
    if (synthesis_on_lanes()) synthesize_channel(c, work);
}

void ClassicMultiband::split_channel(int c, void* work) {
    float* spectrum = c == 0 ? bus_left_spectrum : bus_right_spectrum;
    for (int b = 0; b < bands; ++b)
        split_band_channel(b + 1, eq_enabled ? band_eq[b] : 1.0f, flat_response != 0, c, spectrum,
                           channel_signal(frame_parity, c, b), work);
}

// As `synthesize`, for one channel's rows, into its direct sum.
void ClassicMultiband::synthesize_channel(int c, void* work) {
    const int n = frame_size;
    const int half = half_size;
    float* sum = direct_sum[c];
    float* const* rows = channel[c].block.output;
    if (!clip_bands && !post_filter && !flat_response) {
        for (int b = 0; b < bands; ++b)
            for (int i = 0; i < n; ++i) sum[i] += rows[b][i];
        return;
    }
    bool spectral = false;
    for (int k = 1; k <= bands; ++k) {
        const int b = k - 1;
        const float* band = rows[b];
        if (!post_filter && clip_count[b] == 0 && !flat_response) {
            for (int i = 0; i < n; ++i) sum[i] += band[i];
            continue;
        }
        if (!spectral) {
            clear_sum_spectrum(c);
            spectral = true;
        }
        transform_band_channel(band, c, work);
        if (flat_response) {
            add_band_edges_channel(k, c);
            continue;
        }
        const SynthesisSpan s = synthesis_span(k);
        for (int bin = s.lo; bin < s.hi; ++bin) add_band_bin_channel(bin, 1.0f, c);
        for (int j = 0; j < s.taper && s.hi + j <= half; ++j)
            add_band_bin_channel(s.hi + j, 1.0f - static_cast<float>(j) * s.step, c);
        for (int j = 0; j < std::min(s.taper, s.lo); ++j)
            add_band_bin_channel(s.lo - 1 - j, 1.0f - static_cast<float>(j) * s.step, c);
    }
    if (spectral) {
        const float* t = inverse_sum_spectrum(c, work);
        for (int i = 0; i < n; ++i) sum[i] += t[i];
    }
}

// The band signals of both blocks from frames of both channels into rows
// per channel, and back: whole, so that whichever path runs next finds
// every frame the other path left.
void ClassicMultiband::signals_to_channels() {
    for (int parity = 0; parity < 2; ++parity)
        for (int b = 0; b < bands; ++b) {
            const float* frames = band_signal(parity, b + 1);
            for (int c = 0; c < 2; ++c) {
                float* row = channel_signal(parity, c, b);
                for (int i = 0; i < max_frames; ++i) row[i] = frames[2 * i + c];
            }
        }
    signals_apart = 1;
}

void ClassicMultiband::signals_to_frames() {
    for (int parity = 0; parity < 2; ++parity)
        for (int b = 0; b < bands; ++b) {
            float* frames = band_signal(parity, b + 1);
            for (int c = 0; c < 2; ++c) {
                const float* row = channel_signal(parity, c, b);
                for (int i = 0; i < max_frames; ++i) frames[2 * i + c] = row[i];
            }
        }
    signals_apart = 0;
}
