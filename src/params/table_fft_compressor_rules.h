// What the FFT compressor (singleband compressor 2, the post-AGC compressor
// and the multiband compressor's bands) makes of settings beyond their
// items' limits, for the rows of all three: each is a floor or a clamp in
// fft_band_compressor.cpp, band_gain_computer.cpp or band_gain_law.cpp on
// the field the item is bound to (the times with the multipliers and the
// aggressiveness within their limits, which keep their signs).
#pragma once

#include "dynamics/band_gain_law.h"
#include "dynamics/fft_band_compressor.h"
#include "params/numeric_params.h"

namespace fft_compressor_beyond {

// The gain law and the make-up take a ratio below 1 as 1: no compression.
inline constexpr BeyondLimits ratio = BeyondLimits::below(1.0f, 1.0f);
// An attack, a release or a hold (or a multiplier of their times) below 0
// acts at once, as 0 does.
inline constexpr BeyondLimits time = BeyondLimits::below(0.0f, 0.0f);
// The gain law's least threshold.
inline constexpr BeyondLimits threshold =
    BeyondLimits::below(BandGainLaw::smallest_threshold, BandGainLaw::smallest_threshold);
// The post-AGC compressor's threshold relative to the AGC's target: a
// product at or below 0 takes the gain law's least threshold.
inline constexpr BeyondLimits relative_threshold = BeyondLimits::at_or_below(0.0f, "the least threshold");
// A gate too small to divide by has no gate factor, as a gate of 0.
inline constexpr BeyondLimits gate = BeyondLimits::below(FftBandCompressor::least_gate_level, 0.0f);
// The output limiter at or below 0 takes the least positive limit.
inline constexpr BeyondLimits limit = BeyondLimits::at_or_below(0.0f, "the least positive limit, the deepest cut");
// The channels' levels are linked by shares of 0 .. 1; above 1 not at all.
inline constexpr BeyondLimits separation = BeyondLimits::above(1.0f, 1.0f);
// The make-up takes the fed-back share within 0 .. 1; the follower feeds
// back the value as it is.
inline constexpr BeyondLimits feedback_low = BeyondLimits::below(0.0f, 0.0f).only_in("the make-up");
inline constexpr BeyondLimits feedback_high = BeyondLimits::above(1.0f, 1.0f).only_in("the make-up");
// No look-ahead below 0 samples.
inline constexpr BeyondLimits lookahead = BeyondLimits::below(0.0f, 0.0f);
// The loud burst blend falls to nothing at a level difference of 0.
inline constexpr BeyondLimits burst_level_difference = BeyondLimits::below(0.0f, 0.0f);
// A negative speed-up turns the loud burst release time negative: at once.
inline constexpr BeyondLimits burst_release_speedup = BeyondLimits::below(0.0f, "an instant release");
// The level-dependent release blends within 0 .. 1; its target's pull stops at 1.
inline constexpr BeyondLimits dynamic_release_low = BeyondLimits::below(0.0f, 0.0f);
inline constexpr BeyondLimits dynamic_release_high = BeyondLimits::above(1.0f, 1.0f);
inline constexpr BeyondLimits release_target_pull = BeyondLimits::above(1.0f, 1.0f);
// A density at or below 0 silences as 0 does; below the make-up's least
// density the make-up stops growing.
inline constexpr BeyondLimits density_silent = BeyondLimits::at_or_below(0.0f, 0.0f);
inline constexpr BeyondLimits density_makeup =
    BeyondLimits::below(FftBandCompressor::least_makeup_density, FftBandCompressor::least_makeup_density)
        .only_in("the make-up");
// The release times are divided by the aggressiveness, at least 0.01.
inline constexpr BeyondLimits aggressiveness =
    BeyondLimits::below(FftBandCompressor::least_aggressiveness, FftBandCompressor::least_aggressiveness);

}  // namespace fft_compressor_beyond
