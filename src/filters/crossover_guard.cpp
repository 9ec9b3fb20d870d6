/*
 * Computes the spectral guard's per-bin gain and applies it: guard_bin_gain derives one processed
 * bin's gain from its magnitude p, its reference's magnitude r and the GuardBins settings, and
 * guard_bin_range lets the AVX form do whole groups of eight, then finishes the remaining bins
 * here with the same arithmetic.
 */
#include "filters/crossover_guard.h"

#include <algorithm>

#include "filters/crossover_guard_avx.h"
#include "filters/packed_spectrum.h"

float guard_bin_gain(const GuardBins& g, int j, float p, float r) {
    // h falls from 1 at bin 0 to 0 where j rate/frame reaches 6000 Hz, and stays 0 above; rate
    // 44100 and frame 2048 give 0 from bin 279 on.
    const float h = std::max(1.0f - static_cast<float>(j) * g.rate / (6000.0f * g.frame), 0.0f);
    const float limit = (1.0f + g.lift * h) * r / p;
    switch (g.path) {
    case GuardBins::Path::Factor: {
        float t = limit;
        if (j <= g.low_edge || j >= g.high_edge || p >= g.peak) {
            t *= g.gain_factor;
        } else if (p > g.peak / 2.0f) {
            t *= (g.gain_factor - 1.0f) * (p - g.peak / 2.0f) * 2.0f / (g.peak + 1e-9f) + 1.0f;
        }
        return std::min(t, 1.0f);
    }
    case GuardBins::Path::Limit:
        return std::min(1.0f, limit);
    case GuardBins::Path::Restore:
        break;
    }
    const float t1 = std::min(1.0f, limit);
    const float t2 = std::max(1.0f, (r / p) * g.reduction / ((g.bin_mask[j] * g.mask_scale + 1.0f) * g.bin_level));
    const float w = std::clamp(2.0f - static_cast<float>(j) / static_cast<float>(g.sixth), 0.0f, 1.0f);
    const float t3 = (w + (1.0f - w) * g.blend_weight) * g.boost_ceiling + 1.0f;
    return t1 * std::min(t2, t3);
}

void guard_bin_range(const GuardBins& g, float* work, int from, int to) {
    // The loop resumes at the first bin the vector form left undone; only pair[0] and pair[1] are
    // written.
    int j = guard_bins_avx_runs() ? guard_bins_8(g, work, from, to) : from;
    for (; j < to; ++j) {
        float* pair = work + 4 * j;
        const float p = floored_magnitude(pair[0], pair[1], guard_magnitude_floor);
        const float r = floored_magnitude(pair[2], pair[3], guard_magnitude_floor);
        const float t = guard_bin_gain(g, j, p, r);
        pair[0] *= t;
        pair[1] *= t;
    }
}
