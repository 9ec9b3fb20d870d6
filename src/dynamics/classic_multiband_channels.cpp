// The classic multiband compressor with its two channels apart: each channel
// on a worker lane of its own, its ten bands in three vectors of four lanes
// (band b is lane b). Every step mirrors the two-channel step of the same
// name in classic_multiband.cpp operation for operation, so the results are
// the same to the bit; only the lanes a value sits in differ.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dynamics/band_gain_follower.h"
#include "dynamics/classic_multiband.h"

namespace {

constexpr int bands = ClassicMultiband::bands;

// A band's gain for the voice protection: outside the ten bands a neighbour
// counts as untouched.
float channel_gain_or_one(const float* g, int b) { return b >= 0 && b < bands ? g[b] : 1.0f; }

}  // namespace

bool ClassicMultiband::channels_apart() const {
    // The embedded stereo boost mixes the channels of a band; everything else
    // works on one channel at a time.
    return use_multicore && !stereo_boost_inside && channel_workers.has_worker(1) && channel_rows;
}

void ClassicMultiband::channel_lane_main(void* owner, int lane) {
    static_cast<ClassicMultiband*>(owner)->run_channel(lane);
}

// The two-channel plan's settings, one lane per band; the idle lanes get a
// harmless band (no clipping, no attack, no drift).
void ClassicMultiband::plan_channels() {
    const BlockPlan& p = *lane_plan;
    ChannelPlan& cp = channel_plan;
    for (int b = 0; b < channel_lanes; ++b) {
        const bool band = b < bands;
        const int k = 2 * std::min(b, bands - 1);
        cp.limit[b] = band ? p.limit[k] : 1.0f;
        cp.up[b] = band ? p.up[k] : 0.0f;
        cp.up4[b] = band ? p.up4[k] : 0.0f;
        cp.down[b] = band ? p.down[k] : 0.0f;
        cp.keep[b] = band ? p.keep[k] : 1.0f;
        cp.weight[b] = band ? p.weight[k] : 0.0f;
        cp.clip_on[b] = band ? p.clip_on[k] : 0.0f;
        cp.clip_limit[b] = band ? p.clip_limit[k] : 1.0f;
    }
}

void ClassicMultiband::gather_channel(ChannelState& s, int c) const {
    for (int b = 0; b < channel_lanes; ++b) {
        const bool band = b < bands;
        s.gain[b] = band ? band_gain[b][c] : 1.0f;
        s.ramp[b] = band ? gain_ramp[b][c] : 1.0f;
        s.applied[b] = band ? band_applied_gain[b][c] : 1.0f;
        s.steep_gain[b] = band ? steep_gain[b][c] : 1.0f;
        s.steep_step[b] = band ? steep_step[b][c] : 0.0f;
        s.env_up_min[b] = band ? env_up_min[b][c] : 1.0f;
        s.env_up_max[b] = band ? env_up_max[b][c] : 1.0f;
        s.env_down_min[b] = band ? env_down_min[b][c] : 1.0f;
        s.env_down_max[b] = band ? env_down_max[b][c] : 1.0f;
        s.voice_level[b] = band ? voice_level[b][c] : 0.0f;
        s.clip_meter[b] = band ? clip_meter[b][c] : 0.0f;
        s.clip_peak[b] = band ? clip_peak[b][c] : 0.0f;
    }
    for (f4::Mask4& count : s.clip_count) count = f4::Mask4{};
    s.lock_gain[0] = lock_gain[0][c];
    s.lock_gain[1] = lock_gain[1][c];
    s.steep_counter = s.saved_steep_counter = steep_counter;
}

void ClassicMultiband::scatter_channel(const ChannelState& s, int c) {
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
        voice_level[b][c] = s.voice_level[b];
        clip_meter[b][c] = s.clip_meter[b];
        clip_peak[b][c] = s.clip_peak[b];
    }
    lock_gain[0][c] = s.lock_gain[0];
    lock_gain[1][c] = s.lock_gain[1];
}

// The channel's column of the state the next block starts from (the stereo
// boost's state is not touched on this path and stays saved as it was).
void ClassicMultiband::save_channel(ChannelState& s, int c) {
    for (int b = 0; b < bands; ++b) {
        saved.band_gain[b][c] = s.gain[b];
        saved.gain_ramp[b][c] = s.ramp[b];
        saved.band_applied_gain[b][c] = s.applied[b];
        saved.steep_gain[b][c] = s.steep_gain[b];
        saved.steep_step[b][c] = s.steep_step[b];
        saved.env_up_min[b][c] = s.env_up_min[b];
        saved.env_up_max[b][c] = s.env_up_max[b];
        saved.env_down_min[b][c] = s.env_down_min[b];
        saved.env_down_max[b][c] = s.env_down_max[b];
    }
    s.saved_steep_counter = s.steep_counter;
}

void ClassicMultiband::run_channel(int c) {
    const BlockPlan& p = *lane_plan;
    ChannelState& s = channel_state[c];
    gather_channel(s, c);
    const int save_at = save_frame();
    for (int i = 0; i < p.n; ++i) {
        channel_sample(p, s, c, i);
        if (i == save_at) save_channel(s, c);
    }
    scatter_channel(s, c);
}

// The channels' rows back into the interleaved band outputs the synthesis
// reads.
void ClassicMultiband::interleave_channel_outputs() {
    const int n = frame_size;
    for (int b = 0; b < bands; ++b) {
        float* out = band_output(b + 1);
        const float* l = channel_state[0].output[b];
        const float* r = channel_state[1].output[b];
        for (int i = 0; i < n; ++i) {
            out[2 * i] = l[i];
            out[2 * i + 1] = r[i];
        }
    }
}

void ClassicMultiband::channel_sample(const BlockPlan& p, ChannelState& s, int c, int i) {
    if (steepness_on) channel_steepness(s);
    if (p.voice) channel_voices(p, s);
    if (p.lock) channel_lock(p, s);

    const float wb = i < p.overlap ? 1.0f : p.ow[i];
    ChannelChunks sv, x;
    channel_read(p, c, i, sv, x);
    ChannelChunks before, gain, out, clipped;
    for (int q = 0; q < channel_chunks; ++q) before[q] = f4::load(s.gain + 4 * q);
    channel_follow(s, x, wb, gain);
    channel_apply(p, s, before, gain, sv, out);
    f4::Mask4 over[channel_chunks];
    channel_clip(p, s, i, out, clipped, over);
    for (int b = 0; b < bands; ++b) s.output[b][i] = clipped[b / 4][b % 4];
    if (p.total) channel_total(s, i, out, clipped, over);
}

void ClassicMultiband::channel_steepness(ChannelState& s) {
    if (s.steep_counter + 1 < steep_period) {
        ++s.steep_counter;
    } else {
        s.steep_counter = 0;
        channel_steepness_targets(s);
    }
    for (int k = 0; k < channel_lanes; k += 4)
        f4::store(s.steep_gain + k, f4::load(s.steep_gain + k) + f4::load(s.steep_step + k));
}

// As `update_steepness_targets` with `sweep_gain_envelopes`, for one channel.
void ClassicMultiband::channel_steepness_targets(ChannelState& s) {
    float* a = s.applied;
    if (eq_enabled)
        for (int b = 0; b < bands; ++b) a[b] *= band_eq[b];
    s.env_up_min[0] = s.env_up_max[0] = a[0];
    for (int b = 0; b + 1 < bands; ++b) {
        s.env_up_min[b + 1] = std::min(a[b + 1], s.env_up_min[b] * ratio_limit[b + 1]);
        s.env_up_max[b + 1] = std::max(a[b + 1], s.env_up_max[b] * ratio_inverse[b + 1]);
    }
    s.env_down_min[bands - 1] = s.env_down_max[bands - 1] = a[bands - 1];
    // Upwards as the two-channel sweep runs: each band reads its upper
    // neighbour's envelope of the previous update.
    for (int b = 0; b + 1 < bands; ++b) {
        s.env_down_min[b] = std::min(a[b], s.env_down_min[b + 1] * ratio_limit[b]);
        s.env_down_max[b] = std::max(a[b], s.env_down_max[b + 1] * ratio_inverse[b]);
    }
    using namespace f4;
    for (int k = 0; k < channel_lanes; k += 4) {
        const Float4 lo = min(load(s.env_up_min + k), load(s.env_down_min + k));
        const Float4 hi = max(load(s.env_up_max + k), load(s.env_down_max + k));
        const Float4 target = 2.0f / (1.0f / lo + 1.0f / hi) / load(s.applied + k);
        store(s.steep_step + k, (target - load(s.steep_gain + k)) * (1.0f / steep_period));
    }
}

void ClassicMultiband::channel_voices(const BlockPlan& p, ChannelState& s) {
    for (float& v : s.voice_level) v = 0.0f;
    for (int b = p.voice_first; b <= p.voice_last; ++b) {
        const float around = std::max(channel_gain_or_one(s.gain, b - 1), channel_gain_or_one(s.gain, b + 1));
        const float outer = std::min(channel_gain_or_one(s.gain, b - 2), channel_gain_or_one(s.gain, b + 2));
        s.voice_level[b] = std::max(s.gain[b], std::min(outer, around));
    }
}

void ClassicMultiband::channel_lock(const BlockPlan& p, ChannelState& s) {
    const float r1 = 1.0f / s.gain[0];
    const float r2 = 1.0f / s.gain[1];
    s.lock_gain[0] = 1.0f / ((1.0f - p.lock_share) * r1 + p.lock_share * r2);
    s.lock_gain[1] = 1.0f / (p.lock_share * r1 + (1.0f - p.lock_share) * r2);
}

// A channel's sample of every band, four bands to a vector and the idle lanes
// 0. Built in registers: lanes stored one by one and read back four at a
// time would stall the processor.
static f4::Float4 band_chunk(const float* const* rows, int q, int at) {
    static_assert(ClassicMultiband::bands == 10, "three vectors, the last with two bands");
    if (q < 2) return f4::Float4{rows[4 * q][at], rows[4 * q + 1][at], rows[4 * q + 2][at], rows[4 * q + 3][at]};
    return f4::Float4{rows[8][at], rows[9][at], 0.0f, 0.0f};
}

void ClassicMultiband::channel_read(const BlockPlan& p, int c, int i, ChannelChunks& sv, ChannelChunks& x) {
    for (int q = 0; q < channel_chunks; ++q) sv[q] = band_chunk(p.signal, q, 2 * i + c);
    if (i < p.overlap) {
        const int j = i + p.n - p.overlap;
        const float w_now = p.ow[i], w_then = p.ow[j];
        for (int q = 0; q < channel_chunks; ++q)
            x[q] = sv[q] * w_now + band_chunk(p.previous_signal, q, 2 * j + c) * w_then;
    } else {
        for (int q = 0; q < channel_chunks; ++q) x[q] = sv[q];
    }
}

// The detector of band b hears bands b - 1 and b + 1: the lanes one away.
void ClassicMultiband::channel_follow(ChannelState& s, const ChannelChunks& x, float wb, ChannelChunks& gain) {
    using namespace f4;
    const ChannelPlan& cp = channel_plan;
    constexpr int last = channel_chunks - 1;
    constexpr int top = (bands - 1) % 4;  // the highest band's lane in the last vector
    static_assert(top == 1, "the shuffles below place the highest band in lane 1");
    for (int q = 0; q < channel_chunks; ++q) {
        const int k = 4 * q;
        const Float4 below = q > 0 ? __builtin_shufflevector(x[q - 1], x[q], 3, 4, 5, 6)
                                   : __builtin_shufflevector(missing_neighbour * x[0], x[0], 0, 4, 5, 6);
        const Float4 above = q < last ? __builtin_shufflevector(x[q], x[q + 1], 1, 2, 3, 4)
                                      : __builtin_shufflevector(x[q], missing_neighbour * x[q], 1, 5, 6, 7);
        const Float4 d = max(abs(load(cp.weight + k) * (below + x[q] + above)), abs(x[q]));
        Float4 g = load(s.gain + k), r = load(s.ramp + k);
        follow_band_gain4(d, load(cp.limit + k) * wb, lane_plan->share, load(cp.up + k), load(cp.up4 + k),
                          load(cp.down + k), load(cp.keep + k), g, r);
        store(s.gain + k, g);
        store(s.ramp + k, r);
        gain[q] = g;
    }
}

void ClassicMultiband::channel_apply(const BlockPlan& p, ChannelState& s, const ChannelChunks& before,
                                     const ChannelChunks& gain, const ChannelChunks& sv, ChannelChunks& out) {
    using namespace f4;
    constexpr int last = channel_chunks - 1;
    ChannelChunks own, earlier, later;
    for (int q = 0; q < channel_chunks; ++q) own[q] = gain[q];
    for (int q = 0; q < last; ++q) later[q] = __builtin_shufflevector(before[q], before[q + 1], 1, 2, 3, 4);
    // The highest band (lane 1 of the last vector) is its own upper neighbour.
    later[last] = __builtin_shufflevector(before[last], gain[last], 1, 5, 6, 7);
    if (p.lock) {
        own[0][0] = s.lock_gain[0];
        own[0][1] = s.lock_gain[1];
        later[0][0] = s.lock_gain[1];
    }
    earlier[0] = __builtin_shufflevector(own[0], own[0], 0, 0, 1, 2);
    for (int q = 1; q < channel_chunks; ++q) earlier[q] = __builtin_shufflevector(own[q - 1], own[q], 3, 4, 5, 6);

    const float protection = voice_protection;
    for (int q = 0; q < channel_chunks; ++q) {
        const int k = 4 * q;
        Float4 applied = min(own[q], (earlier[q] + own[q] + later[q]) * (1.0f / 3.0f));
        if (p.voice) applied = max(applied, min(applied * protection, load(s.voice_level + k)));
        store(s.applied + k, applied);
        out[q] = sv[q] * applied * load(s.steep_gain + k);
    }
}

void ClassicMultiband::channel_clip(const BlockPlan& p, ChannelState& s, int i, const ChannelChunks& out,
                                    ChannelChunks& clipped, f4::Mask4 (&over)[channel_chunks]) {
    using namespace f4;
    const ChannelPlan& cp = channel_plan;
    const float clip_window = 0.8f * p.aw[i] + 0.2f;
    const float aw = p.aw[i], ow = p.ow[i];
    for (int q = 0; q < channel_chunks; ++q) {
        const int k = 4 * q;
        const Float4 x = out[q];
        const Float4 clip_level = load(cp.clip_limit + k) * clip_window;
        const Float4 magnitude = abs(x);
        const Mask4 clips = (load(cp.clip_on + k) > 0.0f) & (magnitude > clip_level);
        over[q] = clips;
        clipped[q] = x;
        if (!any(clips)) continue;
        const Float4 amount = (1.0f - clip_level / magnitude) * aw * ow;
        const Float4 peak = load(s.clip_peak + k), meter = load(s.clip_meter + k);
        store(s.clip_peak + k, select(clips, max(peak, amount), peak));
        store(s.clip_meter + k, select(clips, max(meter, amount), meter));
        s.clip_count[q] -= clips;  // a set mask lane is -1
        clipped[q] = select(clips, copysign(clip_level, x), x);
    }
}

// As `add_band_sums` and `limit_total` for one channel's rows.
void ClassicMultiband::channel_total(ChannelState& s, int i, const ChannelChunks& out, const ChannelChunks& clipped,
                                     const f4::Mask4 (&over)[channel_chunks]) {
    const ChannelPlan& cp = channel_plan;
    float sum = 0.0f;
    for (int b = 0; b < bands; ++b) {
        if (!(cp.clip_on[b] > 0.0f)) continue;
        const int q = b / 4, e = b % 4;
        sum += out[q][e];
        if (over[q][e]) sum += clipped[q][e] - out[q][e];
    }
    const float magnitude = std::fabs(sum);
    if (!(magnitude > total_limit)) return;
    const bool negative = std::signbit(sum);
    float same = 0.0f;
    for (int b = 0; b < bands; ++b) {
        const float v = s.output[b][i];
        if (std::signbit(v) == negative) same += v;
    }
    same = std::fabs(same);
    if (!(same > 0.0f)) return;
    const float keep = 1.0f - (magnitude - total_limit) / same;
    for (int b = 0; b < bands; ++b) {
        float& v = s.output[b][i];
        if (std::signbit(v) == negative) v *= keep;
    }
}
