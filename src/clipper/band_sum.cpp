#include "clipper/band_sum.h"

#include <algorithm>
#include <cmath>

#include "clipper/clip_primitives.h"
#include "stage/memory.h"

namespace {

// A segment's ratio peak is cut down to the straight line between its two
// valleys; a valley ends where the ratio climbs back by this share of the
// peak's height above it.
constexpr float valley_climb = 0.2f;
// Valleys at the block's edges further apart than this are not extended.
constexpr int edge_valley_span = 20;

}  // namespace

void HighsDistortionLimiter::measure_levels(const float* p, const float* v, int n, const float* a, float& loudest) {
    const int nn = n / segment_hop;
    loudest = 0.0f;
    for (int s = 0; s <= nn - 2; ++s) {
        float ref = 0.001f;
        float sig = 0.001f;
        float plain = 0.001f;
        for (int i = segment_hop * s; i < segment_hop * s + segment_length; ++i) {
            const float a2 = a[i] * a[i];
            ref += p[i] * p[i] / a2;
            sig += v[i] * v[i] / a2;
            plain += p[i] * p[i];
        }
        ref_levels[s] = std::sqrt(ref);
        levels[s] = std::sqrt(sig);
        loudest = std::max(loudest, std::sqrt(plain));
    }
}

float HighsDistortionLimiter::ratio_quantile(int nn) {
    for (int c = 0; c <= nn - 2; ++c) {
        const float b = ratios[c] * 1024.0f + 0.5f;
        ++ratio_histogram_[b < 1024.0f ? static_cast<int>(b) : 1024];
    }
    const int target = (nn - 1) / 5;
    int q = 0;
    for (int t = 0, count = 0; t < 1024; ++t) {
        count += ratio_histogram_[t];
        if (count <= target) q = t;
        ratio_histogram_[t] = 0;
    }
    ratio_histogram_[1024] = 0;
    return 1.0f - 3.0f * (1.0f - static_cast<float>(q + 1) / 1024.0f);
}

void HighsDistortionLimiter::raise_ratios(int nn, float floor_ratio, float smallest_ratio) {
    const float* a = ref_levels;
    for (int c = 0; c <= nn - 2; ++c) {
        // How much the reference's level varies around the segment: a
        // steady reference lets the ratio stand closer to its smallest.
        float spread = 0.0f;
        for (int j = std::max(1, c - 16); j <= std::min(nn - 2, c + 16); ++j)
            spread += std::fabs(a[j] - a[c]) * (1.0f - 0.05f * static_cast<float>(std::abs(j - c)));
        const float raised = smallest_ratio * std::max(1.05f, 1.0125f + 0.2f * 0.0625f * spread / a[c]);
        ratios[c] = std::min(1.0f, std::max({ratios[c], floor_ratio, raised}));
    }
}

void HighsDistortionLimiter::valley_caps(int nn) {
    float* r = ratios;
    for (int s = 0; s <= nn - 2; ++s) caps[s] = 1.0f;
    if (nn <= 5) return;
    int first = -1;
    int last = -1;
    for (int c = 2; c <= nn - 4; ++c) {
        const bool rises = c == 2 || r[c] >= r[c - 1];
        const bool falls = r[c] > r[c + 1] || (r[c] == r[c + 1] && c == 2) || c == nn - 4;
        if (!rises || !falls) continue;
        // The valleys on both sides: the lowest ratio before it climbs back.
        float right = r[c];
        int right_at = -1;
        for (int j = c + 2; j < nn - 1; ++j) {
            if (r[j] < right) {
                right = r[j];
                right_at = j;
            } else if (r[j] > right + valley_climb * (r[c] - right)) {
                break;
            }
        }
        float left = r[c];
        int left_at = -1;
        for (int j = c - 2; j >= 1; --j) {
            if (r[j] < left) {
                left = r[j];
                left_at = j;
            } else if (r[j] > left + valley_climb * (r[c] - left)) {
                break;
            }
        }
        if (c == 2 && right_at - left_at < edge_valley_span) first = right_at;
        if (c == nn - 4 && right_at - left_at < edge_valley_span) last = left_at;
        if (left_at >= 0 && right_at >= 0 && right_at > left_at + 1) {
            const float span = static_cast<float>(right_at - left_at);
            for (int t = left_at + 1; t < right_at; ++t)
                caps[t] = std::min(caps[t], left + static_cast<float>(t - left_at) * (right - left) / span);
        }
    }
    // A valley line at the block's edge continues outwards with its slope.
    auto cap_at = [&](int t) { return t >= 0 && t <= nn - 2 ? caps[t] : (t < 0 ? 0.0f : 1.0f); };
    if (first >= 1 && cap_at(first + 1) < 1.0f && cap_at(first + 2) < 1.0f) {
        const float u = caps[first + 1];
        const float d = std::fabs(u - caps[first + 2]);
        float w = u;
        for (int t = first - 1; t >= 0; --t) {
            w = std::min(w + d, 1.0f);
            caps[t] = std::min(caps[t], w);
        }
    }
    if (last >= 1 && cap_at(last - 1) < 1.0f && cap_at(last - 2) < 1.0f) {
        const float u = caps[last - 1];
        const float d = std::fabs(u - cap_at(last - 2));
        float w = u;
        for (int t = last + 1; t <= nn - 2; ++t) {
            w = std::min(w + d, 1.0f);
            caps[t] = std::min(caps[t], w);
        }
    }
}

void HighsDistortionLimiter::find_clip_levels(const float* v, int nn, const float* u, float quietest) {
    for (int s = 0; s <= nn - 2; ++s) {
        const float target = std::max(caps[s] * ref_levels[s], quietest);
        if (target > 0.95f * ref_levels[s]) {
            clip_levels[s] = no_limit;
            continue;
        }
        // The largest level (a multiple of 128) whose clipped energy stays
        // within the target's.
        for (int i = segment_hop * s; i < segment_hop * s + segment_length; ++i) {
            const float b = std::fabs(v[i] * u[i]) / 128.0f + 0.75f;
            ++level_histogram_[b < 512.0f ? static_cast<int>(b) : 512];
        }
        const float allowed = target * target;
        int above = segment_length;
        float below_energy = 0.0f;
        float level = 0.0f;
        for (int b = 0; b <= 512; ++b) {
            const float l = 128.0f * static_cast<float>(b);
            below_energy += l * l * static_cast<float>(level_histogram_[b]);
            above -= level_histogram_[b];
            level_histogram_[b] = 0;
            if (below_energy + l * l * static_cast<float>(above) <= allowed) level = l;
        }
        clip_levels[s] = level;
    }
}

void HighsDistortionLimiter::measure(const float* reference, float* signal, int n, const float* a, const float* u,
                                     float allowed) {
    const int nn = std::min(n / segment_hop, max_segments);
    segment_count = nn;
    if (nn < 2) return;
    // 1 and 2. Levels of the reference and of the signal per segment.
    float loudest = 0.0f;
    measure_levels(reference, signal, n, a, loudest);
    // 3. Ratios over three segments, and their smallest over loud segments.
    float smallest_ratio = 2.0f;
    float quietest = 1e14f;
    for (int c = 0; c < nn; ++c) ratios[c] = 1.0f;
    if (nn >= 6) {
        for (int c = 2; c <= nn - 4; ++c) {
            ratios[c] = std::max({levels[c - 1] / ref_levels[c - 1], levels[c] / ref_levels[c],
                                  levels[c + 1] / ref_levels[c + 1]});
            if (ref_levels[c] > 0.5f * loudest) {
                smallest_ratio = std::min(smallest_ratio, ratios[c]);
                quietest = std::min(quietest, std::max({levels[c - 1], levels[c], levels[c + 1]}));
            }
        }
    }
    // 4 and 5. A floor from the low quantile of the ratios, then every ratio
    // raised to what its surroundings allow.
    const float floor_ratio = ratio_quantile(nn);
    raise_ratios(nn, floor_ratio, smallest_ratio);
    // 6 and 7. Caps under the ratio peaks, loosened by the allowance.
    valley_caps(nn);
    const float h = 1.0f + std::clamp(allowed, 0.0f, 1.0f);
    for (int s = 0; s <= nn - 2; ++s) caps[s] = std::min(caps[s] * h, 1.0f);
    // 8 and 9. Levels that keep each segment's energy within its cap.
    find_clip_levels(signal, nn, u, quietest);
    apply(signal, n, a);
}

void HighsDistortionLimiter::apply(float* v, int n, const float* a) const {
    const int nn = std::min(segment_count, n / segment_hop);
    if (nn < 2) return;
    auto clamp_sample = [&](int i, float level) {
        const float l = level * a[i];
        v[i] = std::max(-l, std::min(l, v[i]));
    };
    for (int i = 0; i < 12; ++i) clamp_sample(i, clip_levels[0]);
    for (int s = 1; s <= nn - 3; ++s)
        for (int m = 0; m < segment_hop; ++m) {
            const float t = 0.04f * static_cast<float>(m);
            clamp_sample(segment_hop * s + 12 + m, (1.0f - t) * clip_levels[s] + t * clip_levels[s + 1]);
        }
}

BandSum::BandSum() {
    band_sum_limits = aligned_array<float>(2 * max_bins + 8);
    tone_flags = aligned_array<uint8_t>(max_bins + 8);
}

BandSum::~BandSum() {
    release_array(band_sum_limits);
    release_array(tone_flags);
}

void BandSum::find_tones(int n, float decay) {
    const int half = n / 2;
    std::fill(tone_flags, tone_flags + half + 1, uint8_t{0});
    float peak = 0.0f;
    for (int j = 0; j <= half; ++j) {
        if (band_sum_limits[2 * j] >= peak) {
            peak = band_sum_limits[2 * j];
            tone_flags[j] = 1;
        }
        peak *= decay;
    }
    for (int j = half; j >= 0; --j) {
        if (band_sum_limits[2 * j] >= peak)
            peak = band_sum_limits[2 * j];
        else
            tone_flags[j] = 0;
        peak *= decay;
    }
}

void BandSum::clamp(BandRows& rows, const float* dirt_curve, float* spectrum, float* out, int k, float rate,
                    float highs_priority, float tone_peak_steepness, void* work) {
    const int n = 1 << k;
    for (int i = 0; i < n; ++i) {
        const float bands = rows.low_band[i] + rows.mid_low_band[i] + rows.mid_band[i];
        // 1 and 2. The deep distortion at most highs_priority of the bands.
        const float bound = std::fabs(bands) * highs_priority;
        rows.deep_distortion[i] = std::max(-bound, std::min(bound, rows.deep_distortion[i]));
        rows.clipped_highs[i] += rows.deep_distortion[i];
        // 3. The output, and the band sum for the limits.
        const float t = bands + rows.clipped_highs[i];
        out[i] = rows.low_distortion[i] + t;
        rows.low_distortion[i] = t;
    }
    // 4 and 5. The second limit table from the band sum's spectrum.
    forward_fft(rows.low_distortion, spectrum, k, work);
    for (int j = 0; j <= n / 2; ++j) {
        const float l = bin_magnitude(spectrum, j) * dirt_curve[j] + 1e-8f;
        band_sum_limits[2 * j] = l;
        band_sum_limits[2 * j + 1] = l;
    }
    // 6. The tones of the band sum.
    find_tones(n, std::max(0.0f, 1.0f - 0.01f * tone_peak_steepness * rate / static_cast<float>(n)));
}
