/*
 * Turns one block's half spectrum into a per-sample masking envelope for the low band, and leaves
 * the low band and the mid-low band in their output rows. process runs the steps in a fixed order.
 * mids_highs_level sets the frame's lower level and fills the per-stretch measures, which
 * stretch_fractions turns into fractions. asymmetry lowers both levels. split_low_band fills
 * low_copy_, low_band and mid_low_band. build_envelope blends two bass ceilings into
 * masking_envelope, and delayed_clipping may raise it. The excess ring, release detectors, level
 * history and the previous bass peaks carry state from block to block, so blocks must arrive in
 * order; reset clears that state.
 */
#include "clipper/distortion_masking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipper/clip_primitives.h"
#include "clipper/clip_scale.h"
#include "clipper/lane_settings.h"
#include "stage/memory.h"

namespace {

using clip_scale::full_scale;

// Adds the squares in order from index 0; n of 0 gives 0.
float sum_of_squares(const float* x, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += x[i] * x[i];
    return s;
}

}  // namespace

// Each row holds clip_row_floats values, which bounds the block length n = 2^k that process may be
// given; the excess ring holds ring_length samples.
DistortionMasking::DistortionMasking(const LaneSettings& settings) : settings_(settings) {
    masking_envelope = aligned_array<float>(clip_row_floats);
    low_band = aligned_array<float>(clip_row_floats);
    mid_low_band = aligned_array<float>(clip_row_floats);
    bass_excess = aligned_array<float>(clip_row_floats);
    excess_ring = aligned_array<float>(ring_length);
    low_copy_ = aligned_array<float>(clip_row_floats);
    ceiling_high_ = aligned_array<float>(clip_row_floats);
    ceiling_low_ = aligned_array<float>(clip_row_floats);
    second_bass_row_ = aligned_array<float>(clip_row_floats);
    // The rings are fresh zero blocks; clearing them would only fault them in.
    reset_carried_values();
}

// Releases all nine arrays that the constructor allocated, through the same allocator.
DistortionMasking::~DistortionMasking() {
    for (float** p : {&masking_envelope, &low_band, &mid_low_band, &bass_excess, &excess_ring, &low_copy_,
                      &ceiling_high_, &ceiling_low_, &second_bass_row_})
        release_array(*p);
}

void DistortionMasking::reset() {
    // The ring is rewound together with bass_excess, because bass_excess's tail is overlap-added
    // into the next block's excess.
    std::fill(excess_ring, excess_ring + ring_length, 0.0f);
    std::fill(bass_excess, bass_excess + clip_row_floats, 0.0f);
    reset_carried_values();
}

void DistortionMasking::reset_carried_values() {
    std::fill(release_states, release_states + 4, 0.0f);
    std::fill(low_level_history, low_level_history + history_length, 0.0f);
    excess_ring_pos = 0;
    low_level_pos = 0;
    masking_count = 0;
    // The previous bass peaks start at 1, so the first block's asymmetry ratio is measured against
    // a level of 1.
    masking_floor = 1.0f;
    masking_top = 0.0f;
    bass_symmetry_prev = 1.0f;
    bass_peak_prev = 1.0f;
}

// Scales each interleaved real/imaginary bin pair of bins 0..half by a gain curve and
// inverse-transforms dst in place. The gain is 0 below 400 Hz, ramps up to 600 Hz, stays at 1 to 3
// kHz, ramps towards x by 4 kHz and is x up to bin half.
void DistortionMasking::weight_mids_highs(const float* src, float* dst, float x, int k, void* work) const {
    const int n = 1 << k;
    const int half = n / 2;
    const float rate = settings_.sample_rate;
    // Capping the edges at half + 1 keeps every ramp loop within bins 0..half.
    const int b400 = std::min(frequency_bin(n, rate, 400.0f), half + 1);
    const int b600 = std::min(frequency_bin(n, rate, 600.0f), half + 1);
    const int b3000 = std::min(frequency_bin(n, rate, 3000.0f), half + 1);
    const int b4000 = std::min(frequency_bin(n, rate, 4000.0f), half + 1);
    auto put = [&](int j, float g) {
        dst[2 * j] = src[2 * j] * g;
        dst[2 * j + 1] = src[2 * j + 1] * g;
    };
    for (int j = 0; j < b400; ++j) put(j, 0.0f);
    float g = 0.0f;
    // The step is 1/(width + 1), so the ramp stops short of 1: with b400 = 10 and b600 = 15, bins
    // 10..14 get 0, 1/6 … 4/6.
    for (int j = b400; j < b600; ++j, g += 1.0f / static_cast<float>(b600 - b400 + 1)) put(j, g);
    for (int j = b600; j < b3000; ++j) put(j, 1.0f);
    g = 1.0f;
    for (int j = b3000; j < b4000; ++j, g -= (1.0f - x) / static_cast<float>(b4000 - b3000 + 1)) put(j, g);
    for (int j = b4000; j <= half; ++j) put(j, x);
    inverse_fft(dst, k, work);
}

float DistortionMasking::mids_highs_level(const float* spectrum, int k, void* work, float& rms) {
    const LaneSettings& s = settings_;
    const int n = 1 << k;
    const float* a = s.analysis_window;
    const float* u = s.inverse_window;
    // The stretch count rounds up, and block_measure holds max_stretches = 16 values, so n must
    // not exceed 16 × 512 = 8192.
    const int stretches = (n + stretch - 1) / stretch;
    auto measure = [&](const float* y, bool keep_larger) {
        for (int j = 0; j < stretches; ++j) {
            float m = 0.0f;
            float e = 0.0f;
            for (int i = stretch * j; i < std::min(stretch * (j + 1), n); ++i) {
                // m measures the un-windowed signal (y times the inverse window), while e is the
                // plain windowed energy.
                m += (y[i] * u[i]) * (y[i] * u[i]);
                e += y[i] * y[i];
            }
            block_measure[j] = keep_larger ? std::max(block_measure[j], m) : m;
            block_energy[j] = keep_larger ? std::max(block_energy[j], e) : e;
        }
    };
    // The floor of 1e-4 keeps a mids sensitivity of 0 from dividing by zero.
    const float km = std::max(s.mids_sensitivity, 1e-4f);
    const float x = s.highs_sensitivity / km;
    float energy;
    if (s.highs_sensitivity >= s.mids_sensitivity) {
        // One signal: the mids with the highs weighted up by x.
        weight_mids_highs(spectrum, low_band, x, k, work);
        energy = sum_of_squares(low_band, n);
        measure(low_band, false);
    } else {
        // The mids alone, and everything above 400 Hz weighted down by x.
        band_pass_to_time(spectrum, low_band, k, s.sample_rate, 400.0f, 600.0f, 3000.0f, 4000.0f, work);
        measure(low_band, false);
        const float e1 = sum_of_squares(low_band, n);
        band_pass_to_time(spectrum, low_band, k, s.sample_rate, 400.0f, 600.0f, -1.0f, -1.0f, work);
        // keep_larger makes each stretch keep the louder of the two measurements.
        measure(low_band, true);
        const float e2 = sum_of_squares(low_band, n);
        // In this branch x < 1, so the highs-included band counts with weight x², and the louder
        // of the two energies wins.
        energy = std::max(e1, x * x * e2);
    }
    float window_sum = 0.0f;
    for (int i = 0; i < n; ++i) window_sum += a[i];
    // Dividing by the window sum turns the windowed energy into a mean square over the block.
    rms = std::sqrt(energy / window_sum);
    // The clamp first raises the value to the lowest level and then caps it at the highest, so the
    // highest wins if the two cross. Example: rms × km / full_scale = 0.3, lowest 0.5, highest 0.9
    // gives 0.7.
    const float lower = std::max(std::min(std::max(1.0f - rms * km / full_scale, s.deep_bass_lowest),
                                          s.deep_bass_highest),
                                 1e-5f);
    return lower;
}

void DistortionMasking::stretch_fractions(int n, float rms, float lower, float upper) {
    // With n ≤ 1024 there are at most two stretches, and build_envelope does not use the measures.
    if (n <= 1024) return;
    const LaneSettings& s = settings_;
    const int nb = n / stretch;
    // The two tapered edge stretches take their neighbours' measures.
    block_measure[0] = block_measure[1];
    block_measure[nb - 1] = block_measure[nb - 2];
    // e_max starts at 1, which keeps the square root in cb away from zero on silence.
    float e_max = 1.0f;
    for (int j = 0; j < nb; ++j) e_max = std::max(e_max, block_energy[j]);
    const float km = std::max(s.mids_sensitivity, 1e-4f);
    const float cb = rms * km / (full_scale * std::sqrt(e_max));
    for (int j = 0; j < nb; ++j) {
        const float loud = std::sqrt(block_measure[j]) * cb * s.block_sensitivity;
        // Here lower is applied last and wins if upper falls below it. Example: lower 0.4, upper
        // 0.8 and t = 0.6 give a fraction of 0.5.
        const float t = std::max(std::min(std::max(1.0f - loud, s.deep_bass_lowest), upper), lower);
        block_measure[j] = upper > lower ? (t - lower) / (upper - lower) : 0.0f;
    }
}

void DistortionMasking::asymmetry(const float* spectrum, int k, void* work, float rms, float& lower,
                                  float& upper) {
    const LaneSettings& s = settings_;
    // When the reduction is off, the previous peaks are not updated either.
    if (!s.reduce_asymmetric_bass) return;
    const int n = 1 << k;
    const float* a = s.analysis_window;
    band_pass_to_time(spectrum, low_band, k, s.sample_rate, 0.0f, 0.0f, 150.0f, 200.0f, work);
    float hi = 1.0f;
    float lo = 1.0f;
    float top = -INFINITY;
    float bottom = INFINITY;
    for (int i = 0; i < n; ++i) {
        // Dividing by 0.9 a + 0.1 undoes most of the window without dividing by zero where the
        // window is 0.
        const float v = low_band[i] / (0.9f * a[i] + 0.1f);
        top = std::max(top, v);
        bottom = std::min(bottom, v);
    }
    // The positive peak is never taken below 1 and the negative one never above 1.
    hi = std::max(hi, top);
    lo = std::min(lo, bottom);
    // h weighs the reduction by loudness: rms = full_scale / 16 gives 0.5, and it reaches 1 from
    // full_scale / 8 up.
    const float h = std::min(1.0f, 8.0f * rms / full_scale);
    const float cs = std::min(hi, -lo);
    const float cp = std::max(hi, -lo);
    // cs is the smaller of the two peak magnitudes and cp the larger. The ratio sets the larger
    // symmetric peak of this block and the last against the smaller peak, allowed 5 % slack.
    const float ratio = std::max(bass_symmetry_prev, cs) /
                        std::min(1.05f * std::min(bass_peak_prev, cp), std::max(bass_peak_prev, cp));
    bass_symmetry_prev = cs;
    bass_peak_prev = cp;
    // With h = 0, f = 1.025 is capped to 1, so there is no reduction. With h = 1 and ratio 0.6, f
    // = 0.65. f never goes below 0.5.
    const float f = std::max(std::min(1.025f - h + h * std::min(ratio + 0.025f, 1.0f), 1.0f), 0.5f);
    const float m0 = std::min(s.deep_bass_lowest, s.deep_bass_highest);
    lower = std::max(lower * f, m0);
    // upper is rebuilt from deep_bass_highest, so the fractions found before this step keep their
    // meaning between the new levels.
    upper = std::max(s.deep_bass_highest * f, m0);
}

float DistortionMasking::split_low_band(const float* spectrum, int lowpass_offset, int k, void* work) {
    const LaneSettings& s = settings_;
    const int n = 1 << k;
    const float rate = s.sample_rate;
    // The low-pass cut-off moves with lowpass_offset: an offset of 100 starts the roll-off at 600
    // Hz and still ends it at 800 Hz.
    band_pass_to_time(spectrum, mid_low_band, k, rate, 0.0f, 0.0f, 500.0f + static_cast<float>(lowpass_offset),
                      800.0f, work);
    const float t = s.deep_bass_end_edge;
    // The low band's roll-off ends 100 Hz above the deep-bass end edge, but at most at 500 Hz, or
    // at 450 Hz from k = 12 up.
    const float top = std::min(t + 100.0f, k < 12 ? 500.0f : 450.0f);
    forward_fft(mid_low_band, low_copy_, k, work);
    spectrum_band_mask(low_copy_, low_copy_, n, rate, 0.0f, 0.0f, t, top);
    inverse_fft(low_copy_, k, work);
    for (int i = 0; i < n; ++i) {
        low_band[i] = low_copy_[i];
        // Subtracting the low band leaves mid_low_band with only the part between the two
        // roll-offs.
        mid_low_band[i] -= low_copy_[i];
    }
    // low_copy_ keeps the low band for build_envelope, which uses low_band as a work row. The +1
    // keeps the energy above zero for the ratio in bass_ceilings.
    return 1.0f + sum_of_squares(low_copy_, n);
}

namespace {

// Steps 1 and 2 of the bass ceiling: `low` with its deep bass boosted by
// 1/c, fading to no boost between the two edges, into `work`.
void boost_deep_bass(const LaneSettings& s, const float* low, float* work, float c, int k, void* fft_work) {
    const int n = 1 << k;
    const int half = n / 2;
    std::memcpy(work, low, sizeof(float) * n);
    forward_fft(work, k, fft_work);
    const int b0 = std::min(frequency_bin(n, s.sample_rate, s.deep_bass_boost_edge), half + 1);
    // b1 is capped at half because its loop includes bin b1.
    const int b1 = std::min(frequency_bin(n, s.sample_rate, s.deep_bass_end_edge), half);
    const float boost = 1.0f / c;
    for (int j = 0; j < b0; ++j) {
        work[2 * j] *= boost;
        work[2 * j + 1] *= boost;
    }
    float o = 0.0f;
    // The divisor moves from c towards 1 and does not reach it. With b0 = 2 and b1 = 5, o runs 0,
    // 1/4, 1/2, 3/4, so d runs c, 0.75c + 0.25, 0.5c + 0.5, 0.25c + 0.75.
    for (int j = b0; j <= b1; ++j, o += 1.0f / static_cast<float>(b1 - b0 + 1)) {
        const float d = (1.0f - o) * c + o;
        work[2 * j] /= d;
        work[2 * j + 1] /= d;
    }
    inverse_fft(work, k, fft_work);
}

// Steps 6 and 7: regions where the ceiling stands above the level lv get
// one level of their own that removes as much of the positive overshoot;
// nowhere below the equal-energy level.
void hold_ceiling_regions(const float* low, const float* a, float lv, float* ceiling, int n) {
    for (int i = 0; i < n;) {
        if (!(ceiling[i] > lv * a[i])) {
            ++i;
            continue;
        }
        // The threshold is fixed at the region's first sample, and the region grows while either
        // the ceiling or the low band stays above it.
        const float thr = lv * a[i];
        int end = i;
        float area = 0.0f;
        while (end < n && (ceiling[end] > thr || std::fabs(low[end]) > thr)) {
            area += std::max(low[end] - ceiling[end], 0.0f);
            ++end;
        }
        // Regions of 48 samples or fewer keep their per-sample ceiling.
        if (end - i > 48) {
            float sv = lv;
            float sstep = lv / 8.0f;
            // The level's overshoot shrinks as the level rises, so too much overshoot raises it.
            // Seven halving steps from lv/8 move it by at most about 0.248 lv.
            for (int t = 0; t < 7; ++t) {
                float b = 0.0f;
                for (int j = i; j < end; ++j) b += std::max(low[j] - sv * a[j], 0.0f);
                if (b > area) sv += sstep;
                if (b < area) sv -= sstep;
                sstep /= 2.0f;
            }
            for (int j = i; j < end; ++j) ceiling[j] = sv * a[j];
        }
        // The first sample after a region is not tested.
        i = end + 1;
    }
    // After any region flattening, the ceiling is lifted to lv × a wherever it falls below.
    for (int i = 0; i < n; ++i) ceiling[i] = std::max(ceiling[i], lv * a[i]);
}

// The bass ceilings of `Count` levels c[j] (see find_bass_ceiling), each in
// its own work row. The sums of the levels go side by side through the same
// loops: each sum still adds its terms in order, but the processor overlaps
// the independent chains.
template <int Count>
void bass_ceilings(const LaneSettings& s, const float* low, float* const* work, const float* levels, float low_energy,
                   float* const* ceiling, int k, void* fft_work) {
    const int n = 1 << k;
    const float* a = s.analysis_window;
    float c[Count];
    const float* q[Count];
    for (int j = 0; j < Count; ++j) {
        // A level of 0 would boost the deep bass without bound: the same
        // floor as the frame's own levels.
        c[j] = std::max(levels[j], 1e-5f);
        boost_deep_bass(s, low, work[j], c[j], k, fft_work);
        q[j] = work[j];
    }

    // 3. Where the boosted band exceeds full scale, the real band's share;
    // 4. the energy the boosted band keeps at full scale.
    const float top = full_scale * s.positive_peak_factor;
    // Only the boosted band's energy check uses the positive and negative peak factors; the
    // ceiling below uses plain full scale.
    const float bottom = full_scale * s.negative_peak_factor;
    float boosted[Count], kept[Count];
    for (int j = 0; j < Count; ++j) {
        boosted[j] = 0.0f;
        kept[j] = 1.0f;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < Count; ++j) {
            boosted[j] += q[j][i] * q[j][i];
            const float v = std::max(-bottom * a[i], std::min(top * a[i], q[j][i]));
            kept[j] += v * v;
        }
    for (int j = 0; j < Count; ++j)
        for (int i = 0; i < n; ++i)
            ceiling[j][i] = std::fabs(low[i]) * std::min(1.0f, full_scale * a[i] / (std::fabs(q[j][i]) + 1e-5f));
    float target[Count];
    // kept starts at 1 and boosted at 0 behind a +1, so silent input gives a finite target.
    for (int j = 0; j < Count; ++j) target[j] = low_energy * kept[j] / (1.0f + boosted[j]);

    // 5. The level at which the real band keeps the same share, by bisection.
    float level[Count], step[Count];
    for (int j = 0; j < Count; ++j) {
        level[j] = (1.0f + c[j]) / 2.0f;
        step[j] = (1.0f - c[j]) / 2.0f;
    }
    for (int t = 0; t < 7; ++t) {
        float sum[Count];
        for (int j = 0; j < Count; ++j) {
            step[j] /= 2.0f;
            sum[j] = 1.0f;
        }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < Count; ++j) {
                const float v = std::min(full_scale * level[j] * a[i], std::fabs(low[i]));
                sum[j] += v * v;
            }
        for (int j = 0; j < Count; ++j) {
            if (sum[j] > target[j]) level[j] -= step[j];
            if (sum[j] < target[j]) level[j] += step[j];
        }
    }
    // Each level's ceiling is flattened and floored at its own bisected level.
    for (int j = 0; j < Count; ++j) hold_ceiling_regions(low, a, full_scale * level[j], ceiling[j], n);
}

}  // namespace

void DistortionMasking::find_bass_ceiling(const float* low, float* work, float c, float low_energy, float* ceiling,
                                          int k, void* fft_work) const {
    // Passing the addresses of the single arguments turns them into one-element arrays.
    bass_ceilings<1>(settings_, low, &work, &c, low_energy, &ceiling, k, fft_work);
}

void DistortionMasking::find_bass_ceilings(const float* low, float* const work[2], const float c[2], float low_energy,
                                           float* const ceiling[2], int k, void* fft_work) const {
    bass_ceilings<2>(settings_, low, work, c, low_energy, ceiling, k, fft_work);
}

void DistortionMasking::build_envelope(int k, void* work, float lower, float upper, float low_energy) {
    const LaneSettings& s = settings_;
    const int n = 1 << k;
    const float* a = s.analysis_window;
    // low_band serves as the upper level's work row and is restored from low_copy_ afterwards.
    float* const rows[2] = {low_band, second_bass_row_};
    const float levels[2] = {upper, lower};
    float* const ceilings[2] = {ceiling_high_, ceiling_low_};
    find_bass_ceilings(low_copy_, rows, levels, low_energy, ceilings, k, work);
    // The upper ceiling is capped at the upper level itself.
    for (int i = 0; i < n; ++i) ceiling_high_[i] = std::min(ceiling_high_[i], full_scale * upper * a[i]);
    std::memcpy(low_band, low_copy_, sizeof(float) * n);

    const float p = s.deep_bass_highest;
    // v lies halfway between deep_bass_highest and 1 when that level is below 1: 0.8 gives 0.9.
    const float v = std::max((1.0f + p) / 2.0f, p);
    if (n <= 1024) {
        for (int i = 0; i < n; ++i)
            masking_envelope[i] = std::min(v * a[i], std::max(lower * a[i], ceiling_low_[i] / full_scale));
        return;
    }
    // Each stretch moves from the quietest of its left neighbourhood to the
    // quietest of its right one.
    const int nb = n / stretch;
    for (int j = 0; j < nb; ++j) {
        float mp = 0.0f;
        float mn = 0.0f;
        // block_measure now holds the fractions from stretch_fractions. With nb = 8 and j = 3, mp
        // is the minimum over stretches 1..3 and mn the minimum over 3..5.
        if (j >= 1) mp = *std::min_element(block_measure + std::max(j - 2, 0), block_measure + j + 1);
        if (j < nb - 1) mn = *std::min_element(block_measure + j, block_measure + std::min(j + 2, nb - 1) + 1);
        if (j == 0) mp = mn;
        if (j == nb - 1) mn = mp;
        for (int t = 0; t < stretch; ++t) {
            const int i = stretch * j + t;
            // Here m goes linearly from mp at the stretch's first sample towards mn, and reaches
            // their midpoint at t = 256.
            const float m = mp + static_cast<float>(t) * (mn - mp) / static_cast<float>(stretch);
            const float cl = ceiling_low_[i];
            // A fraction of 0 picks the lower ceiling and 1 picks the upper.
            const float blended = (cl + m * (ceiling_high_[i] - cl)) / full_scale;
            masking_envelope[i] = std::min(v * a[i], std::max({lower * a[i], cl / full_scale, blended}));
        }
    }
}

float DistortionMasking::delayed_clipping(int n, int delay) {
    const LaneSettings& s = settings_;
    const float* a = s.analysis_window;
    const float* v = s.overlap_weights;
    const float* u = s.inverse_window;
    const float* low = low_band;
    const int lh = std::clamp(s.block_length, 0, n / 2);
    const int r = std::clamp(s.overlap_length, 0, n / 2);

    // 7. The excess of the low band above the envelope, un-windowed and
    // overlap-added with the previous block's tail.
    for (int i = 0; i < n; ++i) {
        const float e = std::max(std::fabs(low[i]) - full_scale * masking_envelope[i], 0.0f);
        // The read at n − r + i is always ahead of the write at i, so it still holds the previous
        // block's tail.
        if (i < lh)
            bass_excess[i] = e * v[i] + bass_excess[n - r + i] * a[n - r + i] * v[n - r + i];
        else
            bass_excess[i] = e * u[i];
    }
    // Four peak detectors releasing at 2, 1, 1/2 and 1/4 times the speed;
    // the plain one halves in rate / (2 Y) samples: d = (0.5^(2 Y))^(1 / rate),
    // taken as one power so that fast speeds do not underflow to 0.
    const float d = std::pow(0.5f, 2.0f * s.release_speed / s.sample_rate);
    const float d2 = d * d;
    const float d_half = std::sqrt(d);
    const float d_quarter = std::pow(d, 0.25f);
    // Stepping the ring back by r lets this block's overlapping first samples overwrite the
    // previous block's last r.
    excess_ring_pos -= r;
    if (excess_ring_pos < 0) excess_ring_pos += ring_length;
    float* st = release_states;
    for (int i = 0; i < n; ++i) {
        const float x = bass_excess[i];
        st[0] = std::max(st[0] * d2, x);
        st[1] = std::max(st[1] * d, x);
        st[2] = std::max(st[2] * d_half, x);
        st[3] = std::max(st[3] * d_quarter, x);
        // The factors are 2², 2, √2 and 2^(1/4), the powers that match each detector's speed.
        excess_ring[excess_ring_pos] = std::min({4.0f * st[0], 2.0f * st[1], 1.4142135f * st[2], 1.1892071f * st[3]});
        if (++excess_ring_pos == ring_length) excess_ring_pos = 0;
    }

    // 8. The onset test: the newest low-band levels against older ones.
    low_level_history[low_level_pos] = std::sqrt(sum_of_squares(low, n));
    // n = 1024 gives 4 blocks and n = 256 gives 15. Since 2 × 15 + 1 < 32, the two sums never read
    // the same history slot.
    const int count = std::clamp(4096 / n, 1, 15);
    float recent = 1.0f;
    float previous = 1.0f;
    for (int t = 0; t < count; ++t) {
        recent += low_level_history[(low_level_pos - t + history_length) % history_length];
        // With count 4, recent sums slots pos..pos−3 and previous sums pos−5..pos−8; one block is
        // skipped between them.
        previous += low_level_history[(low_level_pos - count - 1 - t + 2 * history_length) % history_length];
    }
    low_level_pos = (low_level_pos + 1) % history_length;
    float raise = 0.0f;
    // The test is written negated, so a NaN level also counts as no onset.
    if (!(recent > 1.125f * previous)) return raise;
    // excess_ring_pos − n is this block's first sample, so rp reads the excess from delay samples
    // earlier.
    int rp = excess_ring_pos - n - delay;
    if (rp < 0) rp += ring_length;
    for (int i = 0; i < n; ++i) {
        const float g = excess_ring[rp] * a[i];
        const float ex = std::max(std::fabs(low[i]) - full_scale * masking_envelope[i], 0.0f);
        if (ex > g) {
            // The raise is limited both by the room up to delay_level and by how far this excess
            // exceeds the delayed one.
            const float z = std::min(std::max(s.delay_level * a[i] - masking_envelope[i], 0.0f), (ex - g) / full_scale);
            const float w = (s.deep_bass_highest * a[i] - masking_envelope[i]) * s.relative_sensitivity;
            // A positive w shrinks the raise; a negative w leaves it at z.
            const float rr = std::min(z - w, z);
            masking_envelope[i] += rr;
            raise = std::max(raise, rr * std::min(u[i], 4.0f));
        }
        if (++rp == ring_length) rp = 0;
    }
    return raise;
}

void DistortionMasking::process(const float* spectrum, int lowpass_offset, int k, void* work) {
    const LaneSettings& s = settings_;
    const int n = 1 << k;
    float rms = 0.0f;
    float lower = mids_highs_level(spectrum, k, work, rms);
    // stretch_fractions must see the levels before asymmetry lowers them, and build_envelope needs
    // split_low_band's low_copy_.
    float upper = s.deep_bass_highest;
    stretch_fractions(n, rms, lower, upper);
    asymmetry(spectrum, k, work, rms, lower, upper);
    const float low_energy = split_low_band(spectrum, lowpass_offset, k, work);
    build_envelope(k, work, lower, upper, low_energy);

    // The delay in samples: at most what the ring holds behind this block,
    // so that the read position wraps once at the most.
    const float delay_samples = s.delay_time * s.sample_rate;
    const int max_delay = ring_length - n;
    // A negative delay gives 0 and a long one is cut to ring_length − n. Example: 0.05 s at 48000
    // Hz gives 2400 samples.
    const int delay = delay_samples >= 0.0f && delay_samples < static_cast<float>(max_delay)
                          ? static_cast<int>(delay_samples)
                          : (delay_samples >= static_cast<float>(max_delay) ? max_delay : 0);
    float raise = 0.0f;
    // With a delay of 0 or 1 the excess ring, the detectors and the level history are not advanced
    // for this block.
    if (delay > 1) {
        raise = delayed_clipping(n, delay);
        masking_top = lower + raise;
    } else {
        masking_top = lower;
    }
    masking_floor = lower;
    masking_count += 1;
}
