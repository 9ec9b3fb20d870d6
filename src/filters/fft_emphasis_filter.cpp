/*
 * Weights the bins of a stereo block or of planar lanes by a per-bin real gain held in mask.
 * update_mask rebuilds that mask only when the time constant, rate, weighting bytes, curve state
 * or frame size differ from the stored_* record. The gain combines the emphasis term, the
 * interpolated weighting tables and the slope-limited dB curve from build_bin_curve. emphasis_step
 * applies the mask to a packed spectrum and, with peak_reduction above 0, then lowers each channel
 * through reduce_peaks. process_stereo wraps that step in forward and inverse transforms, while
 * apply_blocks filters planar rows with the own curve; set_order invalidates the record so the
 * next update_mask rebuilds.
 */
#include "filters/fft_emphasis_filter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "stage/fft_plans.h"
#include "stage/sample_blocks.h"
#include "fft/fft.h"
#include "filters/curve_sampling.h"
#include "filters/emphasis_magnitudes_avx.h"
#include "filters/packed_spectrum.h"

namespace {

// A frequency in Hz with its linear weight.
struct Point {
    float f, w;
};

// The loudness-style weighting: a fall towards 0 Hz below 300 Hz and a rise
// of about 4 dB above 400 Hz.
constexpr Point low_weighting_points[] = {
    {0, 0.02f},   {10, 0.063f},  {20, 0.224f},  {30, 0.4f},    {40, 0.53f},  {50, 0.631f},
    {60, 0.724f}, {80, 0.794f},  {100, 0.861f}, {200, 0.966f}, {300, 1.0f},
};
constexpr Point high_weighting_points[] = {
    {400, 1.0f},   {500, 1.03f},  {750, 1.1f},   {1000, 1.23f},
    {1500, 1.35f}, {2000, 1.43f}, {3000, 1.51f}, {4000, 1.57f},
};

// Linear between neighbouring points, held at the end values outside them. Example: 25 Hz in the
// low table gives 0.224 + 0.5 × 0.176 = 0.312; 1250 Hz in the high table gives 1.29.
template <size_t count>
float interpolate(const Point (&points)[count], float f) {
    if (f <= points[0].f) return points[0].w;
    for (size_t i = 1; i < count; ++i) {
        if (f <= points[i].f) {
            const float t = (f - points[i - 1].f) / (points[i].f - points[i - 1].f);
            return points[i - 1].w + t * (points[i].w - points[i - 1].w);
        }
    }
    return points[count - 1].w;
}

// A change test under which a value that is not a number equals anything.
bool differs(float a, float b) { return a < b || a > b; }

}  // namespace

// The third int and the float pointer are not read. The stored time constant and rate are set to
// -1 after load_defaults, so the first update_mask rebuilds.
FftEmphasisFilter::FftEmphasisFilter(const BusBuffer& bus, uint8_t preemphasis_flag, int, float*) {
    attach_bus(bus);
    hop_shift = 0;
    preemphasis = preemphasis_flag;
    mask = aligned_array<float>(mask_bins);
    set_order(11);
    load_defaults();
    stored_tau_square = -1.0f;
    stored_rate = -1.0f;
    high_weighting = low_weighting = weighting_deemphasis = 0;
    ramp_steep = 0;
}

FftEmphasisFilter::~FftEmphasisFilter() { release_array(mask); }

void FftEmphasisFilter::load_defaults() {
    time_constant_choice = 0;
    weighting_flag = 0;
    peak_reduction = 0.0f;
    custom_time_on = 0;
    custom_time_us = 25.0f;
    curve_flag = 0;
    // Bumping the counter makes the next update_mask rebuild when curve_flag is on.
    std::memset(own_curve.values, 0, sizeof own_curve.values);
    ++own_curve.change_counter;
}

void FftEmphasisFilter::set_order(int k) {
    set_frame_size(k);
    // stored_n at -1 makes the next update_mask rebuild for the new frame size.
    stored_rate = -1.0f;
    stored_n = -1;
    stored_curve_flag = 0;
    stored_curve_counter = 0;
    stored_high_weighting = stored_low_weighting = stored_weighting_deemphasis = 0;
    layout_frames(hop_shift);
}

int FftEmphasisFilter::mask_count() const { return std::clamp(frame_size / 2, 0, mask_bins); }

float FftEmphasisFilter::tau_square() const {
    if (custom_time_on) {
        // The factor is 2 pi × 1e-6, so microseconds become seconds times 2 pi; 25 us gives about
        // 2.467e-8.
        const double t = static_cast<double>(custom_time_us) * 6.283185308e-6;
        return static_cast<float>(t * t);
    }
    // (2 pi tau)^2 for 50 us and 75 us; a negligible constant for no emphasis.
    if (time_constant_choice == 0) return 9.869604e-8f;
    if (time_constant_choice == 1) return 2.220661e-7f;
    // At 20 kHz this adds 4e-9 under the root, a weight of about 1.
    return 1e-17f;
}

void FftEmphasisFilter::build_bin_curve(const CurveRecord& curve) {
    // count = N/2 bins span 0 .. rate/2, so bin i sits at i × rate / N Hz, clamped to 10 .. 24000
    // Hz.
    const int count = std::max(1, frame_size / 2);
    const int used = std::min(count, mask_bins * 2);
    const float rate = usable_rate(sample_rate);
    const float log_low = std::log(10.0f);
    const float per_log = 1.0f / (std::log(24000.0f) - log_low);
    for (int i = 0; i < used; ++i) {
        const float f = std::clamp(static_cast<float>(i) * (1.0f / static_cast<float>(count)) * rate * 0.5f,
                                   10.0f, 24000.0f);
        // Log position among the 256 curve points: 10 Hz is 0, 1000 Hz about 151.5, and 24000 Hz
        // would be 256 but is held at 254.99 so j + 1 stays at most 255.
        const float pos = std::min((std::log(f) - log_low) * per_log * 256.0f, 254.99f);
        const int j = static_cast<int>(pos);
        const float t = pos - static_cast<float>(j);
        bin_curve_db[i] = (1.0f - t) * curve_point_within(curve.values[j], curve_gain_reach_db) +
                          t * curve_point_within(curve.values[j + 1], curve_gain_reach_db);
    }
    // At most 2 dB from one bin to the next: first downward, then upward.
    for (int i = used - 2; i >= 0; --i)
        bin_curve_db[i] = std::max(bin_curve_db[i + 1] - 2.0f, std::min(bin_curve_db[i + 1] + 2.0f, bin_curve_db[i]));
    // After both passes neighbouring bins differ by at most 2 dB. Example: 0, 10, 0 dB becomes 0,
    // 2, 0.
    for (int i = 1; i < used; ++i)
        bin_curve_db[i] = std::max(bin_curve_db[i - 1] - 2.0f, std::min(bin_curve_db[i - 1] + 2.0f, bin_curve_db[i]));
}

void FftEmphasisFilter::update_mask(const CurveRecord* curve) {
    if (!curve) curve = &own_curve;
    const float tau2 = tau_square();
    const float rate = sample_rate;
    // The curve's counter is compared only with curve_flag on, so edits to a curve that is not
    // applied cause no rebuild.
    const bool changed = differs(tau2, stored_tau_square) || differs(rate, stored_rate) ||
                         high_weighting != stored_high_weighting || low_weighting != stored_low_weighting ||
                         weighting_deemphasis != stored_weighting_deemphasis || curve_flag != stored_curve_flag ||
                         (curve_flag && curve->change_counter != stored_curve_counter) || frame_size != stored_n;
    if (!changed) return;
    stored_tau_square = tau2;
    stored_rate = rate;
    stored_high_weighting = high_weighting;
    stored_low_weighting = low_weighting;
    stored_weighting_deemphasis = weighting_deemphasis;
    stored_curve_flag = curve_flag;
    stored_curve_counter = curve->change_counter;
    stored_n = frame_size;
    ++mask_builds;

    if (curve_flag) build_bin_curve(*curve);
    // Example: 48000 Hz and N = 4096 put bins 11.72 Hz apart.
    const float bin_hz = usable_rate(rate) / static_cast<float>(frame_size);
    const int count = mask_count();
    for (int i = 0; i < count; ++i) {
        const float f = static_cast<float>(i) * bin_hz;
        // With 50 us at 15000 Hz about 22.2 is added under the root, a weight of about 4.82 as
        // pre-emphasis or 0.21 as de-emphasis.
        const float emphasis = std::sqrt(1.0f + f * f * tau2);
        float w;
        if (!weighting_flag) {
            w = preemphasis ? emphasis : 1.0f / emphasis;
        } else {
            // The weighting ignores the preemphasis direction. Below 300 Hz the low table applies
            // only with low_weighting; otherwise high_weighting gives 1 below 400 Hz and the high
            // table above, and with neither the weight is 1.
            if (f < 300.0f && low_weighting) {
                w = interpolate(low_weighting_points, f);
            } else if (high_weighting) {
                w = f < 400.0f ? 1.0f : interpolate(high_weighting_points, f);
            } else {
                w = 1.0f;
            }
            if (weighting_deemphasis) w /= emphasis;
        }
        // dB to amplitude: +6 dB multiplies by about 2.
        if (curve_flag) w *= std::pow(10.0f, 0.05f * bin_curve_db[i]);
        mask[i] = w;
    }
}

void FftEmphasisFilter::bin_magnitudes(const float* packed, int channel, int count, float* out) {
    // Four bins at a time where the processor has AVX, then two: each lane
    // takes the scalar form's double products, sum and correctly rounded
    // root, so the magnitudes keep their bits.
    const float* p = packed + 2 * channel;
    // The AVX helper returns how many bins it finished; the SSE2 loop continues in pairs from
    // there and the scalar loop takes any last bin.
    int b = emphasis_magnitudes_avx_runs() ? emphasis_magnitudes_4(p, count, out) : 0;
    for (; b + 2 <= count; b += 2) {
        // _mm_set_pd puts its second argument in the low lane, so lane 0 is bin b; the two
        // converted floats land in out[b] and out[b + 1].
        const __m128d re = _mm_set_pd(p[4 * b + 4], p[4 * b]);
        const __m128d im = _mm_set_pd(p[4 * b + 5], p[4 * b + 1]);
        const __m128d root = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im)));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + b), _mm_cvtpd_ps(root));
    }
    for (; b < count; ++b) {
        const double re = p[4 * b];
        const double im = p[4 * b + 1];
        out[b] = static_cast<float>(std::sqrt(re * re + im * im));
    }
    // The test is true for infinity and for NaN alike.
    for (int b = 0; b < count; ++b) {
        if (!(std::fabs(out[b]) <= std::numeric_limits<float>::max()))
            out[b] = std::hypot(packed[4 * b + 2 * channel], packed[4 * b + 2 * channel + 1]);
    }
}

void FftEmphasisFilter::reduce_peaks(float* packed, int channel) {
    const int half = mask_count();
    const float rate = usable_rate(sample_rate);
    const float bins_per_hz = static_cast<float>(frame_size) * (1.0f / rate);
    // Keeping b0 at least 1 leaves bin 0 out; the band is [b0, b1), and b1 is at most half - 1.
    const int b0 = std::max(1, bin_index(300.0f * bins_per_hz));
    const int b1 = std::min(bin_index(1500.0f * bins_per_hz), half - 1);
    bin_magnitudes(packed, channel, half, magnitudes);

    // The four largest separate peaks of the band (each clears its
    // neighbours). The cleared entries are put back afterwards, in reverse
    // order, so the sums below read every bin's magnitude.
    float first_peak = 1.0f, fourth_peak = 1.0f;
    if (b0 <= b1) {
        constexpr int rounds = 4;
        struct Cleared {
            int bin;
            float value;
        };
        Cleared cleared[rounds * 3];
        int cleared_count = 0;
        for (int round = 0; round < rounds; ++round) {
            // Only magnitudes above 1 count; with none, at stays -1, nothing is cleared and the
            // round reports 1.
            float largest = 1.0f;
            int at = -1;
            for (int b = b0; b < b1; ++b) {
                if (magnitudes[b] > largest) {
                    largest = magnitudes[b];
                    at = b;
                }
            }
            if (at >= 0) {
                // Up to three bins per round, twelve in all, which sizes cleared. A bin can be
                // saved twice, first with its own value and later as 0, so restoring in reverse
                // writes its own value last.
                for (int b = std::max(at - 1, 0); b <= std::min(at + 1, half - 1); ++b) {
                    cleared[cleared_count++] = {b, magnitudes[b]};
                    magnitudes[b] = 0.0f;
                }
            }
            if (round == 0) first_peak = largest;
            if (round == rounds - 1) fourth_peak = largest;
        }
        while (cleared_count > 0) {
            const Cleared& c = cleared[--cleared_count];
            magnitudes[c.bin] = c.value;
        }
    }
    // Example: a first peak of 1000 and a fourth of 100 give max(250, 300) = 300. With an empty
    // band both stay 1 and the threshold is 3.
    const float threshold = std::max(0.25f * first_peak, 3.0f * fourth_peak);

    float total = 0.0f, band = 0.0f, clipped = 0.0f;
    for (int b = 0; b < half; ++b) {
        const float m = magnitudes[b];
        total += m;
        if (b >= b0 && b < b1) {
            band += m;
            clipped += std::min(m, threshold);
        }
    }
    // Band bins count at most the threshold. Example: total 10000 and band 4000, of which 2000
    // remains after clipping, give share 0.8 and g 0.64; peak_reduction 0.2 raises g to 0.8.
    float g = 1.0f;
    if (total > 0.0f) {
        const float share = std::min((total - band + clipped) / total, 1.0f);
        g = std::max(share * share, 1.0f - peak_reduction);
    }
    // The gain lowers the whole channel, bins 0 .. N/2 - 1, not only the band.
    for (int b = 0; b < half; ++b) {
        packed[4 * b + 2 * channel] *= g;
        packed[4 * b + 2 * channel + 1] *= g;
    }
}

void FftEmphasisFilter::emphasis_step(float* packed, const CurveRecord* curve) {
    update_mask(curve);
    const int count = mask_count();
    for (int b = 0; b < count; ++b) {
        // Each bin's weight scales the re and im of both channels.
        for (int i = 0; i < 4; ++i) packed[4 * b + i] *= mask[b];
    }
    // The peak reduction reads magnitudes after the weighting.
    if (peak_reduction > 0.0f) {
        reduce_peaks(packed, 0);
        reduce_peaks(packed, 1);
    }
}

void FftEmphasisFilter::process_stereo(float* work, const float* in, float* out, int, int, int, int, int,
                                       const CurveRecord* curve) {
    if (!work || !in || !out) return;
    // Without a plan, or with N/2 above mask_bins, the block is copied unfiltered.
    if (!fft_plan(order) || frame_size / 2 > mask_bins) {
        if (in != out) std::memmove(out, in, sizeof(float) * 2 * frame_size);
        return;
    }
    stereo_forward(*this, in, work);
    emphasis_step(work, curve);
    stereo_inverse(*this, work, out);
}

void FftEmphasisFilter::apply_blocks(const float* source, float* destination, int count, int) {
    const FftPlan* plan = fft_plan(order);
    // Returns without writing when a buffer or the plan is missing.
    if (!source || !destination || !plan || frame_size / 2 > mask_bins) return;
    // The own curve is used here, whatever curve process_stereo was given.
    update_mask(&own_curve);
    const int bins = mask_count();
    // Rows are planar_row_stride floats apart; count is clamped to 0 .. max_planar_rows.
    count = std::clamp(count, 0, max_planar_rows);
    for (int lane = 0; lane < count; ++lane) {
        const float* x = source + lane * planar_row_stride;
        float* y = destination + lane * planar_row_stride;
        if (x == y) {
            fft_forward_real_inplace(y, plan, fft_work);
        } else {
            fft_forward_real(x, y, plan, fft_work);
        }
        // As this loop reads the real transform's output, bin b's re and im sit at 2b and 2b + 1;
        // entries past the mask's bins keep their values.
        for (int b = 0; b < bins; ++b) {
            y[2 * b] *= mask[b];
            y[2 * b + 1] *= mask[b];
        }
        fft_inverse_real_inplace(y, plan, fft_work);
    }
}
