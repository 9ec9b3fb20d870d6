#include "dynamics/classic_multiband.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dynamics/band_gain_follower.h"
#include "fft/fft.h"
#include "filters/packed_spectrum.h"
#include "stage/fft_plans.h"
#include "stage/follower_speed.h"
#include "stage/memory.h"

namespace {

constexpr int bands = ClassicMultiband::bands;

constexpr float default_soft_limit[bands] = {6270, 7290, 7290, 7120, 7120, 6780, 5420, 3560, 2200, 1190};
// The least soft limit the gain law works against, the band volumes'
// least: against a limit at or below 0 (a volume a settings file may hold)
// the attack divides by a level near 0, and the band gains swing beyond 1,
// below 0 and on to infinity.
constexpr float least_soft_limit = 1.0f;
constexpr float default_clip_factor[bands] = {3, 3, 2.5f, 2, 2, 2, 2, 2, 2, 2};
constexpr float default_frequency[bands] = {43.066406f, 86.13281f, 172.26563f, 344.53125f, 689.0625f,
                                            1378.125f, 2756.25f, 5512.5f, 10000.0f, 15000.0f};

// Weight of the three-band sum in each band's detector: the higher bands
// hear more of their neighbours.
constexpr float detector_weight[bands] = {0.21857925f, 0.21857925f, 0.21857925f, 0.21857925f, 0.23845008f,
                                          0.25832093f, 0.27819178f, 0.31793344f, 0.35767514f, 0.3974168f};

template <class T, size_t N>
void copy_array(T (&to)[N], const T (&from)[N]) {
    std::memcpy(to, from, sizeof(to));
}

// The gain of band index b for the voice protection: outside the ten bands a
// neighbour counts as untouched.
float gain_or_one(const float (&g)[bands][2], int b, int c) { return b >= 0 && b < bands ? g[b][c] : 1.0f; }

}  // namespace

ClassicMultiband::ClassicMultiband(const BusBuffer& bus, float* static_buffer, int)
    : SpectralBandStage(bus, static_buffer, bands) {
    for (float& f : table_frequency) f = -1.0f;
    for (int b = 0; b < bands; ++b) band_gain[b][0] = band_gain[b][1] = sb_gain[b][0] = sb_gain[b][1] = 1.0f;
    load_defaults();
    limit_compress = 1.0f;  // 0 after a later reset to defaults
    lowpass_active = 0;
}

ClassicMultiband::~ClassicMultiband() {
    channel_workers.stop();
    release_array(channel_rows);
    if (channel_fft_work) fft_aligned_free(channel_fft_work);
}

void ClassicMultiband::start_lanes() {
    // The output rows and the signal rows of both blocks.
    constexpr int rows = 2 * bands + 4 * bands;
    if (!channel_rows) channel_rows = aligned_array<float>(static_cast<size_t>(rows) * channel_row_stride);
    if (!channel_fft_work) channel_fft_work = fft_aligned_alloc(std::max(fft_work_max(), 64));
    if (!channel_fft_work) return;
    channel_workers.start(this, &ClassicMultiband::channel_lane_main, 1, 1);
}

void ClassicMultiband::load_defaults() {
    for (int b = 0; b < bands; ++b) {
        band_soft_limit[b] = default_soft_limit[b];
        band_upspeed[b] = 0.00005f;
        band_downspeed[b] = 0.0004f;
        band_clip_factor[b] = default_clip_factor[b];
        band_frequency[b] = default_frequency[b];
        band_eq[b] = 1.0f;
    }
    upspeed_slot0 = 0.00005f;
    downspeed_slot0 = 0.0004f;
    eq_enabled = 0;
    eq_after = 0;
    clip_bands = 1;
    limit_compress = 0.0f;
    flat_response = 1;
    voice_protection = 1.0f;
    voice_first_band = 4;
    voice_last_band = 7;
    lock_bands_12 = 0.0f;
    post_filter = 0;
    total_soft_limit = 1.0f;
    total_down_speed = 0.0007f;
    total_clip_level = 2.5f;
    steepness_on = 1;
    max_steepness = 0.3f;
    sb_strength = 1.0f;
    sb_max_amplification = 3.0f;
    sb_multiplier = 1.0f;
    sb_never_below = 1;
    reset_state(true);
    block_length = 0;
    stereo_boost_inside = 0;
}

void ClassicMultiband::reset_state(bool keep_gains) {
    for (int b = 0; b < bands; ++b) {
        for (int c = 0; c < 2; ++c) {
            band_gain[b][c] = keep_gains ? std::min(band_gain[b][c], 1.0f) : 1.0f;
            sb_gain[b][c] = keep_gains ? std::min(sb_gain[b][c], 1.0f) : 1.0f;
            gain_ramp[b][c] = sb_ramp[b][c] = 1.0f;
            band_applied_gain[b][c] = steep_gain[b][c] = 1.0f;
            steep_step[b][c] = 0.0f;
            env_up_min[b][c] = env_up_max[b][c] = env_down_min[b][c] = env_down_max[b][c] = 1.0f;
            voice_level[b][c] = 0.0f;
            clip_meter[b][c] = clip_peak[b][c] = 0.0f;
            band_meter_read[b][c] = 1;
        }
        sb_envelope[b] = 1.0f;
        clip_count[b] = 0;
    }
    for (auto& g : lock_gain) g[0] = g[1] = 1.0f;
    steep_counter = -1;
    sb_level_sum = sb_side_sum = sb_boosted_side_sum = 0.0f;
    sb_sample_count = 0;
    sb_meter_read[0] = sb_meter_read[1] = 1;
    save_state();
    clear_band_signals();
    signals_apart = 0;
    for (float* s : direct_sum) std::memset(s, 0, sizeof(float) * max_frames);
}

void ClassicMultiband::clear() {
    copy_array(saved.band_gain, band_gain);
    copy_array(saved.sb_gain, sb_gain);
    for (int b = 0; b < bands; ++b)
        saved.gain_ramp[b][0] = saved.gain_ramp[b][1] = saved.sb_ramp[b][0] = saved.sb_ramp[b][1] = 0.0f;
}

void ClassicMultiband::save_state() {
    copy_array(saved.band_gain, band_gain);
    copy_array(saved.gain_ramp, gain_ramp);
    copy_array(saved.sb_gain, sb_gain);
    copy_array(saved.sb_ramp, sb_ramp);
    copy_array(saved.sb_envelope, sb_envelope);
    copy_array(saved.band_applied_gain, band_applied_gain);
    copy_array(saved.steep_gain, steep_gain);
    copy_array(saved.steep_step, steep_step);
    saved.steep_counter = steep_counter;
    copy_array(saved.env_up_min, env_up_min);
    copy_array(saved.env_up_max, env_up_max);
    copy_array(saved.env_down_min, env_down_min);
    copy_array(saved.env_down_max, env_down_max);
}

void ClassicMultiband::restore_state() {
    copy_array(band_gain, saved.band_gain);
    copy_array(gain_ramp, saved.gain_ramp);
    copy_array(sb_gain, saved.sb_gain);
    copy_array(sb_ramp, saved.sb_ramp);
    copy_array(sb_envelope, saved.sb_envelope);
    copy_array(band_applied_gain, saved.band_applied_gain);
    if (steepness_on) copy_array(steep_gain, saved.steep_gain);
    copy_array(steep_step, saved.steep_step);
    steep_counter = saved.steep_counter;
    copy_array(env_up_min, saved.env_up_min);
    copy_array(env_up_max, saved.env_up_max);
    copy_array(env_down_min, saved.env_down_min);
    copy_array(env_down_max, saved.env_down_max);
}

void ClassicMultiband::check_band_table() {
    if (!band_table_due(band_frequency, table_frequency, bands)) return;
    float f[bands];
    std::copy(band_frequency, band_frequency + bands, f);
    // At 512 frames the default layout's middle transitions would be a bin
    // or two wide; they are laid out around 250 and 600 Hz instead.
    if (order == 9 && f[2] == 172.265625f && f[3] == 344.53125f && f[4] == 689.0625f && f[5] == 1378.125f) {
        f[3] = 250.0f;
        f[4] = 600.0f;
    }
    int from[bands - 1], to[bands - 1];
    band_transitions(f, bands, from, to);
    chain_bands(from, to, bands);

    // Wider transitions allow larger gain steps between their bands.
    const float scale = std::sqrt(std::sqrt(static_cast<float>(frame_size) * 0.001953125f));
    for (int j = 0; j < bands - 1; ++j) {
        const int32_t* e = band_edges[j + 1];
        transition_weight[j] = std::pow(static_cast<float>(e[3] - e[2] + 1), 0.70710677f);
        if (j > 0) transition_weight[j] *= scale;
    }
    transition_weight[bands - 1] = 2.0f * transition_weight[bands - 2];
}

void ClassicMultiband::update_limits() {
    float sum = 0.0f;
    for (int b = 0; b < bands; ++b) {
        effective_limit[b] = std::max(band_soft_limit[b], least_soft_limit) *
                             (eq_enabled && eq_after ? std::max(band_eq[b], 0.0f) : 1.0f);
        sum += effective_limit[b];
    }
    total_limit = sum * total_soft_limit;
    // The 512-frame layout of the default low bands: band 1 and 2 are too
    // narrow to hold their full limits, bands 3 and 4 take over some.
    const float* f = band_frequency;
    if (order == 9 && f[0] < 60.0f && f[1] == 86.1328125f && f[2] == 172.265625f && f[3] == 344.53125f &&
        f[4] == 689.0625f) {
        effective_limit[2] *= 1.15f;
        effective_limit[3] *= 1.175f;
        effective_limit[1] *= 0.5f;
        effective_limit[0] = effective_limit[1] * 0.5f * 0.4371585f;
    }
    for (int j = 0; j < bands; ++j) {
        ratio_limit[j] = 1.0f + max_steepness * transition_weight[j];
        ratio_inverse[j] = 1.0f / ratio_limit[j];
    }
}

void ClassicMultiband::spectral_lowpass() {
    lowpass_bin = 99999999;
    if (!lowpass_active || !(sample_rate > 0.0f)) return;
    const int n = frame_size;
    const int half = half_size;
    const int o = bin_index(static_cast<float>(n) * (1.0f / sample_rate) * lowpass_edge);
    const int m = std::max(10 * n / 2048, 2);
    const int w = bin_index(static_cast<float>(o) - static_cast<float>(m) * 44100.0f / sample_rate);
    const double step = 1.0 / (static_cast<double>(o) - static_cast<double>(w) + 0.00001);
    const int cut = std::clamp(o, 0, half);
    float* packed = result_buffer;
    for (int b = std::max(w, 0); b < std::min(o, half + 1); ++b) {
        const float g = static_cast<float>(1.0 - static_cast<double>(b - w) * step);
        for (int v = 0; v < 4; ++v) packed[4 * b + v] *= g;
    }
    for (int b = cut; b < half; ++b)
        for (int v = 0; v < 4; ++v) packed[4 * b + v] = 0.0f;
    lowpass_bin = cut;
}

void ClassicMultiband::update_steepness_targets() {
    for (int c = 0; c < 2; ++c) sweep_gain_envelopes(c);
    // Each band heads for the harmonic mean of its envelopes' bounds, over
    // its applied gain: all lanes at once. A band whose gain is 0 (an
    // equalizer position of 0) passes nothing whatever its steepness gain;
    // 1 stands in for its target, 0 / 0.
    using namespace f4;
    for (int k = 0; k < lanes; k += 4) {
        const Float4 lo = min(load(env_up_min[0] + k), load(env_down_min[0] + k));
        const Float4 hi = max(load(env_up_max[0] + k), load(env_down_max[0] + k));
        const Float4 applied = load(band_applied_gain[0] + k);
        const Float4 target = select(applied == 0.0f, splat(1.0f), 2.0f / (1.0f / lo + 1.0f / hi) / applied);
        store(steep_step[0] + k, (target - load(steep_gain[0] + k)) * (1.0f / steep_period));
    }
}

void ClassicMultiband::sweep_gain_envelopes(int c) {
    float a[bands];
    for (int b = 0; b < bands; ++b) {
        if (eq_enabled) band_applied_gain[b][c] *= band_eq[b];
        a[b] = band_applied_gain[b][c];
    }
    // Envelopes of the total band gains that may change by at most the
    // transition's ratio limit from band to band: upwards in one sweep,
    // downwards by one band per update.
    env_up_min[0][c] = env_up_max[0][c] = a[0];
    for (int b = 0; b + 1 < bands; ++b) {
        env_up_min[b + 1][c] = std::min(a[b + 1], env_up_min[b][c] * ratio_limit[b + 1]);
        env_up_max[b + 1][c] = std::max(a[b + 1], env_up_max[b][c] * ratio_inverse[b + 1]);
    }
    env_down_min[bands - 1][c] = env_down_max[bands - 1][c] = a[bands - 1];
    for (int b = 0; b + 1 < bands; ++b) {
        env_down_min[b][c] = std::min(a[b], env_down_min[b + 1][c] * ratio_limit[b]);
        env_down_max[b][c] = std::max(a[b], env_down_max[b + 1][c] * ratio_inverse[b]);
    }
}

void ClassicMultiband::process(const float* block) {
    frame_parity ^= 1;
    if (!steepness_on)
        for (auto& g : steep_gain) g[0] = g[1] = 1.0f;
    check_band_table();
    update_limits();
    if (!ready_for(block, "ClassicMultiband::process: window tables")) return;

    if (channels_apart()) process_channels_apart(block);
    else process_channels_together(block);
    processed = 1;
}

// Both channels side by side in the lanes of one thread.
void ClassicMultiband::process_channels_together(const float* block) {
    if (signals_apart) signals_to_frames();
    split_into_bands(block);
    restore_state();
    BlockPlan plan;
    plan_block(plan);
    take_meter_reads();
    if (pair_lanes) run_pair_lanes(plan);
    else run_channels_together(plan);
    synthesize();
}

void ClassicMultiband::run_pair_lanes(const BlockPlan& p) {
    for (f4::Mask4& count : clip_lane_count) count = f4::Mask4{};
    const int save_at = save_frame();
    for (int i = 0; i < p.n; ++i) {
        process_sample(p, i);
        if (i == save_at) save_state();
    }
    for (int b = 0; b < bands; ++b) {
        const f4::Mask4& count = clip_lane_count[b / 2];
        clip_count[b] = count[2 * (b % 2)] + count[2 * (b % 2) + 1];
    }
}

// Each channel on its own lane, from the split to the synthesis where that
// does not wait for both channels' clip counts.
void ClassicMultiband::process_channels_apart(const float* block) {
    if (!signals_apart) signals_to_channels();
    analyze(block);
    spectral_lowpass();
    for (float* s : direct_sum) std::memset(s, 0, sizeof(float) * frame_size);
    for (int32_t& count : clip_count) count = 0;
    prepare_edge_shapes(flat_response != 0);
    restore_state();
    BlockPlan plan;
    plan_block(plan);
    take_meter_reads();
    plan_channels(plan);
    point_channels_at_rows();
    channel_workers.hand_over(2, true);
    for (int b = 0; b < bands; ++b) clip_count[b] = channel[0].block.clip_count[b] + channel[1].block.clip_count[b];
    steep_counter = channel[0].block.state.steep_counter;
    saved.steep_counter = channel[0].block.saved.steep_counter;
    if (!synthesis_on_lanes())
        for (int c = 0; c < 2; ++c) synthesize_channel(c, fft_work);
    write_result(direct_sum[0], direct_sum[1]);
}

void ClassicMultiband::split_into_bands(const float* block) {
    analyze(block);
    spectral_lowpass();
    for (float* s : direct_sum) std::memset(s, 0, sizeof(float) * frame_size);
    for (int b = 0; b < bands; ++b) {
        clip_count[b] = 0;
        split_band(b + 1, eq_enabled ? band_eq[b] : 1.0f, flat_response != 0);
    }
}

void ClassicMultiband::plan_block(BlockPlan& p) {
    p.n = frame_size;
    p.overlap = overlap_frames();
    const int current = frame_parity;
    const int previous = current ^ 1;
    for (int b = 0; b < bands; ++b) {
        p.signal[b] = band_signal(current, b + 1);
        p.previous_signal[b] = band_signal(previous, b + 1);
        p.output[b] = band_output(b + 1);
    }
    p.voice = voice_protection > 1.05f;
    p.voice_first = std::clamp(voice_first_band, 1, bands) - 1;
    p.voice_last = std::clamp(voice_last_band, 1, bands) - 1;
    p.lock = lock_bands_12 > 0.0f;
    p.lock_share = lock_bands_12 * 0.5f;
    p.share = limit_compress;
    p.total = total_soft_limit < 0.991f;
    p.aw = analysis_window;
    p.ow = overlap_weights;
    p.sw = soft_inverse_window;
    // The band settings do not change within a block: spread over the lanes
    // once. Each product is the one the gain law and the clipper form.
    for (int k = 0; k < lanes; ++k) {
        const int b = k / 2;
        p.limit[k] = effective_limit[b];
        const float up = follower_speed(band_upspeed[b]);
        const float down = follower_speed(band_downspeed[b]);
        p.up[k] = up;
        p.up4[k] = 4.0f * up;
        p.down[k] = down;
        p.keep[k] = 1.0f - down;
        p.weight[k] = detector_weight[b];
        p.clip_on[k] = clip_bands && band_clip_factor[b] < 20.0f ? 1.0f : 0.0f;
        p.clip_limit[k] = effective_limit[b] * band_clip_factor[b];
    }
}

// The meter reader raises its requests between blocks only, so they are all
// acted on at the block's first sample.
void ClassicMultiband::take_meter_reads() {
    for (int b = 0; b < bands; ++b)
        for (int c = 0; c < 2; ++c)
            if (band_meter_read[b][c]) {
                clip_meter[b][c] = 0.0f;
                band_meter_read[b][c] = 0;
            }
}

void ClassicMultiband::process_sample(const BlockPlan& p, int i) {
    if (steepness_on) advance_steepness();
    if (p.voice) protect_voices(p);
    if (p.lock) lock_low_bands(p);

    const bool head = i < p.overlap;
    const float wb = head ? 1.0f : p.ow[i];
    const float wc = head ? 1.0f : p.sw[i];
    SampleLanes v;
    read_band_samples(p, i, v);
    // The stereo boost of a band reads and writes only its own lanes (its
    // neighbours hear the detector values from before it); band order keeps
    // its meter sums in order.
    if (stereo_boost_inside)
        for (int b = 2; b < bands; ++b) boost_stereo(b, v, wb, wc);

    Chunks before, gain, out, clipped;  // `before`: the gains of the previous sample
    for (int q = 0; q < chunks; ++q) before[q] = f4::load(band_gain[0] + 4 * q);
    follow_band_gains(p, v, wb, gain);
    apply_band_gains(p, before, gain, v, out);
    f4::Mask4 over[chunks];
    clip_band_lanes(p, i, out, clipped, over);
    for (int q = 0; q < chunks; ++q) {
        float* low = p.output[2 * q] + 2 * i;
        float* high = p.output[2 * q + 1] + 2 * i;
        low[0] = clipped[q][0];
        low[1] = clipped[q][1];
        high[0] = clipped[q][2];
        high[1] = clipped[q][3];
    }
    if (p.total) {
        float sum[2] = {0.0f, 0.0f};
        add_band_sums(p, out, clipped, over, sum);
        limit_total(p, i, sum);
    }
}

void ClassicMultiband::advance_steepness() {
    if (steep_counter + 1 < steep_period) {
        ++steep_counter;
    } else {
        steep_counter = 0;
        update_steepness_targets();
    }
    float* gain = steep_gain[0];
    const float* step = steep_step[0];
    for (int k = 0; k < lanes; k += 4) f4::store(gain + k, f4::load(gain + k) + f4::load(step + k));
}

// A voice band is not pressed further down than its surroundings: at least
// the deeper of the bands two away, or the shallower of its direct
// neighbours if that is less.
void ClassicMultiband::protect_voices(const BlockPlan& p) {
    for (auto& v : voice_level) v[0] = v[1] = 0.0f;
    for (int b = p.voice_first; b <= p.voice_last; ++b)
        for (int c = 0; c < 2; ++c) {
            const float around = std::max(gain_or_one(band_gain, b - 1, c), gain_or_one(band_gain, b + 1, c));
            const float outer = std::min(gain_or_one(band_gain, b - 2, c), gain_or_one(band_gain, b + 2, c));
            voice_level[b][c] = std::max(band_gain[b][c], std::min(outer, around));
        }
}

// Bands 1 and 2 locked: each takes a share of the other's reduction.
void ClassicMultiband::lock_low_bands(const BlockPlan& p) {
    for (int c = 0; c < 2; ++c) {
        const float r1 = 1.0f / band_gain[0][c];
        const float r2 = 1.0f / band_gain[1][c];
        lock_gain[0][c] = 1.0f / ((1.0f - p.lock_share) * r1 + p.lock_share * r2);
        lock_gain[1][c] = 1.0f / (p.lock_share * r1 + (1.0f - p.lock_share) * r2);
    }
}

// Band samples and detector values: in the overlap the detectors hear the
// unwindowed signal, put together from both blocks.
void ClassicMultiband::read_band_samples(const BlockPlan& p, int i, SampleLanes& v) {
    for (int q = 0; q < chunks; ++q) {
        const float* low = p.signal[2 * q] + 2 * i;
        const float* high = p.signal[2 * q + 1] + 2 * i;
        v.s[q] = f4::Float4{low[0], low[1], high[0], high[1]};
    }
    if (i < p.overlap) {
        const int j = i + p.n - p.overlap;
        const float w_now = p.ow[i], w_then = p.ow[j];
        for (int q = 0; q < chunks; ++q) {
            const float* low = p.previous_signal[2 * q] + 2 * j;
            const float* high = p.previous_signal[2 * q + 1] + 2 * j;
            v.x[q] = v.s[q] * w_now + f4::Float4{low[0], low[1], high[0], high[1]} * w_then;
        }
    } else {
        for (int q = 0; q < chunks; ++q) v.x[q] = v.s[q];
    }
    for (int q = 0; q < chunks; ++q) v.raw[q] = v.x[q];
}

// Stereo boost: the side signal gets the gain that the mid signal's
// compression leaves it, relative to the mid's.
void ClassicMultiband::boost_stereo(int b, SampleLanes& v, float wb, float wc) {
    const float limit = effective_limit[b];
    const float up = follower_speed(band_upspeed[b]);
    const float down = follower_speed(band_downspeed[b]);
    f4::Float4& s = v.s[b / 2];
    f4::Float4& x = v.x[b / 2];
    const int left = 2 * (b % 2), right = left + 1;
    const float l = x[left] * wc;
    const float r = x[right] * wc;
    const float mid_w = (l + r) * 0.5f;
    const float level = (std::fabs(l) + std::fabs(r)) * 0.5f;
    const float side_w = (l - r) * 0.5f;
    const float side_raw = (s[left] - s[right]) * 0.5f;
    const float mid_raw = (s[left] + s[right]) * 0.5f;
    if (sb_meter_read[0]) {
        sb_level_sum = level;
        sb_side_sum = std::fabs(side_raw);
        sb_sample_count = 1;
        sb_meter_read[0] = 0;
    } else {
        sb_level_sum += level;
        sb_side_sum += std::fabs(side_raw);
        ++sb_sample_count;
    }
    sb_envelope[b] = std::max((1.0f - up) * sb_envelope[b], std::max(level, 0.0000001f));
    const float norm = 32768.0f / sb_envelope[b] * std::max(sb_strength, 0.001f);
    follow_band_gain(std::fabs(level * norm), limit, 1.0f, up, down, sb_gain[b][0], sb_ramp[b][0]);
    follow_band_gain(std::fabs(side_w * norm), limit, 1.0f, up, down, sb_gain[b][1], sb_ramp[b][1]);
    float boost = sb_gain[b][1] / sb_gain[b][0];
    if (sb_max_amplification >= 0.0f) boost = std::min(boost, sb_max_amplification);
    boost *= sb_multiplier;
    float side_out = side_raw * boost;
    float side_w2 = side_w * boost;
    if (sb_never_below && std::fabs(side_out) < std::fabs(side_raw)) {
        side_out = side_raw;
        side_w2 = side_w;
    }
    s[left] = mid_raw + side_out;
    s[right] = mid_raw - side_out;
    x[left] = (mid_w + side_w2) * wb;
    x[right] = (mid_w - side_w2) * wb;
    if (sb_meter_read[1]) {
        sb_boosted_side_sum = std::fabs(side_out);
        sb_meter_read[1] = 0;
    } else {
        sb_boosted_side_sum += std::fabs(side_out);
    }
}

// Each band's gain follows its detector, which hears the band with its
// neighbours (lanes two away); the lowest and the highest band lack a
// neighbour, and a share of their own value stands in. The bands do not
// interact here: one gain law over all lanes.
void ClassicMultiband::follow_band_gains(const BlockPlan& p, const SampleLanes& v, float wb, Chunks& gain) {
    using namespace f4;
    float* ramp = gain_ramp[0];
    for (int q = 0; q < chunks; ++q) {
        const int k = 4 * q;
        const Float4 below =
            q > 0 ? middle_pairs(v.raw[q - 1], v.raw[q]) : low_pairs(missing_neighbour * v.raw[0], v.raw[0]);
        const Float4 above = q + 1 < chunks ? middle_pairs(v.raw[q], v.raw[q + 1])
                                            : high_pairs(v.raw[q], missing_neighbour * v.raw[q]);
        const Float4 x = v.x[q];
        const Float4 d = max(abs(load(p.weight + k) * (below + x + above)), abs(x));
        Float4 g = load(band_gain[0] + k), r = load(ramp + k);
        follow_band_gain4(d, load(p.limit + k) * wb, p.share, load(p.up + k), load(p.up4 + k), load(p.down + k),
                          load(p.keep + k), g, r);
        store(band_gain[0] + k, g);
        store(ramp + k, r);
        gain[q] = g;
    }
}

// The applied gain never exceeds the mean of the band and its neighbours, so
// a band cannot stand far above them. The band below has already moved this
// sample, the band above has not (`before`); the highest band is its own
// upper neighbour, the lowest its own lower one. Locked, bands 1 and 2 count
// with their lock gains.
void ClassicMultiband::apply_band_gains(const BlockPlan& p, const Chunks& before, const Chunks& gain,
                                        const SampleLanes& v, Chunks& out) {
    using namespace f4;
    Chunks own, earlier, later;
    for (int q = 0; q < chunks; ++q) own[q] = gain[q];
    for (int q = 0; q + 1 < chunks; ++q) later[q] = middle_pairs(before[q], before[q + 1]);
    later[chunks - 1] = high_pairs(before[chunks - 1], gain[chunks - 1]);
    if (p.lock) {
        own[0] = Float4{lock_gain[0][0], lock_gain[0][1], lock_gain[1][0], lock_gain[1][1]};
        later[0][0] = lock_gain[1][0];
        later[0][1] = lock_gain[1][1];
    }
    earlier[0] = low_pairs(own[0], own[0]);
    for (int q = 1; q < chunks; ++q) earlier[q] = middle_pairs(own[q - 1], own[q]);

    const float protection = voice_protection;
    for (int q = 0; q < chunks; ++q) {
        const int k = 4 * q;
        Float4 applied = min(own[q], (earlier[q] + own[q] + later[q]) * (1.0f / 3.0f));
        if (p.voice) applied = max(applied, min(applied * protection, load(voice_level[0] + k)));
        store(band_applied_gain[0] + k, applied);
        out[q] = v.s[q] * applied * load(steep_gain[0] + k);
    }
}

// The band's clipper at its clip level, shaped by the analysis window; the
// meters keep the largest clip amount.
void ClassicMultiband::clip_band_lanes(const BlockPlan& p, int i, const Chunks& out, Chunks& clipped,
                                       f4::Mask4 (&over)[chunks]) {
    using namespace f4;
    const float clip_window = 0.8f * p.aw[i] + 0.2f;
    const float aw = p.aw[i], ow = p.ow[i];
    for (int q = 0; q < chunks; ++q) {
        const int k = 4 * q;
        const Float4 x = out[q];
        const Float4 clip_level = load(p.clip_limit + k) * clip_window;
        const Float4 magnitude = abs(x);
        const Mask4 clips = (load(p.clip_on + k) > 0.0f) & (magnitude > clip_level);
        over[q] = clips;
        clipped[q] = x;
        // Most samples clip nowhere: the meters' division waits for a clip.
        if (!any(clips)) continue;
        const Float4 amount = (1.0f - clip_level / magnitude) * aw * ow;
        const Float4 peak = load(clip_peak[0] + k), meter = load(clip_meter[0] + k);
        store(clip_peak[0] + k, select(clips, max(peak, amount), peak));
        store(clip_meter[0] + k, select(clips, max(meter, amount), meter));
        clip_lane_count[q] -= clips;  // a set mask lane is -1
        clipped[q] = select(clips, copysign(clip_level, x), x);
    }
}

// The clipping bands' sum, band by band: each band's output before its
// clipper, then the clip's change.
void ClassicMultiband::add_band_sums(const BlockPlan& p, const Chunks& out, const Chunks& clipped,
                                     const f4::Mask4 (&over)[chunks], float (&sum)[2]) {
    for (int k = 0; k < lanes; ++k) {
        if (!(p.clip_on[k] > 0.0f)) continue;
        const int q = k / 4, e = k % 4, c = k % 2;
        sum[c] += out[q][e];
        if (over[q][e]) sum[c] += clipped[q][e] - out[q][e];
    }
}

// The bands that push the sum over the total limit give up the excess in
// proportion to their share.
void ClassicMultiband::limit_total(const BlockPlan& p, int i, const float (&sum)[2]) {
    for (int c = 0; c < 2; ++c) {
        const float magnitude = std::fabs(sum[c]);
        if (!(magnitude > total_limit)) continue;
        const bool negative = std::signbit(sum[c]);
        float same = 0.0f;
        for (int b = 0; b < bands; ++b) {
            const float v = p.output[b][2 * i + c];
            if (std::signbit(v) == negative) same += v;
        }
        same = std::fabs(same);
        if (!(same > 0.0f)) continue;
        const float keep = 1.0f - (magnitude - total_limit) / same;
        for (int b = 0; b < bands; ++b) {
            float& v = p.output[b][2 * i + c];
            if (std::signbit(v) == negative) v *= keep;
        }
    }
}

ClassicMultiband::SynthesisSpan ClassicMultiband::synthesis_span(int k) const {
    const int n = frame_size;
    const int b = k - 1;
    int taper = 3;
    if (k > 2) {
        const int taper_base = std::clamp(n / 128, 3, 16);
        const float settle = static_cast<float>(clip_count[b]) + 20000000.0f * follower_speed(band_downspeed[b]) *
                             follower_speed(band_upspeed[b]);
        taper = std::max(n * k / 2048, std::max(0, taper_base - bin_index(settle)));
    }
    const int32_t* e = band_edges[k];
    const int lo = std::max(e[0], 0);
    int hi = std::min(e[3], half_size);
    if (lowpass_active) hi = std::min(hi, lowpass_bin);
    const float step = taper > 0 ? 1.0f / static_cast<float>(taper) : 0.0f;
    return {lo, hi, taper, step};
}

void ClassicMultiband::synthesize() {
    const int n = frame_size;
    const int half = half_size;
    float* entries = result_buffer;
    if (!clip_bands && !post_filter && !flat_response) {
        for (int i = 0; i < n; ++i) {
            float l = 0.0f, r = 0.0f;
            for (int k = 1; k <= bands; ++k) {
                l += band_output(k)[2 * i];
                r += band_output(k)[2 * i + 1];
            }
            entries[4 * i] = l;
            entries[4 * i + 2] = r;
        }
        return;
    }
    // Bands that clipped (or all, with the post filter or the flat response)
    // are added through the spectrum, where the distortion of the clipping
    // is kept to the band's own bins and a short taper beside them.
    bool spectral = false;
    for (int k = 1; k <= bands; ++k) {
        const int b = k - 1;
        const float* band = band_output(k);
        if (!post_filter && clip_count[b] == 0 && !flat_response) {
            for (int i = 0; i < n; ++i) {
                direct_sum[0][i] += band[2 * i];
                direct_sum[1][i] += band[2 * i + 1];
            }
            continue;
        }
        if (!spectral) {
            clear_sum_spectra();
            spectral = true;
        }
        transform_band(band);
        if (flat_response) {
            add_band_edges(k);
            continue;
        }
        const SynthesisSpan s = synthesis_span(k);
        for (int bin = s.lo; bin < s.hi; ++bin) add_band_bin(bin, 1.0f);
        for (int j = 0; j < s.taper && s.hi + j <= half; ++j)
            add_band_bin(s.hi + j, 1.0f - static_cast<float>(j) * s.step);
        for (int j = 0; j < std::min(s.taper, s.lo); ++j)
            add_band_bin(s.lo - 1 - j, 1.0f - static_cast<float>(j) * s.step);
    }
    if (spectral) {
        float* l = nullptr;
        float* r = nullptr;
        inverse_sum_spectra(&l, &r);
        for (int i = 0; i < n; ++i) {
            direct_sum[0][i] += l[i];
            direct_sum[1][i] += r[i];
        }
    }
    write_result(direct_sum[0], direct_sum[1]);
}
