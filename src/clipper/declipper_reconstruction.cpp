// Reconstruction of one declipper lane: the reliable samples stay; every run
// of unreliable ones is filled by an iterative sparse-spectrum restoration.
// Each round soft-thresholds the current estimate's spectrum with a
// threshold that shrinks from round to round, goes back to the time domain
// and sets each run to that signal plus a straight correction line that
// meets the trusted samples (or the clipped ones) at both ends. Afterwards
// the restoration is held to the input's spectrum, globally and in short
// frames, so that it adds nothing the clipped input does not justify.
#include <algorithm>
#include <cmath>

#include "clipper/declipper_lane.h"
#include "clipper/declipper_reconstruction.h"
#include "clipper/declipper_threshold_avx.h"
#include "fft/fft.h"
#include "stage/fft_plans.h"
#include "stage/float4.h"
#include "stage/sample_blocks.h"

namespace {

constexpr int centre_margin = 32;     // samples at each end outside the peak and weight measures
constexpr int anchor_margin = 16;     // samples at each end always trusted, so every run has two neighbours
constexpr float low_band_hz = 100.0f;
constexpr float mid_band_hz = 5000.0f;
constexpr float bass_share_free = 0.4f;        // bass share up to which the acceptance asks no more
constexpr float bass_share_weight = 3.3333333f;  // 10/3: a share of 70 % adds 1 to the strength
constexpr int density_window = 256;
// Above 213 unreliable samples of 256 (a ratio of 6) the restoration is not
// held to the input's short-time spectrum at all.
constexpr float unlimited_density = 6.0f;
constexpr int short_limit_order = 8;
constexpr int short_limit_hop = 128;

float magnitude(const float* bin) { return std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]); }

// True when the line would pull the clipped sample towards zero: then the
// sample itself anchors the line.
bool pulls_towards_zero(float clipped, float line) {
    const float d = clipped - line;
    return std::signbit(d) == std::signbit(clipped) && d != clipped;
}

}  // namespace

bool restoration_accepted(const uint8_t* reliable, const float* src, const float* out, int n, float required_growth,
                          float strength, float texture) {
    if (required_growth <= 0.0f) return true;
    int changed = 0;
    float growth = 0.0f;
    float motion_in = 0.0f;
    float motion_out = 0.0f;
    for (int i = 1; i < n - 1; ++i) {
        if (reliable[i] || out[i] == src[i]) continue;
        ++changed;
        if (src[i] != 0.0f) growth += std::fabs((out[i] - src[i]) / src[i]);
        if (!reliable[i - 1]) {
            motion_in += std::fabs(src[i] - src[i - 1]);
            motion_out += std::fabs(out[i] - out[i - 1]);
        }
    }
    const float mean_growth = growth / static_cast<float>(std::max(changed, 1));
    const float texture_ratio = (motion_out + 1e-4f) / (motion_in + 1e-4f);
    const float share = static_cast<float>(changed) / static_cast<float>(n);
    const float g = strength;
    return (mean_growth > std::min(0.1f * g + 0.115f, 0.25f * share * g) ||
            texture_ratio > std::min(0.5f * g * share + 1.0f, 0.125f * g + 1.25f)) &&
           texture_ratio > texture;
}

int count_densest_gaps(const uint8_t* reliable, int n) {
    if (n <= density_window) return 0;
    int count = 0;
    for (int i = 0; i < density_window; ++i) count += reliable[i] ? 0 : 1;
    int densest = count;
    for (int i = density_window; i < n; ++i) {
        count += (reliable[i] ? 0 : 1) - (reliable[i - density_window] ? 0 : 1);
        densest = std::max(densest, count);
    }
    return densest;
}

namespace {

// One bin's soft-threshold gain from its magnitude m (plus the 1e-10 that
// keeps it from zero).
f4::Float4 threshold_gain(f4::Float4 m, float theta, float restore_largest, float gain_limit) {
    return f4::min(f4::max(m - theta, f4::splat(1e-10f)) / m * restore_largest, f4::splat(gain_limit));
}

}  // namespace

void soft_threshold_bins(float* bins, int count, float theta, float restore_largest, float gain_limit) {
    if (declipper_avx_runs())
        soft_threshold_bins_8(bins, count, theta, restore_largest, gain_limit);
    else
        soft_threshold_bins_4(bins, count, theta, restore_largest, gain_limit);
}

void soft_threshold_bins_4(float* bins, int count, float theta, float restore_largest, float gain_limit) {
    // Four bins at a time, split into their real and imaginary parts, each
    // bin through the scalar loop's operations in its order. std::sqrt stays
    // per bin: without -fno-math-errno the compiler has no vector form of it.
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        float* p = bins + 2 * k;
        const f4::Float4 a = f4::load(p);
        const f4::Float4 b = f4::load(p + 4);
        const f4::Float4 re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        const f4::Float4 im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
        const f4::Float4 power = re * re + im * im;
        const f4::Float4 m = f4::Float4{std::sqrt(power[0]), std::sqrt(power[1]), std::sqrt(power[2]),
                                        std::sqrt(power[3])} + 1e-10f;
        const f4::Float4 g = threshold_gain(m, theta, restore_largest, gain_limit);
        f4::store(p, __builtin_shufflevector(g, g, 0, 0, 1, 1) * a);
        f4::store(p + 4, __builtin_shufflevector(g, g, 2, 2, 3, 3) * b);
    }
    for (; k < count; ++k) {
        float* bin = bins + 2 * k;
        const float m = magnitude(bin) + 1e-10f;
        const float g = std::min(std::max(m - theta, 1e-10f) / m * restore_largest, gain_limit);
        bin[0] = g * bin[0];
        bin[1] = g * bin[1];
    }
}

uint8_t DeclipperLane::reconstruct(const float* live, const float* src, float* out, int iterations, float* gain_cap,
                                   const float* orig, float* keep, float* scratch, int length, int overlap,
                                   Rejected rejected) {
    const DeclipperLaneSettings& s = settings;
    const int n = frame_size;
    const FftPlan* plan = fft_plan(order);
    iterations = std::max(iterations, 0);

    const int trusted = prepare_gaps();
    float peak = 1.0f;
    float strength = 0.0f;
    float largest_bin = 1.0f;
    measure_input_spectrum(src, peak, strength, largest_bin);

    // The rounds. The gain limit lets bins grow with the last round's largest
    // change, and more the fewer samples are trusted. The trusted samples
    // never change: they are copied once, and each round rewrites only the
    // runs. Without a run every round would give back the input with a
    // change of 1, so only the first round's gain limit is worked out.
    std::copy(src, src + n, out);
    float distortion = s.DcMaxDis;
    float change = 1.0f;
    float gain_limit = 1.0f;
    for (int r = 0; r <= iterations; ++r) {
        gain_limit = std::max({1.0f + change / peak, 1.0f, static_cast<float>(n - 64) / static_cast<float>(trusted)});
        *gain_cap = gain_limit;
        if (gap_count == 0) break;
        soft_threshold(largest_bin * distortion, largest_bin, gain_limit);
        fft_inverse_real_inplace(spectrum_work, plan, fft_work);
        change = project(src, out);
        if (r < iterations) fft_forward_real(out, spectrum_work, plan, fft_work);
        distortion *= s.DcStepRd;
    }

    const bool accepted = restoration_accepted(reliable, src, out, n, s.DcIncStr, strength, s.DcIncTxt);
    densest_gap_count = count_densest_gaps(reliable, n);
    limit_to_input_spectrum(out, orig, keep, scratch, gain_limit);
    // In every 256-sample frame no more content per bin than the unlimited
    // restoration had.
    limit_spectrum_to_reference(scratch, short_limit_order, short_frame, n, short_limit_hop, out, keep, limited_output,
                                1.0f, sine_window_256, fft_work);
    measure_peaks(orig, length, overlap);
    if (!accepted && rejected == Rejected::unfinished) return 0;

    // The denser the clipping and the more the peaks grew, the more the
    // restoration may exceed the input's short-time spectrum.
    const int reliable_in_window = std::max(density_window - densest_gap_count, 1);
    const float density =
        std::max(static_cast<float>(density_window) / static_cast<float>(reliable_in_window), 1.0f);
    if (density >= unlimited_density) {
        std::copy(limited_output, limited_output + n, out);
    } else {
        const float factor = density * (restored_peak + 1.0f) / (input_peak + 1.0f);
        limit_spectrum_to_reference(scratch, short_limit_order, short_frame, n, short_limit_hop, limited_output, live,
                                    out, factor, sine_window_256, fft_work);
    }
    return accepted ? 1 : 0;
}

// Counts the trusted centre samples, widens the mask for analog input,
// trusts the frame's ends and notes the start and length of every
// unreliable run.
// Returns 1 + the trusted centre samples.
int DeclipperLane::prepare_gaps() {
    const int n = frame_size;
    int trusted = 1;
    for (int i = centre_margin; i < n - centre_margin; ++i) trusted += reliable[i] ? 1 : 0;
    if (settings.DcAnalog) {
        // Analog clipping smears over the neighbours: each unreliable sample
        // makes both of them unreliable too.
        uint8_t before = reliable[0];
        for (int i = 1; i < n - 1; ++i) {
            const uint8_t here = reliable[i];
            reliable[i] = before && here && reliable[i + 1] ? 1 : 0;
            before = here;
        }
    }
    std::fill(reliable, reliable + anchor_margin, uint8_t{1});
    std::fill(reliable + n - anchor_margin, reliable + n, uint8_t{1});
    gap_count = 0;
    int i = 0;
    while (i < n) {
        if (reliable[i]) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (!reliable[end]) ++end;  // the last samples are trusted
        gap_starts[gap_count++] = static_cast<uint16_t>(i);
        gap_lengths[i] = static_cast<uint16_t>(end - i);
        i = end;
    }
    return trusted;
}

// The restoration weights, the input's un-windowed peak, its spectrum (into
// `spectrum_work`), the acceptance strength (raised when more than 40 % of
// the energy lies below 100 Hz) and the largest bin.
void DeclipperLane::measure_input_spectrum(const float* src, float& peak, float& strength, float& largest_bin) {
    const DeclipperLaneSettings& s = settings;
    const int n = frame_size;
    const int half = n / 2;
    std::copy(src, src + n, spectrum_work);
    peak = 1.0f;
    for (int i = 0; i < n; ++i) {
        const bool centre = i >= centre_margin && i < n - centre_margin;
        restore_weights[i] = centre ? soft_inverse_pairs[2 * i] : 0.0f;
        if (centre) peak = std::max(peak, std::fabs(src[i]) * soft_inverse_pairs[2 * i]);
    }
    fft_forward_real_inplace(spectrum_work, fft_plan(order), fft_work);

    const float* x = spectrum_work;
    auto band_bin = [&](float hz) {
        const float b = hz * static_cast<float>(n) / sample_rate;
        return b >= static_cast<float>(half) ? half : (b > 0.0f ? static_cast<int>(b) : 0);
    };
    const int a = band_bin(low_band_hz);
    const int b = band_bin(mid_band_hz);
    auto energy = [&](int from, int to) {  // bins [from, to]
        float sum = 0.0f;
        for (int k = from; k <= to; ++k) sum += x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
        return 1.0f + sum;
    };
    const float low = energy(0, a);
    const float mid = energy(a, b);
    const float high = energy(b, half - 1);
    const float bass = bass_share_weight * std::max(low / (low + mid + high) - bass_share_free, 0.0f);
    strength = std::min(s.DcIncStr * (1.0f + bass), s.DcIncStr + bass);
    largest_bin = 1.0f;
    for (int k = 1; k < half; ++k) largest_bin = std::max(largest_bin, magnitude(x + 2 * k));
}

// A bin of magnitude h keeps its size; smaller bins shrink by theta and
// vanish below it; no bin grows by more than the gain limit.
void DeclipperLane::soft_threshold(float theta, float largest_bin, float gain_limit) {
    const float h = largest_bin;
    const float restore_largest = h / (h - theta);  // theta < h: the threshold factors stay below 1
    soft_threshold_bins(spectrum_work, frame_size / 2 + 1, theta, restore_largest, gain_limit);
}

// Every unreliable run from the estimate z (in `spectrum_work`) plus a
// straight line that closes the run onto its neighbours, or onto its own end
// samples where the line would pull a clipped sample towards zero; the
// trusted samples of `out` already hold `src`. Returns the largest weighted
// change against the input (at least 1).
float DeclipperLane::project(const float* src, float* out) {
    const DeclipperLaneSettings& s = settings;
    const float* z = spectrum_work;
    const float peak = 32768.0f * s.DcMaxPk;
    float change = 1.0f;
    for (int g = 0; g < gap_count; ++g) {
        const int i = gap_starts[g];
        const int end = i + gap_lengths[i];
        const int run = end - i;
        float left = src[i - 1] - z[i - 1];
        float right = src[end] - z[end];
        const float q = 1.0f / static_cast<float>(run + 1);
        const float first = z[i] + (1.0f - q) * left + q * right;
        const float last = z[end - 1] + (1.0f - q) * right + q * left;
        int offset = 1;
        int steps = run + 1;
        if (pulls_towards_zero(src[i], first)) {
            left = src[i] - z[i];
            offset = 0;
            steps = run;
        }
        if (pulls_towards_zero(src[end - 1], last)) {
            right = src[end - 1] - z[end - 1];
            steps -= 1;
        }
        const float step = 1.0f / static_cast<float>(std::max(steps, 1));
        for (int l = 0; l < run; ++l) {
            const int j = i + l;
            const float f = static_cast<float>(offset + l) * step;
            float y = z[j] + (1.0f - f) * left + f * right;
            const float limit = peak * window_pairs[2 * j];
            y = std::min(std::max(y, -limit), limit);
            if (s.DcForHi) y = src[j] > 0.0f ? std::max(y, src[j]) : std::min(y, src[j]);
            out[j] = y;
            change = std::max(change, std::fabs(y - src[j]) * restore_weights[j]);
        }
    }
    return change;
}

// No bin of the restoration may exceed `gain_limit` times the same bin of the
// input with the analysis window. Keeps the unlimited restoration in `keep`.
void DeclipperLane::limit_to_input_spectrum(float* out, const float* orig, float* keep, float* scratch,
                                            float gain_limit) {
    const int n = frame_size;
    const FftPlan* plan = fft_plan(order);
    std::copy(out, out + n, keep);
    fft_forward_real_inplace(out, plan, fft_work);
    fft_forward_real(orig, scratch, plan, fft_work);
    for (int k = 0; k <= n / 2; ++k) {
        float* bin = out + 2 * k;
        const float g = std::min((magnitude(scratch + 2 * k) + 1e-10f) * gain_limit / (magnitude(bin) + 1e-10f), 1.0f);
        bin[0] *= g;
        bin[1] *= g;
    }
    fft_inverse_real_inplace(out, plan, fft_work);
}

// The meters over the block's new samples: the largest positive input and
// restored values.
void DeclipperLane::measure_peaks(const float* orig, int length, int overlap) {
    const int n = frame_size;
    const int from = std::clamp(length / 2, 0, n);
    const int to = std::clamp(n - overlap / 2, 0, n);
    input_peak = 0.0f;
    restored_peak = 0.0f;
    for (int j = from; j < to; ++j) {
        input_peak = std::max(input_peak, orig[j]);
        restored_peak = std::max(restored_peak, limited_output[j]);
    }
}
