// The per-sample steps of one classic multiband channel, for vectors of W
// lanes (4, 8 or 16). Included by the four-lane source and, under the AVX
// and AVX-512 targets, by the eight- and sixteen-lane ones: everything here
// has internal linkage, so each source keeps its own copy compiled for its
// own instructions, and nothing here calls the standard library (whose
// shared inline copies must not pick up AVX instructions). Each step is the two-channel step of the same name in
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
// H: half a vector.
template <>
struct Vectors<4> {
    using V = float __attribute__((vector_size(16)));
    using M = int32_t __attribute__((vector_size(16)));
    using H = float __attribute__((vector_size(8)));
};
template <>
struct Vectors<8> {
    using V = float __attribute__((vector_size(32)));
    using M = int32_t __attribute__((vector_size(32)));
    using H = float __attribute__((vector_size(16)));
};
template <>
struct Vectors<16> {
    using V = float __attribute__((vector_size(64)));
    using M = int32_t __attribute__((vector_size(64)));
    using H = float __attribute__((vector_size(32)));
};

// Where a channel's band rows lie: rows of its own, or every other float of
// the rows of frames of both channels.
struct ChannelRows {
    static constexpr long stride = ClassicChannelBlock::row_stride;
    static constexpr int step = 1;
};
struct FrameRows {
    static constexpr long stride = ClassicChannelBlock::frame_stride;
    static constexpr int step = 2;
};

constexpr int32_t lane_number[ClassicChannelBlock::lanes] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The stereo boost works on bands 3 to 10.
alignas(64) constexpr int32_t boosted_lane[ClassicChannelBlock::lanes] = {0,  0,  -1, -1, -1, -1, -1, -1,
                                                                         -1, -1, 0,  0,  0,  0,  0,  0};
static_assert(bands == 10, "the boosted lanes above are bands 3 to 10");

template <int W, class Layout = ChannelRows>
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
    // every sample). Frame i of a row is `step` x i floats in.
    struct Rows {
        const float* signal;
        const float* previous_signal;
        float* output;
    };
    static constexpr long stride = Layout::stride;
    static constexpr int step = Layout::step;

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
            const V applied = load(s.applied + j);
            // A band at a gain of 0: 1 for its target, 0 / 0 (as the two-channel step).
            const V target = select(applied == 0.0f, splat(1.0f), 2.0f / (1.0f / lo + 1.0f / hi) / applied);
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

    static M lanes_of(int q) {
        M m;
        std::memcpy(&m, lane_number + W * q, sizeof m);
        return m;
    }
    // Lane b gets lane b - 1 of `v`, the lowest lane 1.
    static void from_below_or_one(const Chunks& v, Chunks& to) {
        to[0] = from_below_first(splat(1.0f), v[0]);
        for (int q = 1; q < chunks; ++q) to[q] = from_below(v[q - 1], v[q]);
    }
    // Lane b gets lane b + 1 of `v`, the highest lane 1.
    static void from_above_or_one(const Chunks& v, Chunks& to) {
        for (int q = 0; q < last; ++q) to[q] = from_above(v[q], v[q + 1]);
        to[last] = from_above(v[last], splat(1.0f));
    }

    // All lanes at once, the neighbours one and two lanes away (1 past the
    // ten bands), and 0 outside the voice bands. Kept in registers for the
    // applied gains: lanes stored one by one and read back as a vector
    // would stall the processor.
    static void protect_voices(ClassicChannelBlock& k, Chunks& voice) {
        Chunks g, below, above, below2, above2;
        for (int q = 0; q < chunks; ++q) g[q] = select(lanes_of(q) < bands, load(k.state.gain + W * q), splat(1.0f));
        from_below_or_one(g, below);
        from_below_or_one(below, below2);
        from_above_or_one(g, above);
        from_above_or_one(above, above2);
        for (int q = 0; q < chunks; ++q) {
            const M lane = lanes_of(q);
            const V around = vmax(below[q], above[q]);
            const V outer = vmin(below2[q], above2[q]);
            voice[q] = select((lane >= k.voice_first) & (lane <= k.voice_last), vmax(g[q], vmin(outer, around)),
                              splat(0.0f));
            store(k.voice_level + W * q, voice[q]);
        }
    }

    static void lock_low_bands(ClassicChannelBlock& k) {
        const float r1 = 1.0f / k.state.gain[0];
        const float r2 = 1.0f / k.state.gain[1];
        k.lock_gain[0] = 1.0f / ((1.0f - k.lock_share) * r1 + k.lock_share * r2);
        k.lock_gain[1] = 1.0f / (k.lock_share * r1 + (1.0f - k.lock_share) * r2);
    }

    static void read_band_samples(const ClassicChannelBlock& k, const Rows& rows, int i, Chunks& s, Chunks& x) {
        for (int q = 0; q < chunks; ++q) s[q] = band_vector(rows.signal, q, step * i);
        if (i < k.overlap) {
            const int j = i + k.n - k.overlap;
            const float w_now = k.ow[i], w_then = k.ow[j];
            for (int q = 0; q < chunks; ++q)
                x[q] = s[q] * w_now + band_vector(rows.previous_signal, q, step * j) * w_then;
        } else {
            for (int q = 0; q < chunks; ++q) x[q] = s[q];
        }
    }

    // The detector of band b hears bands b - 1 and b + 1: the lanes one away
    // of `heard`, the detector values before the stereo boost (the band's
    // own, `x`, are after it).
    static void follow_band_gains(ClassicChannelBlock& k, const Chunks& heard, const Chunks& x, float wb,
                                  Chunks& gain) {
        ClassicChannelBlock::State& s = k.state;
        for (int q = 0; q < chunks; ++q) {
            const int j = W * q;
            const V below = q > 0 ? from_below(heard[q - 1], heard[q])
                                  : from_below_first(missing_neighbour * heard[0], heard[0]);
            const V above = q < last ? from_above(heard[q], heard[q + 1])
                                     : from_above_last(heard[q], missing_neighbour * heard[q]);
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
                                 const Chunks& s, const Chunks& voice, Chunks& out) {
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
            if (k.voice) applied = vmax(applied, vmin(applied * k.protection, voice[q]));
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
            const float v = rows.output[b * stride + step * i];
            if (static_cast<bool>(__builtin_signbit(v)) == negative) same += v;
        }
        same = __builtin_fabsf(same);
        if (!(same > 0.0f)) return;
        const float keep = 1.0f - (magnitude - k.total_limit) / same;
        for (int b = 0; b < bands; ++b) {
            float& v = rows.output[b * stride + step * i];
            if (static_cast<bool>(__builtin_signbit(v)) == negative) v *= keep;
        }
    }

    // The steps of a sample before its band samples: on the gains the
    // previous sample left.
    [[gnu::always_inline]] static inline void begin_sample(ClassicChannelBlock& k, Chunks& voice) {
        if (k.steepness) advance_steepness(k);
        if (k.voice) protect_voices(k, voice);
        else
            for (V& v : voice) v = splat(0.0f);
        if (k.lock) lock_low_bands(k);
    }

    // The steps from the gain law to the clipper: `s` and `x` the band
    // samples and detector values, `heard` the detector values the
    // neighbours hear.
    struct Sample {
        Chunks out, clipped;
        Masks over;
    };
    [[gnu::always_inline]] static inline void gain_sample(ClassicChannelBlock& k, int i, float wb, const Chunks& s,
                                                          const Chunks& heard, const Chunks& x,
                                                          const Chunks& voice, Sample& o) {
        Chunks before, gain;  // `before`: the gains of the previous sample
        for (int q = 0; q < chunks; ++q) before[q] = load(k.state.gain + W * q);
        follow_band_gains(k, heard, x, wb, gain);
        apply_band_gains(k, before, gain, s, voice, o.out);
        clip_band_lanes(k, i, o.out, o.clipped, o.over);
    }

    [[gnu::always_inline]] static inline void process_sample(ClassicChannelBlock& k, const Rows& rows, int i) {
        Chunks voice;
        begin_sample(k, voice);
        const float wb = i < k.overlap ? 1.0f : k.ow[i];
        Chunks s, x;
        read_band_samples(k, rows, i, s, x);
        Sample o;
        gain_sample(k, i, wb, s, x, x, voice, o);
        for (int b = 0; b < bands; ++b) rows.output[b * stride + step * i] = o.clipped[b / W][b % W];
        if (k.total) limit_total(k, rows, i, o.out, o.clipped, o.over);
    }

    static void run(ClassicChannelBlock& k) {
        const Rows rows{k.signal[0], k.previous_signal[0], k.output[0]};
        for (int i = 0; i < k.n; ++i) {
            process_sample(k, rows, i);
            if (i == k.save_at) k.saved = k.state;
        }
    }

    // ---- Both channels together, with the stereo boost between them ----

    // In the rows of frames a band's left and right sample lie side by
    // side: one load or store takes both, and the lanes are sorted in
    // registers (a band's two samples read one by one into two vectors
    // would take a lane insert each).
    using Pair = float __attribute__((vector_size(8)));
    using Half = typename Vectors<W>::H;  // W / 4 bands' pairs
    static Pair pair_at(const float* row, int b, int at) {
        Pair p = {0.0f, 0.0f};
        if (b < bands) std::memcpy(&p, row + b * stride + at, sizeof p);
        return p;
    }
    // The pairs of bands `from` to `from + W / 4 - 1`, in order.
    static Half pairs_at(const float* row, int from, int at) {
        if constexpr (W == 4) {
            return pair_at(row, from, at);
        } else if constexpr (W == 8) {
            return __builtin_shufflevector(pair_at(row, from, at), pair_at(row, from + 1, at), 0, 1, 2, 3);
        } else {
            using Quad = float __attribute__((vector_size(16)));
            const Quad a = __builtin_shufflevector(pair_at(row, from, at), pair_at(row, from + 1, at), 0, 1, 2, 3);
            const Quad b = __builtin_shufflevector(pair_at(row, from + 2, at), pair_at(row, from + 3, at), 0, 1, 2, 3);
            return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
        }
    }
    static V join(Half low, Half high) {
        if constexpr (W == 4) return __builtin_shufflevector(low, high, 0, 1, 2, 3);
        else if constexpr (W == 8) return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
        else
            return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    // Lanes 0, 2, 4, ... (the left samples) and 1, 3, 5, ... (the right) of
    // two vectors of pairs.
    static V evens(V a, V b) {
        if constexpr (W == 4) return __builtin_shufflevector(a, b, 0, 2, 4, 6);
        else if constexpr (W == 8) return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        else
            return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    }
    static V odds(V a, V b) {
        if constexpr (W == 4) return __builtin_shufflevector(a, b, 1, 3, 5, 7);
        else if constexpr (W == 8) return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        else
            return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    }
    // The pairs again: lanes 0 to W / 2 - 1 of `l` and `r` interleaved, and
    // lanes W / 2 to W - 1.
    static V low_pairs(V l, V r) {
        if constexpr (W == 4) return __builtin_shufflevector(l, r, 0, 4, 1, 5);
        else if constexpr (W == 8) return __builtin_shufflevector(l, r, 0, 8, 1, 9, 2, 10, 3, 11);
        else
            return __builtin_shufflevector(l, r, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    }
    static V high_pairs(V l, V r) {
        if constexpr (W == 4) return __builtin_shufflevector(l, r, 2, 6, 3, 7);
        else if constexpr (W == 8) return __builtin_shufflevector(l, r, 4, 12, 5, 13, 6, 14, 7, 15);
        else
            return __builtin_shufflevector(l, r, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
    // Frame `at` of every band of both channels (the idle lanes 0).
    static void band_vectors(const float* row, int at, Chunks& left, Chunks& right) {
        for (int q = 0; q < chunks; ++q) {
            const V a = join(pairs_at(row, W * q, at), pairs_at(row, W * q + W / 4, at));
            const V b = join(pairs_at(row, W * q + W / 2, at), pairs_at(row, W * q + 3 * W / 4, at));
            left[q] = evens(a, b);
            right[q] = odds(a, b);
        }
    }
    static void store_pairs(float* row, int first, int at, V pairs) {
        for (int e = 0; e < W / 2 && first + e < bands; ++e) {
            const Pair p = {pairs[2 * e], pairs[2 * e + 1]};
            std::memcpy(row + (first + e) * stride + at, &p, sizeof p);
        }
    }
    // `s`, `heard` and `x` of both channels, as `read_band_samples` forms
    // them.
    static void read_both(const ClassicChannelBlock& k, const Rows& rows, int i, Chunks (&s)[2],
                          Chunks (&heard)[2]) {
        band_vectors(rows.signal, step * i, s[0], s[1]);
        if (i < k.overlap) {
            const int j = i + k.n - k.overlap;
            const float w_now = k.ow[i], w_then = k.ow[j];
            Chunks then[2];
            band_vectors(rows.previous_signal, step * j, then[0], then[1]);
            for (int c = 0; c < 2; ++c)
                for (int q = 0; q < chunks; ++q) heard[c][q] = s[c][q] * w_now + then[c][q] * w_then;
        } else {
            for (int c = 0; c < 2; ++c)
                for (int q = 0; q < chunks; ++q) heard[c][q] = s[c][q];
        }
    }

    // The meter sums, kept in registers through the block.
    struct Sums {
        float level, side, boosted_side;
        int32_t count;
        bool restart_level, restart_boosted;
    };

    // The stereo boost of every band at once, the left vectors against the
    // right (band b against band b): the side signal gets the gain that the
    // mid signal's compression leaves it, relative to the mid's. The band
    // settings are the left block's (the right's are the same). Only the
    // boosted lanes change the samples; `level`, `side` and `boosted_side`
    // take what the meter sums add.
    static void boost_stereo(const ClassicChannelBlock& k, ClassicStereoBoost& sb, Chunks (&s)[2], Chunks (&x)[2],
                             float wb, float wc, Chunks& level, Chunks& side, Chunks& boosted_side) {
        ClassicStereoBoost::State& st = sb.state;
        for (int q = 0; q < chunks; ++q) {
            const int j = W * q;
            M on;
            std::memcpy(&on, boosted_lane + j, sizeof on);
            const V l = x[0][q] * wc;
            const V r = x[1][q] * wc;
            const V mid_w = (l + r) * 0.5f;
            const V band_level = (vabs(l) + vabs(r)) * 0.5f;
            const V side_w = (l - r) * 0.5f;
            const V side_raw = (s[0][q] - s[1][q]) * 0.5f;
            const V mid_raw = (s[0][q] + s[1][q]) * 0.5f;
            const V up = load(k.up + j), up4 = load(k.up4 + j), down = load(k.down + j), keep = load(k.keep + j);
            const V limit = load(k.limit + j);
            const V envelope = vmax((1.0f - up) * load(st.envelope + j), vmax(band_level, splat(0.0000001f)));
            store(st.envelope + j, envelope);
            const V norm = 32768.0f / envelope * sb.strength;
            V mid_gain = load(st.mid_gain + j), mid_ramp = load(st.mid_ramp + j);
            V side_gain = load(st.side_gain + j), side_ramp = load(st.side_ramp + j);
            follow_gain(vabs(band_level * norm), limit, 1.0f, up, up4, down, keep, mid_gain, mid_ramp);
            follow_gain(vabs(side_w * norm), limit, 1.0f, up, up4, down, keep, side_gain, side_ramp);
            store(st.mid_gain + j, mid_gain);
            store(st.mid_ramp + j, mid_ramp);
            store(st.side_gain + j, side_gain);
            store(st.side_ramp + j, side_ramp);
            V boost = side_gain / mid_gain;
            if (sb.cap) boost = vmin(boost, splat(sb.max_amplification));
            boost = boost * sb.multiplier;
            V side_out = side_raw * boost;
            V side_w2 = side_w * boost;
            if (sb.never_below) {
                const M below = vabs(side_out) < vabs(side_raw);
                side_out = select(below, side_raw, side_out);
                side_w2 = select(below, side_w, side_w2);
            }
            s[0][q] = select(on, mid_raw + side_out, s[0][q]);
            s[1][q] = select(on, mid_raw - side_out, s[1][q]);
            x[0][q] = select(on, (mid_w + side_w2) * wb, x[0][q]);
            x[1][q] = select(on, (mid_w - side_w2) * wb, x[1][q]);
            level[q] = band_level;
            side[q] = vabs(side_raw);
            boosted_side[q] = vabs(side_out);
        }
    }

    // Band by band, as the meter has always added them.
    static void add_meter_sums(Sums& m, const Chunks& level, const Chunks& side, const Chunks& boosted_side) {
        for (int b = 2; b < bands; ++b) {
            const int q = b / W, e = b % W;
            if (m.restart_level) {
                m.level = level[q][e];
                m.side = side[q][e];
                m.count = 1;
                m.restart_level = false;
            } else {
                m.level += level[q][e];
                m.side += side[q][e];
                ++m.count;
            }
            if (m.restart_boosted) {
                m.boosted_side = boosted_side[q][e];
                m.restart_boosted = false;
            } else {
                m.boosted_side += boosted_side[q][e];
            }
        }
    }

    static void run_stereo(ClassicChannelBlock& left, ClassicChannelBlock& right, ClassicStereoBoost& sb) {
        const Rows rows[2] = {{left.signal[0], left.previous_signal[0], left.output[0]},
                              {right.signal[0], right.previous_signal[0], right.output[0]}};
        Sums m{sb.level_sum, sb.side_sum, sb.boosted_side_sum, sb.sample_count, sb.restart_level,
               sb.restart_boosted};
        for (int i = 0; i < left.n; ++i) {
            Chunks voice[2];
            begin_sample(left, voice[0]);
            begin_sample(right, voice[1]);
            const bool head = i < left.overlap;
            const float wb = head ? 1.0f : left.ow[i];
            const float wc = head ? 1.0f : sb.sw[i];
            Chunks s[2], heard[2], x[2];
            read_both(left, rows[0], i, s, heard);
            for (int c = 0; c < 2; ++c)
                for (int q = 0; q < chunks; ++q) x[c][q] = heard[c][q];
            Chunks level, side, boosted_side;
            boost_stereo(left, sb, s, x, wb, wc, level, side, boosted_side);
            add_meter_sums(m, level, side, boosted_side);
            Sample o[2];
            gain_sample(left, i, wb, s[0], heard[0], x[0], voice[0], o[0]);
            gain_sample(right, i, wb, s[1], heard[1], x[1], voice[1], o[1]);
            for (int q = 0; q < chunks; ++q) {
                store_pairs(rows[0].output, W * q, step * i, low_pairs(o[0].clipped[q], o[1].clipped[q]));
                store_pairs(rows[0].output, W * q + W / 2, step * i, high_pairs(o[0].clipped[q], o[1].clipped[q]));
            }
            if (left.total) {
                limit_total(left, rows[0], i, o[0].out, o[0].clipped, o[0].over);
                limit_total(right, rows[1], i, o[1].out, o[1].clipped, o[1].over);
            }
            if (i == left.save_at) {
                left.saved = left.state;
                right.saved = right.state;
                sb.saved = sb.state;
            }
        }
        sb.level_sum = m.level;
        sb.side_sum = m.side;
        sb.boosted_side_sum = m.boosted_side;
        sb.sample_count = m.count;
        sb.restart_level = m.restart_level;
        sb.restart_boosted = m.restart_boosted;
    }

    // Both channels of a block in the rows of frames: with the stereo boost
    // sample by sample together, else one after the other.
    static void run_together(ClassicChannelBlock& left, ClassicChannelBlock& right, ClassicStereoBoost& sb) {
        if (sb.on) {
            run_stereo(left, right, sb);
        } else {
            run(left);
            run(right);
        }
    }
};

}  // namespace channel_kernel
}  // namespace
