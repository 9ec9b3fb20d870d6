/*
 * Guards a processed stereo block against a reference in the FFT domain, one channel at a time.
 * process_block transforms the input (and a sample reference) into packed spectra held in two
 * buffers claimed from the scratch pool. It interleaves one channel's processed and reference bins
 * into work and hands it to shape_channel, which rebuilds the cached bin_mask when its edges move,
 * runs guard_spectrum, and optionally measures the kept ratio and applies the cutoff ramp.
 * guard_spectrum derives a peak and a low-band reduction and splits the bins into frequency
 * ranges, each passed to guard_bins, which picks a GuardBins path for guard_bin_range.
 */
#include "filters/fft_crossover_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "stage/fft_plans.h"
#include "stage/scratch_pool.h"
#include "filters/crossover_guard.h"
#include "filters/packed_spectrum.h"

namespace {

constexpr float magnitude_floor = guard_magnitude_floor;

// The magnitude of the re, im pair at `pair`, through floored_magnitude with the guard's floor;
// each magnitude in this file is taken this way.
float magnitude(const float* pair) { return floored_magnitude(pair[0], pair[1], magnitude_floor); }

}  // namespace

// The third int is not read; the settings come from load_defaults, and ramp_steep is cleared after
// it.
FftCrossoverStage::FftCrossoverStage(const BusBuffer& bus, int k, int) {
    attach_bus(bus);
    hop_shift = 0;
    set_frame_order(k);
    load_defaults();
    ramp_steep = 0;
}

FftCrossoverStage::~FftCrossoverStage() = default;

// Resets the settings only: left_ratio, right_ratio and current_lift keep their values.
// stored_mask_bins at -1 can never equal N/2, so the next shape_channel rebuilds bin_mask.
void FftCrossoverStage::load_defaults() {
    limiting_step = 0;
    narrow_range = 0;
    level = 2.0f;
    boost_ceiling = 2.0f;
    bass_level_lift = 0.0f;
    cutoff_enabled = 0;
    cutoff = 0.0f;
    measure = 0;
    last_ratio = 0.0f;
    channel_lift_left = channel_lift_right = 0.0f;
    mask_weight_left = mask_weight_right = 1.0f;
    factor = 1.0f;
    dc_removal = 0;
    mask_start = mask_end = 0.0f;
    stored_mask_start = stored_mask_end = stored_mask_bins = -1;
    dc_factor = 1.0f;
    blend_weight = 1.0f;
}

void FftCrossoverStage::process_block(ScratchPool* pool, float* work, float* in, float* out, float* reference,
                                      int, FrameForm out_form, SecondInput reference_form) {
    if (!in || !out || !work) return;
    const int n = frame_size;
    const int half = n / 2;
    float* a = pool ? pool->claim("crossover_processed") : nullptr;
    // b is claimed only when a was, so a failed claim leaves at most a to give back.
    float* b = pool && a ? pool->claim("crossover_reference") : nullptr;
    // half must fit max_mask_bins because shape_channel writes bin_mask up to N/2.
    const bool usable = a && b && reference && half <= max_mask_bins && fft_plan(order);
    if (!usable) {
        // Nothing to compare with: the block passes unchanged.
        if (out_form == FrameForm::Spectrum) {
            // Without a plan a spectrum output is left unwritten; with one, only bins 0 .. N/2 - 1
            // are copied, four floats each.
            if (fft_plan(order)) {
                stereo_forward(*this, in, work);
                std::memcpy(out, work, sizeof(float) * 4 * half);
            }
        } else if (in != out) {
            // N stereo frames are 2N floats; memmove because in and out may be the same buffer.
            std::memmove(out, in, sizeof(float) * 2 * n);
        }
        if (pool && b) pool->release(b);
        if (pool && a) pool->release(a);
        return;
    }

    // Packed layout per bin j, as the loops below read it: left re, im at 4j and 4j + 1, right re,
    // im at 4j + 2 and 4j + 3.
    stereo_forward(*this, in, a);
    const float* r = reference;
    // A spectrum reference is read in place; a sample reference is transformed into b first.
    if (reference_form == SecondInput::Samples) {
        stereo_forward(*this, reference, b);
        r = b;
    }

    for (int channel = 0; channel < 2; ++channel) {
        const int c = 2 * channel;
        // Gives each work bin the processed re, im followed by the reference re, im of one
        // channel, the form shape_channel and guard_bins read.
        for (int j = 0; j < half; ++j) {
            work[4 * j] = a[4 * j + c];
            work[4 * j + 1] = a[4 * j + c + 1];
            work[4 * j + 2] = r[4 * j + c];
            work[4 * j + 3] = r[4 * j + c + 1];
        }
        // The loop fills only bins 0 .. N/2 - 1, so bin N/2 of work is cleared rather than left
        // over from an earlier call.
        std::fill(work + 4 * half, work + 4 * half + 4, 0.0f);
        // guard_bins reads current_lift, so it must be set before shape_channel runs.
        current_lift = channel == 0 ? channel_lift_left : channel_lift_right;
        shape_channel(work);
        (channel == 0 ? left_ratio : right_ratio) = last_ratio;
        for (int j = 0; j < half; ++j) {
            a[4 * j + c] = work[4 * j];
            a[4 * j + c + 1] = work[4 * j + 1];
        }
    }

    if (out_form == FrameForm::Spectrum) {
        std::memcpy(out, a, sizeof(float) * 4 * half);
    } else {
        // Bin N/2 of both channels is cleared before the inverse transform.
        std::fill(a + 4 * half, a + 4 * half + 4, 0.0f);
        stereo_inverse(*this, a, out);
    }
    // Released in reverse order of claiming; pool is non-null here because usable needs a.
    pool->release(b);
    pool->release(a);
}

void FftCrossoverStage::shape_channel(float* work) {
    const int n = frame_size;
    const int half = n / 2;
    const float rate = usable_rate(sample_rate);
    const float bins_per_hz = static_cast<float>(n) / rate;
    // Ramp width in bins, scaled with N: 2048 gives 10, 4096 gives 20, and 256 gives 1, raised to
    // the minimum of 2.
    const int width = std::max(2, 10 * n / 2048);

    // 1. The bin mask, rebuilt when its edges (or the frame) move.
    const int e = bin_index(mask_end * bins_per_hz);
    // With a negative start the ramp spans width bins at 44100 Hz and fewer at higher rates: width
    // 20 at 88200 Hz starts 10 bins below e.
    const int s = mask_start >= 0.0f
                      ? bin_index(mask_start * bins_per_hz)
                      : bin_index(static_cast<float>(e) - static_cast<float>(width) * (44100.0f / rate));
    // Example: s = 10 and e = 20 give d about 0.1, so bins 0 .. 10 hold 1, bin 15 holds 0.5, bin
    // 19 holds 0.1 and bins from 20 hold 0. A negative s leaves no full-gain bins and starts bin 0
    // below 1.
    if (s != stored_mask_start || e != stored_mask_end || half != stored_mask_bins) {
        stored_mask_start = s;
        stored_mask_end = e;
        stored_mask_bins = half;
        // The small addend keeps e == s from dividing by zero; the ramp loop is empty in that
        // case.
        const float d = static_cast<float>(1.0 / (static_cast<double>(e) - s + 0.00001));
        const int ramp_end = std::clamp(e, 0, half);
        const int ones = std::clamp(s, 0, ramp_end);
        for (int j = 0; j < ones; ++j) bin_mask[j] = 1.0f;
        for (int j = std::max(s, 0); j < ramp_end; ++j) bin_mask[j] = 1.0f - static_cast<float>(j - s) * d;
        for (int j = ramp_end; j < half; ++j) bin_mask[j] = 0.0f;
    }

    // 2. The limiting step.
    guard_spectrum(work);

    // 3. How much of the reference the processed bins keep.
    if (measure) {
        if (half <= 1) {
            last_ratio = 1.0f;
        } else {
            // Bin 0 is left out. Example: a single bin with |P| 2 and |R| 4 gives about 0.5; P at
            // or above R in every bin gives about 1.
            float kept = 0.0f, whole = 0.0f;
            for (int j = 1; j < half; ++j) {
                const float p = magnitude(work + 4 * j);
                const float q = magnitude(work + 4 * j + 2);
                kept += std::min(p, q);
                whole += q;
            }
            last_ratio = (kept + 0.0001f) / (whole + 0.0001f);
        }
    }

    // 4. The low-pass ramp at the cutoff.
    if (cutoff_enabled) {
        // The ramp scales all four floats, reference too, from 1 at s2 downward by d2 per bin;
        // with a negative s2, g starts where that line crosses bin 0, as in the mask. Bins from
        // the cutoff bin to N/2 - 1 are then zeroed.
        const int e2 = bin_index(cutoff * bins_per_hz);
        const int s2 = bin_index(static_cast<float>(e2) - static_cast<float>(width) * (44100.0f / rate));
        const float d2 = static_cast<float>(1.0 / (static_cast<double>(e2) - s2 + 0.00001));
        const int ramp_end = std::clamp(e2, 0, half);
        float g = 1.0f;
        if (s2 < 0) g = 1.0f + static_cast<float>(s2) * d2;
        for (int j = std::max(s2, 0); j < ramp_end; ++j) {
            for (int i = 0; i < 4; ++i) work[4 * j + i] *= g;
            g -= d2;
        }
        std::fill(work + 4 * ramp_end, work + 4 * half, 0.0f);
    }
}

void FftCrossoverStage::guard_spectrum(float* work) {
    if (!limiting_step) return;
    const int n = frame_size;
    const int m = n / 2;
    const float rate = usable_rate(sample_rate);
    const float bins_per_hz = static_cast<float>(n) / rate;

    // narrow_range keeps m/16 bins (128 at N = 4096); with the cutoff on, top stops one bin past
    // the cutoff bin.
    int top = narrow_range ? m / 16 : m;
    if (cutoff_enabled) top = std::min(top, bin_index(cutoff * bins_per_hz) + 1);
    top = std::clamp(top, 0, m);

    // The peak level of the factor path: the reference's largest pair of
    // neighbouring bins, at least 15000.
    float peak = 0.0f;
    if (factor != 1.0f) {
        float largest = 0.0f, previous = 0.0f;
        // previous starts at 0, so bin 0 counts alone. Example: a largest sum of 1e6 gives a peak
        // of 25000; 1e5 gives 2500, raised to 15000.
        for (int j = 0; j < m; ++j) {
            const float v = magnitude(work + 4 * j + 2);
            largest = std::max(largest, v + previous);
            previous = v;
        }
        peak = std::max(0.025f * largest, 15000.0f);
    }

    // The low-band reduction: how far the processed block's lowest bins
    // (weighted 1/(i + 1)^2) exceed the quietest octave band above them.
    float reduction = 0.0f;
    if (level > 0.0f) {
        float low = 0.0f;
        // Weights 1, 1/4, 1/9 and so on for bins 0 .. 9, or up to bin m when m is smaller; work
        // holds that bin.
        for (int i = 0; i < std::min(10, m + 1); ++i) {
            low += magnitude(work + 4 * i) / static_cast<float>((i + 1) * (i + 1));
        }
        float quietest = 2.0f * low;
        // Octave bands [20, 40), [40, 80) and so on while u < top/2. With no band the minimum
        // stays 2 × low, the excess is 0 and reduction is 1. Example at N = 4096: an excess of
        // about 12.6 million over 6144 N (about 25.2 million) gives 0.5.
        for (int u = 20; u < top / 2; u *= 2) {
            float band = 0.0f;
            for (int j = u; j < 2 * u && j <= m; ++j) band += magnitude(work + 4 * j);
            quietest = std::min(quietest, band);
        }
        reduction = std::clamp(1.0f - std::max(low - quietest / 2.0f, 0.0f) / (6144.0f * static_cast<float>(n)),
                               0.0f, 1.0f);
    }

    // At N = 4096 and 48000 Hz the edges fall at bins 8, 16, about 469 and about 939. The
    // std::max(..., 1) starts keep bin 0 out of these ranges; only the dc_removal call reaches it,
    // with level 0 and restore off.
    const int b256 = m / 256;
    const int b128 = m / 128;
    const int b5k5 = bin_index(5500.0f * bins_per_hz);
    const int b11k = bin_index(11000.0f * bins_per_hz);
    const uint8_t restore = level > 0.0f;
    if (dc_removal) guard_bins(work, 0, 1, factor * dc_factor, peak, 0.0f, 0, reduction);
    // bass_level_lift raises L fully in the lowest range and by half in the next: a lift of 0.5
    // with L = 2 gives 3 and 2.5.
    guard_bins(work, 1, std::min(b256, top), factor, peak, (1.0f + bass_level_lift) * level, restore, reduction);
    guard_bins(work, std::max(b256, 1), std::min(b128, top), factor, peak, (1.0f + 0.5f * bass_level_lift) * level,
               restore, reduction);
    guard_bins(work, std::max(b128, 1), std::min(b5k5, top), factor, peak, level, restore, reduction);
    guard_bins(work, b5k5, std::min(b11k, top), factor, peak, level, restore, reduction);
    guard_bins(work, b11k, top, factor, peak, level, restore, reduction);
}

void FftCrossoverStage::guard_bins(float* work, int from, int to, float gain_factor, float peak, float bin_level,
                                   uint8_t restore, float reduction) {
    const int n = frame_size;
    const int m = n / 2;
    // The range is clamped to [0, N/2); an empty range returns before any setup.
    from = std::max(from, 0);
    to = std::min(to, m);
    if (from >= to) return;
    GuardBins g;
    g.rate = usable_rate(sample_rate);
    g.frame = static_cast<float>(n);
    g.lift = current_lift;
    const float bins_per_hz = g.frame / g.rate;
    // A factor other than 1 takes the factor path, with edges at 2250 and 12500 Hz. Otherwise
    // restore off, or a level not above 0 (NaN included), only limits; anything else restores.
    if (gain_factor != 1.0f) {
        g.path = GuardBins::Path::Factor;
        g.gain_factor = gain_factor;
        g.peak = peak;
        g.low_edge = bin_index(2250.0f * bins_per_hz);
        g.high_edge = bin_index(12500.0f * bins_per_hz);
    } else if (!restore || !(bin_level > 0.0f)) {
        g.path = GuardBins::Path::Limit;
    } else {
        g.path = GuardBins::Path::Restore;
        g.reduction = reduction;
        g.bin_level = bin_level;
        // With the default mask weights of 1 this scale is 0.
        g.mask_scale = std::min(mask_weight_left, mask_weight_right) - 1.0f;
        g.bin_mask = bin_mask;
        g.sixth = std::max(m / 6, 1);
        g.blend_weight = blend_weight;
        g.boost_ceiling = boost_ceiling;
    }
    guard_bin_range(g, work, from, to);
}
