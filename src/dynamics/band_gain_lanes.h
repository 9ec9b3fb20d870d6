// The band gain computer's main followers for several channels side by
// side, one channel per vector lane, written once for any lane count: four
// lanes (the compiler's SSE vectors) in band_gain_computer.cpp, eight (AVX)
// in band_gain_lanes_avx.cpp.
//
// Each lane runs follow<Simplified> of band_gain_computer.cpp: the attack,
// the release and the hold formed in every lane by the scalar form's
// operations in its order (a product's leading per-lane constants formed
// once), the outcome chosen by selects, so a lane ends bit for bit where the
// scalar follower would. Lanes beyond the channels repeat the first one:
// the same inputs give the same values, written again into its row.
//
// Only templates stand here, instantiated with different vector types in
// each file, so no function is compiled for two instruction sets under one
// name. The including file includes this header's standard headers first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dynamics/band_gain_computer.h"
#include "dynamics/band_gain_law.h"

namespace band_gain_lanes {

// A law's knee table stands right behind its gain table, so one index per
// lane reaches either.
static_assert(offsetof(BandGainLaw, knee_law) ==
              offsetof(BandGainLaw, gain_law) + sizeof(float) * BandGainLaw::entries);

// std::min(a, b): b where b < a, else a. std::max(a, b): b where a < b, else a.
template <class V>
V min(V a, V b) {
    return b < a ? b : a;
}
template <class V>
V max(V a, V b) {
    return a < b ? b : a;
}
template <class V>
V splat(float x) {
    return V{} + x;
}

// The followers' values at the hop point, for the caller's meters.
template <int Lanes>
struct HopValues {
    float gain[Lanes];
    float ramp[Lanes];
};

// Lanes static curves: BandGainLaw::gain with both table positions formed
// in every lane and the tables read lane by lane; a lane below the knee
// takes 1. The position is held inside the table before it becomes an
// index, so a lane whose position is not chosen reads in range.
template <class V, class M, int Lanes>
struct LawLanes {
    V knee_top, knee_bottom, threshold_position, knee_position;
    const float* tables[Lanes];  // each lane's gain_law

    V gain(V x) const {
        const M above = x >= knee_top;
        const M in_knee = x > knee_bottom;
        V p = above ? threshold_position / x : x * knee_position;
        p = p != p ? splat<V>(0.0f) : p;
        constexpr float top = BandGainLaw::table_scale;
        p = p < splat<V>(0.0f) ? splat<V>(0.0f) : (p > splat<V>(top) ? splat<V>(top) : p);
        const M j = __builtin_convertvector(p, M);
        const V f = p - __builtin_convertvector(j, V);
        const M index = j + (~above & BandGainLaw::entries);
        int32_t at[Lanes];
        std::memcpy(at, &index, sizeof at);
        V lower, upper;
        for (int k = 0; k < Lanes; ++k) {
            lower[k] = tables[k][at[k]];
            upper[k] = tables[k][at[k] + 1];
        }
        return (above | in_knee) ? lower * (1.0f - f) + upper * f : splat<V>(1.0f);
    }
};

// One bank's constants and rows.
template <class V, class M, int Lanes>
struct Bank {
    V feedback_keep, feedback, attack, release, gate, hold, release_floor, release_share, pull;
    LawLanes<V, M, Lanes> law;
    const float* main_rows[Lanes];
    const float* fast_rows[Lanes];
    float* out[Lanes];
};

template <class V, class M, int Lanes>
void load_bank(Bank<V, M, Lanes>& b, V& g, V& ramp, const GainChannel* const* channels, int count) {
    for (int k = 0; k < Lanes; ++k) {
        const GainChannel& ch = *channels[k < count ? k : 0];
        const GainComputerSetup& s = *ch.setup;
        const BandGainLaw& curve = *ch.law;
        b.feedback_keep[k] = 1.0f - s.feedback;
        b.feedback[k] = s.feedback;
        b.attack[k] = s.attack;
        b.release[k] = s.release;
        b.gate[k] = s.gate_factor;
        b.hold[k] = s.hold_step;
        b.release_floor[k] = (1.0f - s.dynamic_release) * s.release;  // (1 - dr) x c
        b.release_share[k] = s.dynamic_release * s.release;           // dr x c
        b.pull[k] = s.target_pull;
        b.law.knee_top[k] = curve.knee_top;
        b.law.knee_bottom[k] = curve.knee_bottom;
        b.law.threshold_position[k] = curve.threshold_position;
        b.law.knee_position[k] = curve.knee_position;
        b.law.tables[k] = curve.gain_law;
        b.main_rows[k] = ch.rows.main;
        b.fast_rows[k] = ch.rows.fast;
        b.out[k] = ch.rows.amount;
        g[k] = ch.state->gain;
        ramp[k] = ch.state->hold_ramp;
    }
}

// One sample of a bank's followers; the gains go to the rows' `amount`.
template <bool Simplified, class V, class M, int Lanes>
inline void step(const Bank<V, M, Lanes>& b, V& g, V& ramp, int i) {
    const V one = splat<V>(1.0f);
    V m, x;
    for (int k = 0; k < Lanes; ++k) {
        m[k] = b.main_rows[k][i];
        x[k] = b.fast_rows[k][i];
    }
    const V feedback_factor = b.feedback_keep + b.feedback * g;
    const V s_fast = b.law.gain(max(x, one) * feedback_factor);
    const M attacks = s_fast < g;
    const V attacked = g / ((g / s_fast - 1.0f) * b.attack + 1.0f);

    const V s_main = b.law.gain(max(m, one) * feedback_factor);
    const V q = min(m * b.gate, one);
    V released;
    if constexpr (Simplified) {
        released = min(g * (1.0f + ramp * (b.release * q * q * (s_main / g - 1.0f))), s_main);
    } else {
        const V target = 1.0f / (b.pull + (1.0f - b.pull) / s_main);
        released = min(g * (1.0f + ramp * (b.release_floor + b.release_share * q * q * (target / g - 1.0f))), s_main);
    }
    g = attacks ? attacked : (s_main > g ? released : g);
    ramp = attacks ? splat<V>(0.0f) : ramp;
    ramp = min(ramp + b.hold, one);
    for (int k = 0; k < Lanes; ++k) b.out[k][i] = g[k];
}

// The followers of Banks x Lanes channels (count of them, at least one per
// bank) over n samples, the banks stepped in one loop so that the processor
// overlaps their independent recursions. The values at the hop point n - l
// (or at the end when the blocks do not overlap) go to `hop`.
template <bool Simplified, class V, class M, int Lanes, int Banks>
void follow(const GainChannel* const* channels, int count, int n, int l, HopValues<Lanes>* hop) {
    Bank<V, M, Lanes> bank[Banks];
    V g[Banks], ramp[Banks];
    for (int b = 0; b < Banks; ++b)
        load_bank(bank[b], g[b], ramp[b], channels + b * Lanes, count - b * Lanes);
    auto keep_hop = [&] {
        for (int b = 0; b < Banks; ++b)
            for (int k = 0; k < Lanes; ++k) {
                hop[b].gain[k] = g[b][k];
                hop[b].ramp[k] = ramp[b][k];
            }
    };
    const int hop_point = n - l;
    for (int i = 0; i < n; ++i) {
        if (i == hop_point) keep_hop();
#pragma GCC unroll 2
        for (int b = 0; b < Banks; ++b) step<Simplified>(bank[b], g[b], ramp[b], i);
    }
    if (hop_point >= n) keep_hop();
}

}  // namespace band_gain_lanes
