#include "dynamics/band_gain_computer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "dynamics/band_gain_law.h"
#include "dynamics/band_gain_lanes.h"
#include "dynamics/band_gain_lanes_avx.h"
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

// The least output limit: the least positive normal float, the least the
// arithmetic holds with denormals flushed to zero. Its limiter factor
// (limit / level, a level of at least 1) is at most this and flushes to 0
// above a level of 1: the band cut to nothing, and a gain that the band
// coupling takes as its smallest (band_coupling.cpp).
constexpr float least_output_limit = std::numeric_limits<float>::min();
// The least make-up the limit level is divided by.
constexpr float least_makeup = 0.01f;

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

// One follower alone over n samples from gain g and hold ramp `ramp`, with
// its own attack and release (the main or the loud-burst one), its gains
// into `out`; its gain and ramp at the hop point (or at the end when blocks
// do not overlap) into hop_gain and hop_ramp.
template <bool Simplified>
void follow_alone(const GainComputerSetup& k, const BandGainLaw& law, const GainChannelRows& rows, float g,
                  float ramp, float attack, float release, float* out, int n, int l, float& hop_gain,
                  float& hop_ramp) {
    const int hop = n - l;
    for (int i = 0; i < n; ++i) {
        if (i == hop) {
            hop_gain = g;
            hop_ramp = ramp;
        }
        g = follow<Simplified>(g, ramp, rows.main[i], rows.fast[i], attack, release, k, law);
        ramp = std::min(ramp + k.hold_step, 1.0f);
        out[i] = g;
    }
    if (hop >= n) {
        hop_gain = g;
        hop_ramp = ramp;
    }
}

// The loud-burst amounts from the burst follower's gains in rows.gain: how
// far it dropped against its value one hop earlier (`reference`) says how
// much of it to blend in. They go to rows.amount, held backwards; the
// amount carried to the next block (at the hop point) to state.burst_amount.
void burst_amounts(const GainComputerSetup& k, GainFollowerState& state, const GainChannelRows& rows, int n, int l,
                   float reference, float main_start) {
    const int hop = n - l;
    float h = state.burst_amount;
    for (int i = 0; i < n; ++i) {
        if (i == hop) state.burst_amount = h;
        const float burst_g = rows.gain[i];
        const float drop = std::clamp(reference / (burst_g * k.burst_min_drop) - 1.0f, 0.0f, burst_drop_limit);
        h = std::min(std::max(h, 2.0f * drop), std::max(main_start / burst_g - 1.0f, 0.0f));
        rows.amount[i] = std::max(h - burst_amount_floor, 0.0f) * burst_amount_stretch;
    }
    // Blocks that do not overlap continue from their end.
    if (hop >= n) state.burst_amount = h;
    // Hold backwards, so that the blend is in place when the burst arrives.
    for (int i = n - l / 100 - 2; i >= 0; --i)
        rows.amount[i] = std::max(rows.amount[i], burst_fade_in * rows.amount[i + 1]);
}

// The loud-burst follower, a faster second follower: its gains in rows.gain,
// the blend amounts in rows.amount.
template <bool Simplified>
void follow_bursts(const GainComputerSetup& k, const BandGainLaw& law, GainFollowerState& state,
                   const GainChannelRows& rows, int n, int l, float reference, float main_start) {
    float hop_gain = state.burst_gain, hop_ramp = state.burst_hold_ramp;
    follow_alone<Simplified>(k, law, rows, state.burst_gain, state.burst_hold_ramp, k.burst_attack, k.burst_release,
                             rows.gain, n, l, hop_gain, hop_ramp);
    state.burst_gain = hop_gain;
    state.burst_hold_ramp = hop_ramp;
    burst_amounts(k, state, rows, n, l, reference, main_start);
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

// Where both followers stood at the hop point.
struct HopPoint {
    float main_gain, main_ramp, burst_gain, burst_ramp;
};

// With the main follower's gains in rows.follower and the loud-burst
// follower's in rows.gain (both from the state before the block, to `at_hop`
// at the hop point): the burst amounts, then the blend and the limiter (or
// the look-ahead's gains). The two followers do not feed
// each other, so running them one after the other ends where running them
// sample by sample side by side would.
template <bool LookAhead>
void blend_with_bursts(const GainComputerSetup& k, GainFollowerState& state, const GainChannelRows& rows,
                       const GainChannelMeters& meters, int n, int l, bool store_only, float reference,
                       const HopPoint& at_hop) {
    const int hop = n - l;
    const float main_start = state.gain;
    burst_amounts(k, state, rows, n, l, reference, main_start);
    state.burst_gain = at_hop.burst_gain;
    state.burst_hold_ramp = at_hop.burst_ramp;
    state.gain = at_hop.main_gain;
    state.hold_ramp = at_hop.main_ramp;

    // The blend; `blended` is the previous sample's, as the hop meters take it.
    const float* follower = rows.follower;
    float blended = main_start;
    float limiter_min = *meters.limiter_min;
    for (int i = 0; i < n; ++i) {
        if (i == hop) count_hop(meters, at_hop.main_gain, blended);
        const float main_gain = follower[i];
        const float amount = rows.amount[i];
        const float gain = std::min(rows.gain[i] * k.burst_level_diff * amount + (1.0f - amount) * main_gain, main_gain);
        if constexpr (LookAhead)
            rows.amount[i] = gain;
        else
            apply_gain(k, rows, limiter_min, i, gain, store_only);
        blended = gain;
    }
    if (hop >= n) count_hop(meters, at_hop.main_gain, blended);
    *meters.limiter_min = limiter_min;
}

// blend_with_bursts and then the look-ahead, if any.
void finish_with_bursts(const GainComputerSetup& k, GainFollowerState& state, const GainChannelRows& rows,
                        const GainChannelMeters& meters, int n, int l, bool store_only, float reference,
                        const HopPoint& at_hop) {
    if (k.lookahead >= 1) {
        blend_with_bursts<true>(k, state, rows, meters, n, l, store_only, reference, at_hop);
        look_ahead(k, rows, meters, n, store_only);
    } else {
        blend_with_bursts<false>(k, state, rows, meters, n, l, store_only, reference, at_hop);
    }
}

template <bool Simplified, bool Burst>
void run(const GainComputerSetup& k, const BandGainLaw& law, GainFollowerState& state, const GainChannelRows& rows,
         const GainChannelMeters& meters, int n, int l, bool store_only, float reference) {
    if constexpr (Burst) {
        if (rows.follower) {
            HopPoint at_hop{};
            follow_alone<Simplified>(k, law, rows, state.gain, state.hold_ramp, k.attack, k.release, rows.follower, n,
                                     l, at_hop.main_gain, at_hop.main_ramp);
            follow_alone<Simplified>(k, law, rows, state.burst_gain, state.burst_hold_ramp, k.burst_attack,
                                     k.burst_release, rows.gain, n, l, at_hop.burst_gain, at_hop.burst_ramp);
            finish_with_bursts(k, state, rows, meters, n, l, store_only, reference, at_hop);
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

// Up to sixteen channels without loud-burst protection, all simplified or
// all not.
struct LaneGroup {
    static constexpr int capacity = 16;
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

// The followers on four SSE lanes, eight channels at a time in two banks.
constexpr int sse_lanes = 4;
constexpr int sse_channels = 2 * sse_lanes;

template <bool Simplified>
void follow_sse(const GainChannel* const* channels, int count, int n, int l, float* hop_gain, float* hop_ramp) {
    using band_gain_lanes::follow;
    band_gain_lanes::HopValues<sse_lanes> hop[2];
    if (count > sse_lanes)
        follow<Simplified, f4::Float4, f4::Mask4, sse_lanes, 2>(channels, count, n, l, hop);
    else
        follow<Simplified, f4::Float4, f4::Mask4, sse_lanes, 1>(channels, count, n, l, hop);
    for (int c = 0; c < count; ++c) {
        hop_gain[c] = hop[c / sse_lanes].gain[c % sse_lanes];
        hop_ramp[c] = hop[c / sse_lanes].ramp[c % sse_lanes];
    }
}

// The followers of the group's channels in vector lanes, each from its
// channel's state with its setup's attack and release into its rows'
// `amount`; their values at the hop point into hop_gain and hop_ramp.
void follow_group(const LaneGroup& group, bool simplified, int n, int l, GainLanes lanes, float* hop_gain,
                  float* hop_ramp) {
    if (lanes == GainLanes::Widest && gain_lanes_avx_runs())
        follow_gain_lanes_avx(group.channel, group.count, n, l, simplified, hop_gain, hop_ramp);
    else
        for (int first = 0; first < group.count; first += sse_channels) {
            const int count = std::min(sse_channels, group.count - first);
            if (simplified)
                follow_sse<true>(group.channel + first, count, n, l, hop_gain + first, hop_ramp + first);
            else
                follow_sse<false>(group.channel + first, count, n, l, hop_gain + first, hop_ramp + first);
        }
}

// The group's followers, then their states and hop meters (without burst
// protection the blended gain at the hop is the gain itself), then every
// channel's limiter.
void run_group(LaneGroup& group, bool simplified, int n, int l, GainLanes lanes) {
    if (group.count == 0) return;
    float hop_gain[LaneGroup::capacity], hop_ramp[LaneGroup::capacity];
    follow_group(group, simplified, n, l, lanes, hop_gain, hop_ramp);
    for (int c = 0; c < group.count; ++c) {
        const GainChannel& ch = *group.channel[c];
        ch.state->gain = hop_gain[c];
        ch.state->hold_ramp = hop_ramp[c];
        count_hop(ch.meters, hop_gain[c], hop_gain[c]);
    }
    for (int c = 0; c < group.count; ++c) limit_channel(*group.channel[c], n);
    group.count = 0;
}

// Channels with loud-burst protection and a row for their main follower's
// gains: both followers of every channel side by side in vector lanes, then
// each channel's burst amounts, blend and limiter on its own. The lanes run
// a channel's main follower from its state into its rows' `amount`, so each
// channel takes part through copies: one whose `amount` is its follower
// row, and one with the burst follower's constants and state whose
// `amount` is its gain row.
struct BurstGroup {
    LaneGroup mains, bursts;
    GainChannel main_only[LaneGroup::capacity];
    GainChannel burst_only[LaneGroup::capacity];
    GainComputerSetup burst_setup[LaneGroup::capacity];
    GainFollowerState burst_state[LaneGroup::capacity];
    const GainChannel* channel[LaneGroup::capacity] = {};
    float reference[LaneGroup::capacity] = {};
};

void add_burst_channel(BurstGroup& group, const GainChannel& ch) {
    const int c = group.mains.count++;
    group.bursts.count = group.mains.count;
    group.channel[c] = &ch;
    // The burst reference moves on as in compute_channel_gain.
    group.reference[c] = ch.state->burst_reference;
    ch.state->burst_reference = ch.state->burst_gain;
    group.main_only[c] = ch;
    group.main_only[c].rows.amount = ch.rows.follower;
    group.mains.channel[c] = &group.main_only[c];

    GainComputerSetup& k = group.burst_setup[c];
    k = *ch.setup;
    k.attack = k.burst_attack;
    k.release = k.burst_release;
    GainFollowerState& state = group.burst_state[c];
    state.gain = ch.state->burst_gain;
    state.hold_ramp = ch.state->burst_hold_ramp;
    group.burst_only[c] = ch;
    group.burst_only[c].setup = &k;
    group.burst_only[c].state = &state;
    group.burst_only[c].rows.amount = ch.rows.gain;
    group.bursts.channel[c] = &group.burst_only[c];
}

void run_burst_group(BurstGroup& group, bool simplified, int n, int l, GainLanes lanes) {
    const int count = group.mains.count;
    if (count == 0) return;
    float main_gain[LaneGroup::capacity], main_ramp[LaneGroup::capacity];
    float burst_gain[LaneGroup::capacity], burst_ramp[LaneGroup::capacity];
    follow_group(group.mains, simplified, n, l, lanes, main_gain, main_ramp);
    follow_group(group.bursts, simplified, n, l, lanes, burst_gain, burst_ramp);
    for (int c = 0; c < count; ++c) {
        const GainChannel& ch = *group.channel[c];
        const HopPoint at_hop{main_gain[c], main_ramp[c], burst_gain[c], burst_ramp[c]};
        finish_with_bursts(*ch.setup, *ch.state, ch.rows, ch.meters, n, l, ch.store_only, group.reference[c], at_hop);
    }
    group.mains.count = group.bursts.count = 0;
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

float output_limit(float limit_level, float makeup_gain) {
    return std::max(limit_level / std::max(makeup_gain, least_makeup), least_output_limit);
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

void compute_channel_gains(const GainChannel* channels, int count, int n, int l, GainLanes lanes) {
    LaneGroup simplified, general;
    BurstGroup burst_simplified, burst_general;
    for (int c = 0; c < count; ++c) {
        const GainChannel& ch = channels[c];
        const GainComputerSetup& k = *ch.setup;
        if (k.burst_protect) {
            if (!ch.rows.follower) {
                compute_channel_gain(k, *ch.law, *ch.state, ch.rows, ch.meters, n, l, ch.store_only);
                continue;
            }
            BurstGroup& group = k.simplified_release ? burst_simplified : burst_general;
            add_burst_channel(group, ch);
            if (group.mains.count == LaneGroup::capacity) run_burst_group(group, k.simplified_release, n, l, lanes);
            continue;
        }
        // The burst reference moves on as in compute_channel_gain.
        ch.state->burst_reference = ch.state->burst_gain;
        LaneGroup& group = k.simplified_release ? simplified : general;
        group.channel[group.count++] = &ch;
        if (group.count == LaneGroup::capacity) run_group(group, k.simplified_release, n, l, lanes);
    }
    run_group(simplified, true, n, l, lanes);
    run_group(general, false, n, l, lanes);
    run_burst_group(burst_simplified, true, n, l, lanes);
    run_burst_group(burst_general, false, n, l, lanes);
}
