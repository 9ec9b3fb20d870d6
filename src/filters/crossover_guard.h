// The gain the spectral guard gives one processed bin, from the bin's
// magnitude p and its reference's magnitude r: the limit that pulls p back
// to r (lifted toward the bass), then either the factor path or the
// restore of bins the clipping attenuated. The stage's loop and its vector
// form both take their settings from one `GuardBins` record.
#pragma once

#include <cstdint>

struct GuardBins {
    enum class Path : uint8_t {
        Factor,   // the gain factor is not 1: the limit scaled by it near the peak
        Limit,    // the limit alone, at most 1
        Restore,  // the limit, times a restore gain for attenuated bins
    };
    Path path = Path::Limit;
    float rate = 44100.0f;       // the usable sample rate
    float frame = 2048.0f;       // N
    float lift = 0.0f;           // the channel's bass lift
    // Factor path.
    float gain_factor = 1.0f;
    float peak = 0.0f;
    int low_edge = 0, high_edge = 0;  // bins at or outside these take the whole factor
    // Restore path.
    float reduction = 0.0f;
    float bin_level = 0.0f;
    float mask_scale = 0.0f;
    const float* bin_mask = nullptr;
    int sixth = 1;               // N/12: the restore ceiling blends over bins sixth to 2 sixth
    float blend_weight = 1.0f;
    float boost_ceiling = 2.0f;
};

// Magnitude with the guard's floor inside the root: sqrt(re^2 + floor + im^2).
constexpr float guard_magnitude_floor = 1e-9f;

// The gain of bin j.
float guard_bin_gain(const GuardBins& g, int j, float p, float r);

// Bins [from, to) of `work` (per bin: processed re, im, reference re, im),
// the processed pair scaled by its gain: eight bins at a time where the
// processor has AVX (the same operations per bin, so the same bits), the
// rest one at a time.
void guard_bin_range(const GuardBins& g, float* work, int from, int to);
