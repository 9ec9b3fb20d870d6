// The gain computer of the FFT band compressor, for one channel of one
// block: from two level signals (a main level and a fast one) to a gain per
// sample.
//
// The static curve (BandGainLaw) gives the gain each level asks for. An
// attack follower pulls the gain down whenever the fast level asks for less;
// a release follower lets it rise towards what the main level asks for, held
// back for a while after every attack (the release hold). Optional parts: a
// second, faster follower that catches loud bursts and blends into the gain
// while they last; a look-ahead that lets the gain fall before a peak; and an
// output limiter that keeps the result under the limit level.
//
// Blocks overlap: every block starts from the follower states as they stood
// at the previous block's hop point (sample N - L), so that consecutive
// blocks continue one trajectory.
#pragma once

#include <cstdint>

#include "stage/random15.h"

class BandGainLaw;

// One channel's follower states, as at the last hop point.
struct GainFollowerState {
    float gain = 1.0f;             // the main follower g
    float hold_ramp = 1.0f;        // its release hold ramp, 0 .. 1
    float burst_gain = 1.0f;       // the loud-burst follower
    float burst_hold_ramp = 1.0f;
    float burst_amount = 0.0f;     // how much of the burst gain is blended in
    float burst_reference = 1.0f;  // the burst follower one hop earlier
};

// The constants of one block, from the settings and the sample rate.
struct GainComputerSetup {
    float attack = 1.0f;           // t: the share of the way an attack covers per sample
    float burst_attack = 1.0f;     // u
    float release = 0.0f;          // c: the gain's rise per sample at the full release rate
    float burst_release = 0.0f;    // B
    float hold_step = 1.0f;        // e_h: the hold ramp's rise per sample
    float output_factor = 1.0f;    // density x drive x output x make-up
    float gate_factor = 0.0f;      // 1 / gate level (0: no level-dependent release)
    float limit = 0.0f;            // the output limiter's level, before make-up (output_limit)
    int lookahead = 0;             // samples; 0 is off
    float feedback = 0.0f;         // share of the gain fed back into the levels
    float dynamic_release = 1.0f;
    float target_pull = 0.0f;
    bool simplified_release = true;  // dynamic release 1, no pull
    bool burst_protect = false;
    float burst_level_diff = 2.0f;
    float burst_min_drop = 4.0f;
};

// Per-block constant formulas, each with its time constant in ms.
// The attack: after `ms` the reciprocal of the gain has covered 83 % of its
// way (0.17 left): 1 - 0.17^(1 / samples), in double precision.
float attack_coefficient(double samples);
// The release: a gain multiplied by 1 + c every sample rises 10 dB in `ms`.
float release_coefficient(float ms, float rate);
// The hold ramp's step: it opens fully over `ms` (at once when 0).
float hold_step(float ms, float rate);
// The look-ahead in whole samples (rounded).
int lookahead_samples(float ms, float rate);
// The output limiter's level: the limit level before the make-up, which
// the output factor adds back. A limit at or below 0 acts as the least one
// the arithmetic holds, the deepest cut: the limiter's factor limit / level
// stays at or above 0, never a lift of the inverted band.
float output_limit(float limit_level, float makeup_gain);

// Where a channel's computation reads and writes. `block` is the channel's
// row of the planar block (scaled in place unless the gain is only stored),
// `gain` receives the stored gain (and holds the burst follower on the way),
// `amount` the loud-burst amounts (and the look-ahead's gains). `follower`,
// when given, is scratch for the main follower's gains: with loud-burst
// protection both followers then run in one loop (two independent chains
// the processor overlaps) and are blended afterwards, to the same result.
struct GainChannelRows {
    const float* main = nullptr;
    const float* fast = nullptr;
    float* block = nullptr;
    float* gain = nullptr;
    float* amount = nullptr;
    float* follower = nullptr;
};

// What a channel reports: the meters at the hop point, the lowest limiter
// factor, and one count per block in the histogram of the gain (128 bins of
// 1/128 and the total in entry 128), dithered by half a bin at most. Every
// pointer is required.
struct GainChannelMeters {
    static constexpr int histogram_bins = 128;

    float* gain_at_hop = nullptr;
    float* blended_gain_at_hop = nullptr;
    float* limiter_min = nullptr;
    uint64_t* histogram = nullptr;  // histogram_bins + 1 entries
    Random15* random = nullptr;
};

// Runs the followers over n samples (hop point n - l). With `store_only`
// the block is untouched and rows.gain holds the limited gain without the
// output factor; otherwise the block row is multiplied by gain x output
// factor.
void compute_channel_gain(const GainComputerSetup& setup, const BandGainLaw& law, GainFollowerState& state,
                          const GainChannelRows& rows, const GainChannelMeters& meters, int n, int l,
                          bool store_only);

// One channel's whole computation, as compute_channel_gain takes it.
struct GainChannel {
    const GainComputerSetup* setup = nullptr;
    const BandGainLaw* law = nullptr;
    GainFollowerState* state = nullptr;
    GainChannelRows rows;
    GainChannelMeters meters;
    bool store_only = false;
};

// compute_channel_gain for `count` channels (of one band or of several,
// each with its own constants, curve and state) over the same n and l. The
// main follower is a recursion from sample to sample, so one channel keeps
// the processor waiting on each step; here up to sixteen channels run their
// followers side by side in vector lanes, two vectors stepped together
// (rows.amount then holds each one's gains before the limiter). Channels
// with loud-burst protection take part with both followers when they have
// a follower row (their burst amounts and blend then run one channel at a
// time), else they run one at a time. Every channel ends bit for bit where
// compute_channel_gain leaves it; each needs its own Random15.
// The lanes are AVX's eight where the processor has them, else SSE's four;
// tests may ask for the SSE form.
enum class GainLanes { Widest, Sse };
void compute_channel_gains(const GainChannel* channels, int count, int n, int l,
                           GainLanes lanes = GainLanes::Widest);
