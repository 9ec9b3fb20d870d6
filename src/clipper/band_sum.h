// The end of the clipper's bass distortion protection.
//
// HighsDistortionLimiter limits a distortion signal (the highs as they come
// out of clipping the sum of all bands) segment by segment against a
// reference (the same highs from clipping the sum without the bass): where
// the bass makes the clipped highs rise above their surroundings for a short
// time, the segment is clipped back to the level of its surroundings.
//
// BandSum then bounds the deep-bass share of the distortion, forms the
// lane's block as the sum of the clipped bands and the distortion terms, and
// derives from that sum the second limit table and the tone flags that the
// lane's later spectral limiting uses.
#pragma once

#include <cstdint>

// The band rows of a lane's bass protection pass (2^k samples each; the
// rows that go through a four-times clamp hold 4 x 2^k + 8 floats).
struct BandRows {
    float* low_band = nullptr;       // clipped deep bass (from the masking pass)
    float* mid_low_band = nullptr;   // clipped band above it, to 500..800 Hz
    float* mid_band = nullptr;       // clipped band to 3..4 kHz
    float* high_band = nullptr;      // clipped band above
    float* clipped_highs = nullptr;  // what the highs add to the clipped sum of all bands
    float* clipped_highs_reference = nullptr;  // ... to the sum without the bass
    float* deep_distortion = nullptr;          // that addition below 125..275 Hz
    float* low_distortion = nullptr;           // ... below 200..250 Hz, rebalanced
    float* band_scratch = nullptr;
};

class HighsDistortionLimiter {
public:
    static constexpr int segment_length = 50;
    static constexpr int segment_hop = 25;
    static constexpr int max_segments = 200;
    static constexpr float no_limit = 65536.0f;

    // Measures `signal` against `reference` (n samples each, windowed with
    // a, whose reciprocal is u) and clips `signal` to the segment levels.
    // `allowed` ("allowed highs distortion") lets the caps stand that much
    // higher.
    void measure(const float* reference, float* signal, int n, const float* a, const float* u, float allowed);
    // Clips `signal` to the levels of the last measure, crossfading from one
    // segment's level to the next; the first 12 samples take the first
    // segment's level, samples 12 .. 36 and the tail are left alone.
    void apply(float* signal, int n, const float* a) const;

    // The tables of the last measure, one entry per segment.
    int segment_count = 0;
    float ref_levels[max_segments] = {};
    float levels[max_segments] = {};
    float ratios[max_segments + 2] = {};
    float caps[max_segments] = {};
    float clip_levels[max_segments] = {};

private:
    // Steps of `measure`.
    void measure_levels(const float* reference, const float* signal, int n, const float* a, float& loudest);
    void raise_ratios(int n, float floor_ratio, float smallest_ratio);
    float ratio_quantile(int n);
    void valley_caps(int n);
    void find_clip_levels(const float* signal, int n, const float* u, float quietest);

    int ratio_histogram_[1025] = {};
    int level_histogram_[513] = {};
};

class BandSum {
public:
    static constexpr int max_bins = 2049;

    BandSum();
    ~BandSum();
    BandSum(const BandSum&) = delete;
    BandSum& operator=(const BandSum&) = delete;

    // Bounds the deep distortion to `highs_priority` of the bands' level,
    // writes bands + distortion terms to `out`, leaves the band sum in the
    // low-distortion row and derives the limits (its spectrum, in
    // `spectrum`, times the dirt curve) and the tone flags from it.
    void clamp(BandRows& rows, const float* dirt_curve, float* spectrum, float* out, int k, float rate,
               float highs_priority, float tone_peak_steepness, void* work);
    // A bin stays a tone when its limit is not below the peak envelope
    // decaying by `decay` per bin from either side.
    void find_tones(int n, float decay);

    float* band_sum_limits = nullptr;  // each bin's limit twice
    uint8_t* tone_flags = nullptr;
};
