#include "dynamics/output_peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dynamics/peak_detector.h"
#include "fft/fft.h"
#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/window_masks.h"

namespace {

using std::numbers::pi;
constexpr float limit_scale = 32768.0f;  // full scale of a ceiling of 1.0
constexpr int oversampling = 4;          // values per sample of the oversampled measure

// Steps of the quality setting that shorten the detectors (thresholds
// compared as single-precision values).
int quality_steps(float quality) {
    if (quality >= 0.65f) return 0;
    if (quality >= 0.4f) return 1;
    if (quality >= 0.275f) return 2;
    return 3;
}

bool usable_geometry(const BlockContext& context) {
    const int n = context.frames;
    return n >= 64 && n <= OutputPeakLimiter::max_frames && (n & (n - 1)) == 0 && (1 << context.order) == n &&
           context.length >= 0 && context.length <= n / 2 && context.windows;
}

// The gain row of the positions the detector cannot reach yet repeats the
// last one it reached.
void hold_from(float* row, int from, int n) {
    if (from < 1 || from >= n) return;
    std::fill(row + from, row + n, row[from - 1]);
}

}  // namespace

OutputPeakLimiter::OutputPeakLimiter(const BusBuffer& bus, int, int) {
    attach_bus(bus);
    load_defaults();
    limiter_gains = aligned_array<float>(static_cast<size_t>(max_channels) * row_floats);
    std::fill(limiter_gains, limiter_gains + max_channels * row_floats, 1.0f);
    history_tail = aligned_array<float>(static_cast<size_t>(max_channels) * max_frames);
    prepared = aligned_array<float>(row_floats);
    levels = aligned_array<float>(row_floats);
    spectrum = aligned_array<float>(static_cast<size_t>(oversampling) * max_frames + 4);
    upsampled = aligned_array<float>(static_cast<size_t>(oversampling) * max_frames);
    for (int c = 0; c < max_channels; ++c) {
        sample_detectors[c] = new PeakDetector();
        oversampled_detectors[c] = new PeakDetector();
    }
}

OutputPeakLimiter::~OutputPeakLimiter() {
    for (int c = 0; c < max_channels; ++c) {
        delete sample_detectors[c];
        sample_detectors[c] = nullptr;
        delete oversampled_detectors[c];
        oversampled_detectors[c] = nullptr;
    }
    release_array(limiter_gains);
    release_array(history_tail);
    release_array(prepared);
    release_array(levels);
    release_array(spectrum);
    release_array(upsampled);
}

void OutputPeakLimiter::load_defaults() {
    pilot_rds_fraction = 0.0f;
    positive_limit = 1.0f;
    negative_limit = 1.0f;
}

void OutputPeakLimiter::process(BlockContext* context, float*, float* planar, FftBlockFilter*, int channels,
                                uint8_t composite_mode, CompositeBlockGenerator*) {
    if (!context) return;
    const int count = std::clamp(channels, 0, max_channels);
    if (!planar || !usable_geometry(*context)) {
        const int n = std::clamp(context->frames, 0, row_floats);
        for (int c = 0; c < count; ++c) {
            float* row = limiter_gains + c * row_floats;
            std::fill(row, row + n, 1.0f);
        }
        return;
    }
    sample_rate = context->rate;
    if (context->order != order) set_frame_size(context->order);

    // The peak factors: a ceiling of `limit` full scales lets values up to
    // that through. The oversampled measure feeds values that already carry
    // the factors, so its detectors take them once, not twice.
    const float a = 1.0f / std::max(positive_limit, 1.0f);
    const float w = 1.0f / std::max(negative_limit, 1.0f);
    for (int c = 0; c < count; ++c) {
        sample_detectors[c]->positive_factor = a;
        sample_detectors[c]->negative_factor = w;
        oversampled_detectors[c]->positive_factor = 1.0f;
        oversampled_detectors[c]->negative_factor = 1.0f;
    }
    const bool combined = composite_mode != 0;
    size_detectors(count, context->quality, combined);

    for (int c = 0; c < count; ++c) {
        if (oversample || combined) measure_oversampled(c, planar, *context);
        else measure_direct(c, planar, *context);
    }
}

void OutputPeakLimiter::size_detectors(int count, float quality, bool combined) {
    const int q = quality_steps(quality);
    const int k = order;

    // Direct: base group 256 at order 12, 128 at 11, 64 below; both sizes
    // shrink with the order and the quality.
    const int size_cap = short_detectors ? 512 : 1024;
    const int group_cap = short_detectors ? 128 : 256;
    const int base_group = k >= 12 ? 256 : k == 11 ? 128 : 64;
    const int shift = std::max(11 - k, 0) + q;
    const int s = std::min(size_cap, 1024 >> shift);
    const int b = std::min(group_cap, base_group >> shift);

    // Oversampled: four times the sizes with `oversample` (halved again per
    // channel outside the combined measure), a sixteenth with short
    // detectors.
    const int m = oversample ? oversampling : 1;
    int s2 = 512 * m;
    int b2 = 128 * m;
    if (oversample && !combined) {
        s2 /= 2;
        b2 /= 2;
    }
    int base = 12 - k;
    if (short_detectors) {
        s2 /= 16;
        b2 /= 16;
        base = 9 - k;
    }
    const int shift2 = base + q;
    if (shift2 > 0) {
        s2 >>= shift2;
        b2 >>= shift2;
    }

    for (int c = 0; c < count; ++c) {
        sample_detectors[c]->detector_size = s;
        sample_detectors[c]->level_block_length = b;
        oversampled_detectors[c]->detector_size = s2;
        oversampled_detectors[c]->level_block_length = b2;
    }
}

void OutputPeakLimiter::prepare_channel(int c, float* d, int n_r, const float* planar, int n, int l,
                                        const float* overlap_weights) {
    sample_detectors[c]->set_sizes();
    oversampled_detectors[c]->set_sizes();
    const float* x = planar + c * row_floats;
    float* history = history_tail + c * max_frames;
    const float margin = input_margin;

    // The true samples before the block, faded in by a quarter sine at the
    // row's end.
    for (int i = 0; i < n_r; ++i) {
        const float fade = static_cast<float>(std::sin((i + 1) * pi / (2.0 * n_r)));
        d[n - n_r + i] = fade * margin * history[n - l - n_r + i];
    }
    // The overlap as the output synthesis adds it up, then the rest.
    for (int i = 0; i < l; ++i)
        d[i] = (x[i] * overlap_weights[i] + history[n - l + i] * overlap_weights[n - l + i]) * margin;
    for (int i = l; i < n - n_r; ++i) d[i] = x[i] * margin;
    // The tail for the next block, as it came.
    for (int i = n - l - n_r; i < n; ++i) history[i] = x[i];
}

void OutputPeakLimiter::measure_direct(int c, const float* planar, const BlockContext& context) {
    const int n = context.frames;
    const int l = context.length;
    const int tail = n / 32;
    const float* cw = context.windows->tail_inverse_pairs;  // entry 2i: 1 below N/2, then 1 / max(a, 0.1)
    PeakDetector& detector = *sample_detectors[c];
    float* row = limiter_gains + c * row_floats;
    float* d = prepared;
    prepare_channel(c, d, tail, planar, n, l, context.windows->synthesis_frames);
    const int r = detector.ring_length;
    auto fed = [&](int i) {
        i &= n - 1;
        return d[i] * cw[2 * i];
    };

    // Prime from where the previous block left the rings (its frame N - L - 1,
    // this block's frame -1) with the R values of the look-ahead.
    detector.restore_state();
    for (int i = 0; i < r; ++i) detector.update(d[i]);
    detector.excess = detector.saved_excess;
    detector.excess_step = detector.saved_excess_step;

    const int end_main = n - r - l;
    assert_log(end_main >= 0, "endpos1 must be >= 0 (#2)");
    for (int u = 0; u < end_main; ++u) row[u] = detector.update(fed(u + r));
    // The next block starts here: it measures the overlap again.
    detector.save_state();
    for (int u = std::max(end_main, 0); u < n - l; ++u) row[u] = detector.update(fed(u + r));
    detector.saved_excess = detector.excess;
    detector.saved_excess_step = detector.excess_step;
    // Provisional gains of the overlap, as far as the prepared row reaches.
    const int reach = n - tail - r;
    for (int u = n - l; u < reach; ++u) row[u] = detector.update(fed(u + r));
    hold_from(row, reach, n);

    correct_block_start(row, d, std::min(detector.level_block_length, n / 4), limit_scale * positive_limit,
                        limit_scale * negative_limit);
}

bool OutputPeakLimiter::interpolate(const float* d, int n, int k) {
    const FftPlan* forward = fft_plan(k);
    const FftPlan* inverse = fft_plan(k + 2);
    if (!forward || !inverse || !fft_work) return false;
    fft_forward_real(d, spectrum, forward, fft_work);
    // Zero padding. The row's Nyquist bin stands for a cosine at half the
    // rate; at four times the rate it is an ordinary bin, which counts
    // twice, so it is halved. Then the interpolation passes through every
    // sample of the row: no peak at or near half the rate is missed.
    spectrum[n] *= 0.5f;
    spectrum[n + 1] = 0.0f;
    std::fill(spectrum + n + 2, spectrum + 2 * (2 * n) + 2, 0.0f);
    fft_inverse_real(spectrum, upsampled, inverse, fft_work);
    return true;
}

void OutputPeakLimiter::measure_oversampled(int c, const float* planar, const BlockContext& context) {
    const int n = context.frames;
    const int l = context.length;
    const float* cw = context.windows->tail_inverse_pairs;
    PeakDetector& detector = *oversampled_detectors[c];
    float* row = limiter_gains + c * row_floats;
    float* d = prepared;
    float* p = levels;
    prepare_channel(c, d, n / 32, planar, n, l, context.windows->synthesis_frames);
    if (!interpolate(d, n, context.order)) {
        std::fill(row, row + n, 1.0f);
        return;
    }
    const int r = detector.ring_length;
    const float a = 1.0f / std::max(positive_limit, 1.0f);
    const float w = 1.0f / std::max(negative_limit, 1.0f);

    // The peak at and after position i (the interpolation is at a quarter of
    // the level), folded with the one before it so that a peak between two
    // samples counts for both.
    float previous = 0.0f;
    auto fed = [&](int i) {
        i &= n - 1;
        const float* v = upsampled + oversampling * i;
        const float hi = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
        const float lo = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
        const float peak = std::max(hi * a, -lo * w) * cw[2 * i] * static_cast<float>(oversampling);
        const float y = std::max(previous, peak);
        previous = peak;
        return y;
    };

    detector.saved_excess = detector.excess;
    detector.saved_excess_step = detector.excess_step;
    detector.restore_state();
    for (int i = 0; i < r; ++i) {
        p[i] = fed(i);
        detector.update(p[i]);
    }
    detector.excess = detector.saved_excess;
    detector.excess_step = detector.saved_excess_step;

    const int end_main = n - r - l;
    assert_log(end_main >= 0, "endpos1 must be >= 0 (#1)");
    for (int u = 0; u < end_main; ++u) {
        p[u + r] = fed(u + r);
        row[u] = detector.update(p[u + r]);
    }
    detector.save_state();
    for (int u = std::max(end_main, 0); u < n - l; ++u) row[u] = detector.update(fed(u + r));
    hold_from(row, n - l, n);

    // The fed values already carry the limits.
    correct_block_start(row, p, std::min(detector.level_block_length, n / 4), limit_scale, limit_scale);
}

void OutputPeakLimiter::correct_block_start(float* gains, const float* levels_row, int b, float positive_ceiling,
                                            float negative_ceiling) {
    float largest = 0.0f;  // E: the largest overshoot
    float slope = 0.0f;    // S: the largest overshoot per position from the start
    for (int i = 0; i < 2 * b; ++i) {
        const float t = levels_row[i] * gains[i];
        float e = 0.0f;
        if (t > positive_ceiling) e = t - positive_ceiling;
        if (t < -negative_ceiling) e = -t - negative_ceiling;
        largest = std::max(largest, e);
        slope = std::max(slope, e / static_cast<float>(i + 1));
    }
    if (largest <= 0.0f) return;
    const float s = slope / limit_scale;
    const float floor_factor = limit_scale / (largest + limit_scale);
    for (int i = 0; i < 2 * b; ++i) gains[i] *= std::max(floor_factor, 1.0f - static_cast<float>(i + 1) * s);
    for (int i = 2 * b; i < 4 * b; ++i)
        gains[i] *= std::min(1.0f, floor_factor + static_cast<float>(i - 2 * b + 1) * s);
}
