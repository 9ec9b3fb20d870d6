// The per-sample steps of one classic multiband channel, for vectors of W
// lanes (4, 8 or 16). Included by the four-lane source and, under the AVX and
// AVX-512 targets, by the eight- and sixteen-lane ones: everything here has internal linkage, so each source
// keeps its own copy compiled for its own instructions, and nothing here
// calls the standard library (whose shared inline copies must not pick up
// AVX instructions). Each step is the two-channel step of the same name in
// classic_multiband.cpp, operation for operation; the comparisons choose the
// operands as std::min and std::max do.
#pragma once

#include <cstdint>
#include <cstring>

#include "dynamics/classic_multiband_channel.h"

namespace {
namespace channel_kernel {

constexpr int bands = ClassicChannelBlock::bands;
constexpr float missing_neighbour = ClassicChannelBlock::missing_neighbour;
constexpr int steep_period = ClassicChannelBlock::steep_period;

template <int W>
struct Vectors;
template <>
struct Vectors<4> {
    using V = float __attribute__((vector_size(16)));
    using M = int32_t __attribute__((vector_size(16)));
};
template <>
struct Vectors<8> {
    using V = float __attribute__((vector_size(32)));
    using M = int32_t __attribute__((vector_size(32)));
};
template <>
struct Vectors<16> {
    using V = float __attribute__((vector_size(64)));
    using M = int32_t __attribute__((vector_size(64)));
};

template <int W>
struct Kernel {
    using V = typename Vectors<W>::V;
    using M = typename Vectors<W>::M;
    // The vectors that hold the ten bands; the highest band's lane in the
    // last (lane 1 with four or eight lanes, lane 9 with sixteen: one vector).
    static constexpr int chunks = (bands + W - 1) / W;
    static constexpr int last = chunks - 1;
    static constexpr int top = (bands - 1) % W;
    static_assert(top == (W == 16 ? 9 : 1), "the shuffles below place the highest band in this lane");
    static_assert(chunks * W <= ClassicChannelBlock::lanes, "the per-lane arrays hold every vector");
    using Chunks = V[chunks];
    using Masks = M[chunks];

    static float smin(float a, float b) { return b < a ? b : a; }
    static float smax(float a, float b) { return a < b ? b : a; }
    static float gain_or_one(const float* g, int b) { return b >= 0 && b < bands ? g[b] : 1.0f; }

    static V load(const float* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, V v) { std::memcpy(p, &v, sizeof v); }
    static V splat(float x) { return V{} + x; }
    static V select(M m, V yes, V no) { return m ? yes : no; }
    static V vmin(V a, V b) { return select(b < a, b, a); }
    static V vmax(V a, V b) { return select(a < b, b, a); }
    static V vabs(V x) { return reinterpret_cast<V>(reinterpret_cast<M>(x) & 0x7fffffff); }
    static V vcopysign(V magnitude, V sign) {
        return reinterpret_cast<V>((reinterpret_cast<M>(magnitude) & 0x7fffffff) |
                                   (reinterpret_cast<M>(sign) & static_cast<int32_t>(0x80000000u)));
    }
    static bool any(M m) {
        uint64_t part[W / 2];
        std::memcpy(part, &m, sizeof part);
        uint64_t all = 0;
        for (uint64_t p : part) all |= p;
        return all != 0;
    }

    // Lane b gets lane b - 1: the band below. In the first vector lane 0
    // gets `first`'s lane 0.
    static V from_below(V previous, V current) {
        if constexpr (W == 4) return __builtin_shufflevector(previous, current, 3, 4, 5, 6);
        else if constexpr (W == 8) return __builtin_shufflevector(previous, current, 7, 8, 9, 10, 11, 12, 13, 14);
        else
            return __builtin_shufflevector(previous, current, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                           28, 29, 30);
    }
    static V from_below_first(V first, V current) {
        if constexpr (W == 4) return __builtin_shufflevector(first, current, 0, 4, 5, 6);
        else if constexpr (W == 8) return __builtin_shufflevector(first, current, 0, 8, 9, 10, 11, 12, 13, 14);
        else
            return __builtin_shufflevector(first, current, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                           29, 30);
    }
    // Lane b gets lane b + 1: the band above.
    static V from_above(V current, V next) {
        if constexpr (W == 4) return __builtin_shufflevector(current, next, 1, 2, 3, 4);
        else if constexpr (W == 8) return __builtin_shufflevector(current, next, 1, 2, 3, 4, 5, 6, 7, 8);
        else
            return __builtin_shufflevector(current, next, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    }
    // The last vector: the lanes below the highest band's get the lane above
    // in `current`, the highest band's gets its own lane of `own`; the idle
    // lanes anything.
    static V from_above_last(V current, V own) {
        if constexpr (W == 4) return __builtin_shufflevector(current, own, 1, 5, 6, 7);
        else if constexpr (W == 8) return __builtin_shufflevector(current, own, 1, 9, 10, 11, 12, 13, 14, 15);
        else
            return __builtin_shufflevector(current, own, 1, 2, 3, 4, 5, 6, 7, 8, 9, 25, 26, 27, 28, 29, 30, 31);
    }

    // The band rows lie a fixed stride apart: one pointer per kind of row,
    // kept in a register through the block, reaches every band at a
    // constant offset (ten pointers each would be read from memory again
    // every sample).
    struct Rows {
        const float* signal;
        const float* previous_signal;
        float* output;
    };
    static constexpr long stride = ClassicChannelBlock::row_stride;

    // One frame of every band of the channel, built in registers: lanes
    // stored one by one and read back a vector at a time would stall the
    // processor.
    static V band_vector(const float* row, int q, int at) {
        const float* r = row + at;
        if constexpr (W == 4) {
            if (q < 2)
                return V{r[(4 * q) * stride], r[(4 * q + 1) * stride], r[(4 * q + 2) * stride],
                         r[(4 * q + 3) * stride]};
            return V{r[8 * stride], r[9 * stride], 0.0f, 0.0f};
        } else if constexpr (W == 8) {
            if (q == 0)
                return V{r[0], r[stride], r[2 * stride], r[3 * stride],
                         r[4 * stride], r[5 * stride], r[6 * stride], r[7 * stride]};
            return V{r[8 * stride], r[9 * stride], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        } else {
            (void)q;
            return V{r[0], r[stride], r[2 * stride], r[3 * stride], r[4 * stride], r[5 * stride], r[6 * stride],
                     r[7 * stride], r[8 * stride], r[9 * stride], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        }
    }

    // The gain law of `follow_band_gain4`.
    static void follow_gain(V d, V limit, float share, V up, V up4, V down, V keep, V& g, V& r) {
        const V e = (d + share * limit) * g;
        const M attack = e > limit;
        g = select(attack, g * (keep + down * limit / e), g);
        r = select(attack, splat(0.0f), r);
        r = vmin(splat(1.0f), r + up4);
        g = g * (1.0f - up * r) + up * r;
    }

    static void steepness_targets(ClassicChannelBlock& k) {
        ClassicChannelBlock::State& s = k.state;
        float* a = s.applied;
        if (k.eq)
            for (int b = 0; b < bands; ++b) a[b] *= k.band_eq[b];
        s.env_up_min[0] = s.env_up_max[0] = a[0];
        for (int b = 0; b + 1 < bands; ++b) {
            s.env_up_min[b + 1] = smin(a[b + 1], s.env_up_min[b] * k.ratio_limit[b + 1]);
            s.env_up_max[b + 1] = smax(a[b + 1], s.env_up_max[b] * k.ratio_inverse[b + 1]);
        }
        // Upwards, as the two-channel sweep runs: each band reads its upper
        // neighbour's envelope of the previous update.
        s.env_down_min[bands - 1] = s.env_down_max[bands - 1] = a[bands - 1];
        for (int b = 0; b + 1 < bands; ++b) {
            s.env_down_min[b] = smin(a[b], s.env_down_min[b + 1] * k.ratio_limit[b]);
            s.env_down_max[b] = smax(a[b], s.env_down_max[b + 1] * k.ratio_inverse[b]);
        }
        for (int j = 0; j < chunks * W; j += W) {
            const V lo = vmin(load(s.env_up_min + j), load(s.env_down_min + j));
            const V hi = vmax(load(s.env_up_max + j), load(s.env_down_max + j));
            const V target = 2.0f / (1.0f / lo + 1.0f / hi) / load(s.applied + j);
            store(s.steep_step + j, (target - load(s.steep_gain + j)) * (1.0f / steep_period));
        }
    }

    static void advance_steepness(ClassicChannelBlock& k) {
        ClassicChannelBlock::State& s = k.state;
        if (s.steep_counter + 1 < steep_period) {
            ++s.steep_counter;
        } else {
            s.steep_counter = 0;
            steepness_targets(k);
        }
        for (int j = 0; j < chunks * W; j += W)
            store(s.steep_gain + j, load(s.steep_gain + j) + load(s.steep_step + j));
    }

    static void protect_voices(ClassicChannelBlock& k) {
        const float* g = k.state.gain;
        for (float& v : k.voice_level) v = 0.0f;
        for (int b = k.voice_first; b <= k.voice_last; ++b) {
            const float around = smax(gain_or_one(g, b - 1), gain_or_one(g, b + 1));
            const float outer = smin(gain_or_one(g, b - 2), gain_or_one(g, b + 2));
            k.voice_level[b] = smax(g[b], smin(outer, around));
        }
    }

    static void lock_low_bands(ClassicChannelBlock& k) {
        const float r1 = 1.0f / k.state.gain[0];
        const float r2 = 1.0f / k.state.gain[1];
        k.lock_gain[0] = 1.0f / ((1.0f - k.lock_share) * r1 + k.lock_share * r2);
        k.lock_gain[1] = 1.0f / (k.lock_share * r1 + (1.0f - k.lock_share) * r2);
    }

    static void read_band_samples(const ClassicChannelBlock& k, const Rows& rows, int i, Chunks& s, Chunks& x) {
        for (int q = 0; q < chunks; ++q) s[q] = band_vector(rows.signal, q, i);
        if (i < k.overlap) {
            const int j = i + k.n - k.overlap;
            const float w_now = k.ow[i], w_then = k.ow[j];
            for (int q = 0; q < chunks; ++q)
                x[q] = s[q] * w_now + band_vector(rows.previous_signal, q, j) * w_then;
        } else {
            for (int q = 0; q < chunks; ++q) x[q] = s[q];
        }
    }

    // The detector of band b hears bands b - 1 and b + 1: the lanes one away.
    static void follow_band_gains(ClassicChannelBlock& k, const Chunks& x, float wb, Chunks& gain) {
        ClassicChannelBlock::State& s = k.state;
        for (int q = 0; q < chunks; ++q) {
            const int j = W * q;
            const V below = q > 0 ? from_below(x[q - 1], x[q]) : from_below_first(missing_neighbour * x[0], x[0]);
            const V above = q < last ? from_above(x[q], x[q + 1]) : from_above_last(x[q], missing_neighbour * x[q]);
            const V d = vmax(vabs(load(k.weight + j) * (below + x[q] + above)), vabs(x[q]));
            V g = load(s.gain + j), r = load(s.ramp + j);
            follow_gain(d, load(k.limit + j) * wb, k.share, load(k.up + j), load(k.up4 + j), load(k.down + j),
                        load(k.keep + j), g, r);
            store(s.gain + j, g);
            store(s.ramp + j, r);
            gain[q] = g;
        }
    }

    static void apply_band_gains(ClassicChannelBlock& k, const Chunks& before, const Chunks& gain,
                                 const Chunks& s, Chunks& out) {
        ClassicChannelBlock::State& st = k.state;
        Chunks own, earlier, later;
        for (int q = 0; q < chunks; ++q) own[q] = gain[q];
        for (int q = 0; q < last; ++q) later[q] = from_above(before[q], before[q + 1]);
        // The highest band is its own upper neighbour.
        later[last] = from_above_last(before[last], gain[last]);
        if (k.lock) {
            own[0][0] = k.lock_gain[0];
            own[0][1] = k.lock_gain[1];
            later[0][0] = k.lock_gain[1];
        }
        // The lowest band is its own lower neighbour.
        earlier[0] = from_below_first(own[0], own[0]);
        for (int q = 1; q < chunks; ++q) earlier[q] = from_below(own[q - 1], own[q]);

        for (int q = 0; q < chunks; ++q) {
            const int j = W * q;
            V applied = vmin(own[q], (earlier[q] + own[q] + later[q]) * (1.0f / 3.0f));
            if (k.voice) applied = vmax(applied, vmin(applied * k.protection, load(k.voice_level + j)));
            store(st.applied + j, applied);
            out[q] = s[q] * applied * load(st.steep_gain + j);
        }
    }

    static void clip_band_lanes(ClassicChannelBlock& k, int i, const Chunks& out, Chunks& clipped, Masks& over) {
        const float clip_window = 0.8f * k.aw[i] + 0.2f;
        const float aw = k.aw[i], ow = k.ow[i];
        for (int q = 0; q < chunks; ++q) {
            const int j = W * q;
            const V x = out[q];
            const V clip_level = load(k.clip_limit + j) * clip_window;
            const V magnitude = vabs(x);
            const M clips = (load(k.clip_on + j) > 0.0f) & (magnitude > clip_level);
            over[q] = clips;
            clipped[q] = x;
            // Most samples clip nowhere: the meters' division waits for a clip.
            if (!any(clips)) continue;
            const V amount = (1.0f - clip_level / magnitude) * aw * ow;
            const V peak = load(k.clip_peak + j), meter = load(k.clip_meter + j);
            store(k.clip_peak + j, select(clips, vmax(peak, amount), peak));
            store(k.clip_meter + j, select(clips, vmax(meter, amount), meter));
            M count;
            std::memcpy(&count, k.clip_count + j, sizeof count);
            count -= clips;  // a set mask lane is -1
            std::memcpy(k.clip_count + j, &count, sizeof count);
            clipped[q] = select(clips, vcopysign(clip_level, x), x);
        }
    }

    // As `add_band_sums` and `limit_total`, on this channel's rows.
    static void limit_total(ClassicChannelBlock& k, const Rows& rows, int i, const Chunks& out,
                            const Chunks& clipped, const Masks& over) {
        float sum = 0.0f;
        for (int b = 0; b < bands; ++b) {
            if (!(k.clip_on[b] > 0.0f)) continue;
            const int q = b / W, e = b % W;
            sum += out[q][e];
            if (over[q][e]) sum += clipped[q][e] - out[q][e];
        }
        const float magnitude = __builtin_fabsf(sum);
        if (!(magnitude > k.total_limit)) return;
        const bool negative = __builtin_signbit(sum);
        float same = 0.0f;
        for (int b = 0; b < bands; ++b) {
            const float v = rows.output[b * stride + i];
            if (static_cast<bool>(__builtin_signbit(v)) == negative) same += v;
        }
        same = __builtin_fabsf(same);
        if (!(same > 0.0f)) return;
        const float keep = 1.0f - (magnitude - k.total_limit) / same;
        for (int b = 0; b < bands; ++b) {
            float& v = rows.output[b * stride + i];
            if (static_cast<bool>(__builtin_signbit(v)) == negative) v *= keep;
        }
    }

    [[gnu::always_inline]] static inline void process_sample(ClassicChannelBlock& k, const Rows& rows, int i) {
        if (k.steepness) advance_steepness(k);
        if (k.voice) protect_voices(k);
        if (k.lock) lock_low_bands(k);

        const float wb = i < k.overlap ? 1.0f : k.ow[i];
        Chunks s, x;
        read_band_samples(k, rows, i, s, x);
        Chunks before, gain, out, clipped;  // `before`: the gains of the previous sample
        for (int q = 0; q < chunks; ++q) before[q] = load(k.state.gain + W * q);
        follow_band_gains(k, x, wb, gain);
        apply_band_gains(k, before, gain, s, out);
        Masks over;
        clip_band_lanes(k, i, out, clipped, over);
        for (int b = 0; b < bands; ++b) rows.output[b * stride + i] = clipped[b / W][b % W];
        if (k.total) limit_total(k, rows, i, out, clipped, over);
    }

    static void run(ClassicChannelBlock& k) {
        const Rows rows{k.signal[0], k.previous_signal[0], k.output[0]};
        for (int i = 0; i < k.n; ++i) {
            process_sample(k, rows, i);
            if (i == k.save_at) k.saved = k.state;
        }
    }
};

}  // namespace channel_kernel
}  // namespace
