#include "dynamics/band_gain_computer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "dynamics/band_gain_law.h"
#include "stage/float4.h"

namespace {

// What is left of the attack's way after its stated time: 0.17.
constexpr double attack_remainder = 0.17;
// 10 dB in amplitude is 10^(10/20) = 10^0.5; per sample over ms x rate / 1000
// samples: 10^(0.5 x 1000 / (ms x rate)).
constexpr float release_exponent = 500.0f;

// The loud-burst amount: the part above 10 % counts, stretched back to 0 .. 1.
constexpr float burst_amount_floor = 0.1f;
constexpr float burst_amount_stretch = 1.1111112f;  // 1 / 0.9
constexpr float burst_drop_limit = 0.5f;
// The backward hold of the amounts: a burst fades in ahead of itself at
// 0.9996 per sample (about 2500 samples to 1/e).
constexpr float burst_fade_in = 0.9996f;
constexpr float max_lookahead = 65536.0f;

// Steps 2 to 5 of a follower for one sample: the static gains the two levels
// ask for (fed back through the gain), then an attack towards the fast one,
// or a release towards the main one, or a hold.
template <bool Simplified>
inline float follow(float g, float& ramp, float main, float fast, float attack, float release,
                    const GainComputerSetup& k, const BandGainLaw& law) {
    const float feedback_factor = 1.0f - k.feedback + k.feedback * g;
    const float s_fast = law.gain(std::max(fast, 1.0f) * feedback_factor);
    if (s_fast < g) {
        // The reciprocal of the gain covers the share `attack` of its way.
        g = g / ((g / s_fast - 1.0f) * attack + 1.0f);
        ramp = 0.0f;
        return g;
    }
    const float s_main = law.gain(std::max(main, 1.0f) * feedback_factor);
    if (s_main > g) {
        const float q = std::min(main * k.gate_factor, 1.0f);
        if constexpr (Simplified) {
            g = std::min(g * (1.0f + ramp * (release * q * q * (s_main / g - 1.0f))), s_main);
        } else {
            const float p = k.target_pull;
            const float dr = k.dynamic_release;
            const float target = 1.0f / (p + (1.0f - p) / s_main);
            g = std::min(g * (1.0f + ramp * ((1.0f - dr) * release + dr * release * q * q * (target / g - 1.0f))),
                         s_main);
        }
    }
    return g;
}

// The hop point's meters: the gains, and one dithered count of the gain.
void count_hop(const GainChannelMeters& meters, float g, float blended) {
    *meters.gain_at_hop = g;
    *meters.blended_gain_at_hop = blended;
    // Half a bin of dither at most: a draw of 0 .. 32767 over 65536.
    const float dither = static_cast<float>(meters.random->next()) / 65536.0f;
    constexpr float top_bin = GainChannelMeters::histogram_bins - 1;
    const float position = std::clamp(g * 128.0f + dither, 0.0f, top_bin);
    // A NaN gain (a NaN level took the follower) counts in the first bin,
    // not at an index outside the histogram.
    ++meters.histogram[position == position ? static_cast<int>(position) : 0];
    ++meters.histogram[GainChannelMeters::histogram_bins];
}

// The output limiter and the output of one sample at gain G; the limiter's
// factor is min(limit / max(level x G, 1), 1), divided only where it limits.
inline void apply_gain(const GainComputerSetup& k, const GainChannelRows& rows, float& limiter_min, int i,
                       float gain, bool store_only) {
    const float level = std::max(rows.main[i] * gain, 1.0f);
    const float lim = level > k.limit ? k.limit / level : 1.0f;
    limiter_min = std::min(limiter_min, lim);
    if (store_only)
        rows.gain[i] = lim * gain;
    else
        rows.block[i] *= lim * gain * k.output_factor;
}

// The loud-burst follower: a faster second follower whose drop against its
// value one hop earlier says how much of it to blend in. Leaves its gain in
// rows.gain and the blend amounts in rows.amount.
template <bool Simplified>
void follow_bursts(const GainComputerSetup& k, const BandGainLaw& law, GainFollowerState& state,
                   const GainChannelRows& rows, int n, int l, float reference, float main_start) {
    const int hop = n - l;
    float g = state.burst_gain;
    float ramp = state.burst_hold_ramp;
    float h = state.burst_amount;
    auto save = [&] {
        state.burst_gain = g;
        state.burst_hold_ramp = ramp;
        state.burst_amount = h;
    };
    for (int i = 0; i < n; ++i) {
        if (i == hop) save();
        g = follow<Simplified>(g, ramp, rows.main[i], rows.fast[i], k.burst_attack, k.burst_release, k, law);
        const float drop = std::clamp(reference / (g * k.burst_min_drop) - 1.0f, 0.0f, burst_drop_limit);
        h = std::min(std::max(h, 2.0f * drop), std::max(main_start / g - 1.0f, 0.0f));
        ramp = std::min(ramp + k.hold_step, 1.0f);
        rows.gain[i] = g;
        rows.amount[i] = std::max(h - burst_amount_floor, 0.0f) * burst_amount_stretch;
    }
    // Blocks that do not overlap continue from their end.
    if (hop >= n) save();
    // Hold backwards, so that the blend is in place when the burst arrives.
    for (int i = n - l / 100 - 2; i >= 0; --i)
        rows.amount[i] = std::max(rows.amount[i], burst_fade_in * rows.amount[i + 1]);
}

// The main follower, blended with the burst follower and limited (or, with
// the look-ahead, its gains written to rows.amount for the second pass).
template <bool Simplified, bool Burst, bool LookAhead>
void follow_main(const GainComputerSetup& k, const BandGainLaw& law, GainFollowerState& state,
                 const GainChannelRows& rows, const GainChannelMeters& meters, int n, int l, bool store_only) {
    const int hop = n - l;
    float g = state.gain;
    float ramp = state.hold_ramp;
    float blended = g;
    float limiter_min = *meters.limiter_min;
    auto save = [&] {
        state.gain = g;
        state.hold_ramp = ramp;
        count_hop(meters, g, blended);
    };
    for (int i = 0; i < n; ++i) {
        if (i == hop) save();
        g = follow<Simplified>(g, ramp, rows.main[i], rows.fast[i], k.attack, k.release, k, law);
        float gain = g;
        if constexpr (Burst) {
            const float amount = rows.amount[i];
            gain = std::min(rows.gain[i] * k.burst_level_diff * amount + (1.0f - amount) * g, g);
        }
        if constexpr (LookAhead)
            rows.amount[i] = gain;
        else
            apply_gain(k, rows, limiter_min, i, gain, store_only);
        ramp = std::min(ramp + k.hold_step, 1.0f);
        blended = gain;
    }
    if (hop >= n) save();
    *meters.limiter_min = limiter_min;
}

// The look-ahead: each sample takes the lower of its own gain and the gain
// `lookahead` samples on.
void look_ahead(const GainComputerSetup& k, const GainChannelRows& rows, const GainChannelMeters& meters, int n,
                bool store_only) {
    float limiter_min = *meters.limiter_min;
    for (int i = 0; i < n; ++i) {
        const int j = std::min(i + k.lookahead, n - 1);
        apply_gain(k, rows, limiter_min, i, std::min(rows.amount[i], rows.amount[j]), store_only);
    }
    *meters.limiter_min = limiter_min;
}

// The loud-burst follower and the main follower side by side (the main
// follower's gains into rows.follower), the amounts held backwards, then
// the blend and the limiter (or the look-ahead's gains). Every operation is
// that of follow_bursts followed by follow_main; only the hop point's meter
// count waits for the blend.
template <bool Simplified, bool LookAhead>
void follow_both(const GainComputerSetup& k, const BandGainLaw& law, GainFollowerState& state,
                 const GainChannelRows& rows, const GainChannelMeters& meters, int n, int l, bool store_only,
                 float reference) {
    const int hop = n - l;
    const float main_start = state.gain;
    float burst_g = state.burst_gain;
    float burst_ramp = state.burst_hold_ramp;
    float h = state.burst_amount;
    float g = state.gain;
    float ramp = state.hold_ramp;
    auto save = [&] {
        state.burst_gain = burst_g;
        state.burst_hold_ramp = burst_ramp;
        state.burst_amount = h;
        state.gain = g;
        state.hold_ramp = ramp;
    };
    float* follower = rows.follower;
    for (int i = 0; i < n; ++i) {
        if (i == hop) save();
        burst_g = follow<Simplified>(burst_g, burst_ramp, rows.main[i], rows.fast[i], k.burst_attack, k.burst_release,
                                     k, law);
        const float drop = std::clamp(reference / (burst_g * k.burst_min_drop) - 1.0f, 0.0f, burst_drop_limit);
        h = std::min(std::max(h, 2.0f * drop), std::max(main_start / burst_g - 1.0f, 0.0f));
        burst_ramp = std::min(burst_ramp + k.hold_step, 1.0f);
        rows.gain[i] = burst_g;
        rows.amount[i] = std::max(h - burst_amount_floor, 0.0f) * burst_amount_stretch;

        g = follow<Simplified>(g, ramp, rows.main[i], rows.fast[i], k.attack, k.release, k, law);
        ramp = std::min(ramp + k.hold_step, 1.0f);
        follower[i] = g;
    }
    if (hop >= n) save();
    for (int i = n - l / 100 - 2; i >= 0; --i)
        rows.amount[i] = std::max(rows.amount[i], burst_fade_in * rows.amount[i + 1]);

    // The blend; `blended` is the previous sample's, as the hop meters take it.
    const float g_at_hop = state.gain;
    float blended = main_start;
    float limiter_min = *meters.limiter_min;
    for (int i = 0; i < n; ++i) {
        if (i == hop) count_hop(meters, g_at_hop, blended);
        const float main_gain = follower[i];
        const float amount = rows.amount[i];
        const float gain = std::min(rows.gain[i] * k.burst_level_diff * amount + (1.0f - amount) * main_gain, main_gain);
        if constexpr (LookAhead)
            rows.amount[i] = gain;
        else
            apply_gain(k, rows, limiter_min, i, gain, store_only);
        blended = gain;
    }
    if (hop >= n) count_hop(meters, g_at_hop, blended);
    *meters.limiter_min = limiter_min;
}

template <bool Simplified, bool Burst>
void run(const GainComputerSetup& k, const BandGainLaw& law, GainFollowerState& state, const GainChannelRows& rows,
         const GainChannelMeters& meters, int n, int l, bool store_only, float reference) {
    if constexpr (Burst) {
        if (rows.follower) {
            if (k.lookahead >= 1) {
                follow_both<Simplified, true>(k, law, state, rows, meters, n, l, store_only, reference);
                look_ahead(k, rows, meters, n, store_only);
            } else {
                follow_both<Simplified, false>(k, law, state, rows, meters, n, l, store_only, reference);
            }
            return;
        }
        follow_bursts<Simplified>(k, law, state, rows, n, l, reference, state.gain);
    }
    if (k.lookahead >= 1) {
        follow_main<Simplified, Burst, true>(k, law, state, rows, meters, n, l, store_only);
        look_ahead(k, rows, meters, n, store_only);
    } else {
        follow_main<Simplified, Burst, false>(k, law, state, rows, meters, n, l, store_only);
    }
}

// ---- Several channels' main followers side by side ----

constexpr int vector_lanes = 4;

// Four static curves, one per lane: BandGainLaw::gain with both table
// positions formed in every lane and the tables read lane by lane; a lane
// below the knee takes 1. The position is held inside the table before it
// becomes an index, so a lane whose position is not chosen reads in range.
// A law's knee table stands right behind its gain table, so one index per
// lane reaches either.
static_assert(offsetof(BandGainLaw, knee_law) == offsetof(BandGainLaw, gain_law) + sizeof(float) * BandGainLaw::entries);

struct LawLanes {
    f4::Float4 knee_top, knee_bottom, threshold_position, knee_position;
    const float* tables[vector_lanes];  // each lane's gain_law

    f4::Float4 gain(f4::Float4 x) const {
        using f4::select, f4::splat;
        const f4::Mask4 above = x >= knee_top;
        const f4::Mask4 in_knee = x > knee_bottom;
        f4::Float4 p = select(above, threshold_position / x, x * knee_position);
        p = select(p != p, splat(0.0f), p);
        constexpr float top = BandGainLaw::table_scale;
        p = select(p < splat(0.0f), splat(0.0f), select(p > splat(top), splat(top), p));
        const f4::Mask4 j = __builtin_convertvector(p, f4::Mask4);
        const f4::Float4 f = p - __builtin_convertvector(j, f4::Float4);
        const f4::Mask4 index = j + (~above & BandGainLaw::entries);
        int32_t at[vector_lanes];
        std::memcpy(at, &index, sizeof at);
        const f4::Float4 lower{tables[0][at[0]], tables[1][at[1]], tables[2][at[2]], tables[3][at[3]]};
        const f4::Float4 upper{tables[0][at[0] + 1], tables[1][at[1] + 1], tables[2][at[2] + 1],
                               tables[3][at[3] + 1]};
        return select(above | in_knee, lower * (1.0f - f) + upper * f, splat(1.0f));
    }
};

// Up to eight channels without loud-burst protection, all simplified or
// all not.
struct LaneGroup {
    static constexpr int banks = 2;
    static constexpr int capacity = banks * vector_lanes;
    const GainChannel* channel[capacity] = {};
    int count = 0;
};

// The limiter and the output of one channel whose follower gains stand in
// rows.amount: through the look-ahead, or sample by sample as follow_main
// applies them.
void limit_channel(const GainChannel& ch, int n) {
    const GainComputerSetup& k = *ch.setup;
    if (k.lookahead >= 1) {
        look_ahead(k, ch.rows, ch.meters, n, ch.store_only);
        return;
    }
    float limiter_min = *ch.meters.limiter_min;
    for (int i = 0; i < n; ++i) apply_gain(k, ch.rows, limiter_min, i, ch.rows.amount[i], ch.store_only);
    *ch.meters.limiter_min = limiter_min;
}

// Four channels' main followers, one per lane: follow<Simplified> with the
// attack, the release and the hold each formed in every lane by the scalar
// form's operations in its order (a product's leading per-lane constants
// formed once), the outcome chosen by selects. Lanes beyond `count` repeat
// the bank's first channel: the same inputs give the same values, written
// again into its row, and their state is not kept.
template <bool Simplified>
struct FollowerBank {
    using Float4 = f4::Float4;
    const GainChannel* lane[vector_lanes] = {};
    int count = 0;
    Float4 feedback_keep, feedback, attack, release, gate, hold, release_floor, release_share, pull, g, ramp;
    LawLanes law;
    const float* main_rows[vector_lanes] = {};
    const float* fast_rows[vector_lanes] = {};
    float* out[vector_lanes] = {};

    FollowerBank(const GainChannel* const* channels, int channel_count) : count(channel_count) {
        for (int k = 0; k < vector_lanes; ++k) {
            lane[k] = channels[k < count ? k : 0];
            const GainComputerSetup& s = *lane[k]->setup;
            const BandGainLaw& curve = *lane[k]->law;
            feedback_keep[k] = 1.0f - s.feedback;
            feedback[k] = s.feedback;
            attack[k] = s.attack;
            release[k] = s.release;
            gate[k] = s.gate_factor;
            hold[k] = s.hold_step;
            release_floor[k] = (1.0f - s.dynamic_release) * s.release;  // (1 - dr) x c
            release_share[k] = s.dynamic_release * s.release;           // dr x c
            pull[k] = s.target_pull;
            g[k] = lane[k]->state->gain;
            ramp[k] = lane[k]->state->hold_ramp;
            law.knee_top[k] = curve.knee_top;
            law.knee_bottom[k] = curve.knee_bottom;
            law.threshold_position[k] = curve.threshold_position;
            law.knee_position[k] = curve.knee_position;
            law.tables[k] = curve.gain_law;
            main_rows[k] = lane[k]->rows.main;
            fast_rows[k] = lane[k]->rows.fast;
            out[k] = lane[k]->rows.amount;
        }
    }

    // The hop point: the states and the meters. Without burst protection
    // the blended gain there is the gain itself.
    void save() const {
        for (int k = 0; k < count; ++k) {
            lane[k]->state->gain = g[k];
            lane[k]->state->hold_ramp = ramp[k];
            count_hop(lane[k]->meters, g[k], g[k]);
        }
    }

    void step(int i) {
        using f4::select, f4::splat;
        const Float4 one = splat(1.0f);
        const Float4 m{main_rows[0][i], main_rows[1][i], main_rows[2][i], main_rows[3][i]};
        const Float4 x{fast_rows[0][i], fast_rows[1][i], fast_rows[2][i], fast_rows[3][i]};
        const Float4 feedback_factor = feedback_keep + feedback * g;
        const Float4 s_fast = law.gain(f4::max(x, one) * feedback_factor);
        const f4::Mask4 attacks = s_fast < g;
        const Float4 attacked = g / ((g / s_fast - 1.0f) * attack + 1.0f);

        const Float4 s_main = law.gain(f4::max(m, one) * feedback_factor);
        const Float4 q = f4::min(m * gate, one);
        Float4 released;
        if constexpr (Simplified) {
            released = f4::min(g * (1.0f + ramp * (release * q * q * (s_main / g - 1.0f))), s_main);
        } else {
            const Float4 target = 1.0f / (pull + (1.0f - pull) / s_main);
            released = f4::min(g * (1.0f + ramp * (release_floor + release_share * q * q * (target / g - 1.0f))),
                               s_main);
        }
        g = select(attacks, attacked, select(s_main > g, released, g));
        ramp = select(attacks, splat(0.0f), ramp);
        ramp = f4::min(ramp + hold, one);
        for (int k = 0; k < vector_lanes; ++k) out[k][i] = g[k];
    }
};

// The group's followers over n samples, its banks stepped in one loop (the
// processor overlaps their independent recursions), then every channel's
// limiter.
template <bool Simplified, int Banks>
void follow_in_banks(FollowerBank<Simplified> (&bank)[Banks], const LaneGroup& group, int n, int l) {
    const int hop = n - l;
    for (int i = 0; i < n; ++i) {
        if (i == hop)
            for (const auto& b : bank) b.save();
        for (auto& b : bank) b.step(i);
    }
    if (hop >= n)
        for (const auto& b : bank) b.save();
    for (int c = 0; c < group.count; ++c) limit_channel(*group.channel[c], n);
}

template <bool Simplified>
void follow_group(const LaneGroup& group, int n, int l) {
    using Bank = FollowerBank<Simplified>;
    if (group.count > vector_lanes) {
        Bank bank[2] = {Bank(group.channel, vector_lanes),
                        Bank(group.channel + vector_lanes, group.count - vector_lanes)};
        follow_in_banks(bank, group, n, l);
    } else {
        Bank bank[1] = {Bank(group.channel, group.count)};
        follow_in_banks(bank, group, n, l);
    }
}

void run_group(LaneGroup& group, bool simplified, int n, int l) {
    if (group.count == 0) return;
    if (simplified)
        follow_group<true>(group, n, l);
    else
        follow_group<false>(group, n, l);
    group.count = 0;
}

}  // namespace

float attack_coefficient(double samples) {
    return static_cast<float>(1.0 - std::pow(attack_remainder, 1.0 / std::max(samples, 0.001)));
}

float release_coefficient(float ms, float rate) {
    return std::min(std::pow(10.0f, release_exponent / (std::max(ms, 1e-10f) * std::max(rate, 1.0f))) - 1.0f, 1.0f);
}

float hold_step(float ms, float rate) {
    const float samples_per_ms = ms * rate;
    return samples_per_ms > 0.0f ? 1000.0f / samples_per_ms : 1.0f;
}

int lookahead_samples(float ms, float rate) {
    // Anything beyond a second reaches past every block: the last sample's
    // gain then serves all.
    const float samples = std::min(ms * 0.001f * rate + 0.5f, max_lookahead);
    return samples >= 1.0f ? static_cast<int>(samples) : 0;
}

void compute_channel_gain(const GainComputerSetup& k, const BandGainLaw& law, GainFollowerState& state,
                          const GainChannelRows& rows, const GainChannelMeters& meters, int n, int l,
                          bool store_only) {
    // The burst reference moves on one hop every block, protected or not.
    const float reference = state.burst_reference;
    state.burst_reference = state.burst_gain;
    if (k.simplified_release) {
        if (k.burst_protect)
            run<true, true>(k, law, state, rows, meters, n, l, store_only, reference);
        else
            run<true, false>(k, law, state, rows, meters, n, l, store_only, reference);
    } else {
        if (k.burst_protect)
            run<false, true>(k, law, state, rows, meters, n, l, store_only, reference);
        else
            run<false, false>(k, law, state, rows, meters, n, l, store_only, reference);
    }
}

void compute_channel_gains(const GainChannel* channels, int count, int n, int l) {
    LaneGroup simplified, general;
    for (int c = 0; c < count; ++c) {
        const GainChannel& ch = channels[c];
        const GainComputerSetup& k = *ch.setup;
        if (k.burst_protect) {
            compute_channel_gain(k, *ch.law, *ch.state, ch.rows, ch.meters, n, l, ch.store_only);
            continue;
        }
        // The burst reference moves on as in compute_channel_gain.
        ch.state->burst_reference = ch.state->burst_gain;
        LaneGroup& group = k.simplified_release ? simplified : general;
        group.channel[group.count++] = &ch;
        if (group.count == LaneGroup::capacity) run_group(group, k.simplified_release, n, l);
    }
    run_group(simplified, true, n, l);
    run_group(general, false, n, l);
}
