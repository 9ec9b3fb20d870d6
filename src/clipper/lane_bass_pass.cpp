#include "clipper/lane_bass_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipper/clip_scale.h"
#include "clipper/processing_lane.h"

namespace {
using clip_scale::full_scale;
// The four-times clamps work on a quarter of the amplitude: full scale and
// twice full scale at the channel rate.
constexpr float full_scale_4x = full_scale / 4.0f;
constexpr float twice_full_scale_4x = 2.0f * full_scale / 4.0f;

// The lane's geometry and the few operations every step below uses.
struct BassPass {
    ProcessingLane& lane;
    int k;
    int n;
    float rate;
    void* work;
    const float* a;  // analysis window
    DcBin dc;        // what the spectral limits do with the DC bin

    // x = max(-Q L a[i], min(P L a[i], x)) with the lane's peak factors.
    void peak_clamp(float* x, float level, const float* env) const {
        clamp_to_envelope(x, env, n, level * lane.clipper.positive_peak_factor,
                          level * lane.clipper.negative_peak_factor);
    }
    // c(x): the symmetric clamp at full scale times the window.
    float symmetric(float x, int i) const { return std::max(-full_scale * a[i], std::min(full_scale * a[i], x)); }

    // The row's spectrum held under the lane's bin limits.
    void spectral_limit(float* row, DcBin keep) const {
        forward_fft(row, k, work);
        clip_spectrum_magnitudes(row, lane.analysis.bin_limits, n, 1.0f, keep);
        inverse_fft(row, k, work);
    }

    // Row `row` under the band mask (in place).
    void mask(float* row, float f1, float f2, float f3, float f4) const {
        forward_fft(row, k, work);
        spectrum_band_mask(row, row, n, rate, f1, f2, f3, f4);
        inverse_fft(row, k, work);
    }

    // The part of `from` above the (fa, fb) edge moves into `to`.
    void move_band_above(float* from, float* to, float fa, float fb) const {
        float* s = lane.bands.band_scratch;
        std::memcpy(s, from, sizeof(float) * n);
        if (frequency_bin(n, rate, fb) < 2)
            mask(s, 0.0f, 0.0f, -1.0f, -1.0f);
        else
            mask(s, fa, fb, -1.0f, -1.0f);
        for (int i = 0; i < n; ++i) {
            from[i] -= s[i];
            to[i] += s[i];
        }
    }

    // The four-times clamp at `level` (of the raised rate's amplitude),
    // which leaves the row's spectrum at four times the rate; its first
    // n + 2 floats are the channel-rate spectrum.
    void clamp_4x(float* row, float level) const {
        forward_fft(row, k, work);
        raise_rate(row, k, 2, work);
        clamp_to_envelope_4x(row, a, n, level * lane.clipper.positive_peak_factor,
                             level * lane.clipper.negative_peak_factor);
        forward_fft(row, k + 2, work);
    }
};

// Steps 3 to 8: the deep bass and the band above it, each clipped on its
// own, then the mid-low band's part below the deep-bass edges moved into
// the bass.
void clip_low_bands(const BassPass& p) {
    ProcessingLane& lane = p.lane;
    const LaneSettings& s = lane.settings;
    BandRows& b = lane.bands;
    const float* env = lane.masking.masking_envelope;
    const int strict = std::max(s.bass_clip_strictness, 0);
    for (int t = 0; t < strict; ++t) {
        const float softness = static_cast<float>(t) / static_cast<float>(std::max(strict - 1, 1));
        lane.clipper.clip(b.low_band, env, p.n, full_scale, 0.0f, t == 0 ? ClipForm::hard : ClipForm::soft, true,
                          softness);
        p.spectral_limit(b.low_band, p.dc);
    }
    p.peak_clamp(b.low_band, full_scale, env);
    const float f1 = s.deep_bass_boost_edge;
    const float f2 = s.deep_bass_end_edge;
    p.move_band_above(b.low_band, b.mid_low_band, std::max(f1 - 50.0f, 0.0f), f1);

    const float level = full_scale * s.composite_scale;
    const int mid_low_strict = std::min(strict, 2);
    for (int t = 0; t < mid_low_strict; ++t) {
        const float softness = static_cast<float>(t) / static_cast<float>(std::max(mid_low_strict - 1, 1));
        lane.clipper.clip(b.mid_low_band, p.a, p.n, level, 0.0f, t == 0 ? ClipForm::hard : ClipForm::soft, true,
                          softness);
        p.spectral_limit(b.mid_low_band, p.dc);
    }
    p.peak_clamp(b.mid_low_band, level, p.a);

    for (int i = 0; i < p.n; ++i) b.low_band[i] += b.mid_low_band[i];
    p.mask(b.mid_low_band, f1, f2, -1.0f, -1.0f);
    for (int i = 0; i < p.n; ++i) b.low_band[i] -= b.mid_low_band[i];
}

// Steps 9 to 11: the mids from the block spectrum, with the mid-low band's
// part above 400..500 Hz, clipped at full scale.
void clip_mid_band(const BassPass& p, const float* spectrum, float f0) {
    ProcessingLane& lane = p.lane;
    BandRows& b = lane.bands;
    band_pass_to_time(spectrum, b.mid_band, p.k, p.rate, 500.0f + f0, 800.0f, 3000.0f, 4000.0f, p.work);
    p.move_band_above(b.mid_low_band, b.mid_band, 400.0f - f0, 500.0f + f0);
    const float level = full_scale * lane.settings.composite_scale;
    p.peak_clamp(b.mid_band, level, p.a);
    p.spectral_limit(b.mid_band, p.dc);
    p.peak_clamp(b.mid_band, level, p.a);
}

// Steps 13 to 16: the highs from the block spectrum, with the mid band's
// part above 2.6..3 kHz, clipped twice at twice full scale.
void clip_high_band(const BassPass& p, const float* spectrum, float f0, uint8_t lane_flag) {
    ProcessingLane& lane = p.lane;
    BandRows& b = lane.bands;
    band_pass_to_time(spectrum, b.high_band, p.k, p.rate, 3000.0f, 4000.0f, -1.0f, -1.0f, p.work);
    p.move_band_above(b.mid_band, b.high_band, 2600.0f, 3000.0f);
    const bool oversampled = lane_flag && !lane.settings.oversampling_shortcuts;
    // Twice full scale; a little lower for oversampled output, which the
    // channel-rate clamp does not see between the samples.
    const float twice_full_scale = 2.0f * full_scale * (lane_flag ? 0.95f : 1.0f);
    if (oversampled) {
        p.clamp_4x(b.high_band, twice_full_scale_4x);
    } else {
        p.peak_clamp(b.high_band, twice_full_scale, p.a);
        forward_fft(b.high_band, p.k, p.work);
    }
    clip_spectrum_magnitudes(b.high_band, lane.analysis.bin_limits, p.n, 1.0f, DcBin::keep);
    spectrum_band_mask(b.high_band, b.high_band, p.n, p.rate, 500.0f + f0, 1000.0f, -1.0f, -1.0f);
    inverse_fft(b.high_band, p.k, p.work);
    if (oversampled) {
        p.clamp_4x(b.high_band, twice_full_scale_4x);
        inverse_fft(b.high_band, p.k, p.work);
    } else {
        p.peak_clamp(b.high_band, twice_full_scale, p.a);
    }
}

// Step 17: the mid-low band's part below the deep-bass edges into the bass.
void regroup_low_bands(const BassPass& p) {
    BandRows& b = p.lane.bands;
    const LaneSettings& s = p.lane.settings;
    for (int i = 0; i < p.n; ++i) b.mid_low_band[i] += b.low_band[i];
    forward_fft(b.mid_low_band, b.low_band, p.k, p.work);
    spectrum_band_mask(b.low_band, b.low_band, p.n, p.rate, 0.0f, 0.0f, s.deep_bass_boost_edge,
                       s.deep_bass_end_edge);
    inverse_fft(b.low_band, p.k, p.work);
    for (int i = 0; i < p.n; ++i) b.mid_low_band[i] -= b.low_band[i];
}

// Step 18: what the highs add when the sum of the bands is clipped at full
// scale, with the bass and without it.
void measure_clipped_highs(const BassPass& p, uint8_t lane_flag) {
    BandRows& b = p.lane.bands;
    const int n = p.n;
    if (lane_flag) {
        for (int i = 0; i < n; ++i) {
            b.low_distortion[i] = b.low_band[i] + b.mid_low_band[i] + b.mid_band[i] + b.high_band[i];
            b.clipped_highs_reference[i] = b.mid_low_band[i] + b.mid_band[i] + b.high_band[i];
        }
        for (float* row : {b.low_distortion, b.clipped_highs_reference}) {
            p.clamp_4x(row, full_scale_4x);
            inverse_fft(row, p.k, p.work);
        }
        for (int i = 0; i < n; ++i) {
            b.clipped_highs[i] =
                b.low_distortion[i] - p.symmetric(b.low_band[i] + b.mid_low_band[i] + b.mid_band[i], i);
            b.clipped_highs_reference[i] -= p.symmetric(b.mid_low_band[i] + b.mid_band[i], i);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float without_highs = b.low_band[i] + b.mid_low_band[i] + b.mid_band[i];
        const float without_bass = b.mid_low_band[i] + b.mid_band[i];
        b.clipped_highs[i] = p.symmetric(without_highs + b.high_band[i], i) - p.symmetric(without_highs, i);
        b.clipped_highs_reference[i] = p.symmetric(without_bass + b.high_band[i], i) - p.symmetric(without_bass, i);
    }
}

// Step 19: the clipping products below 125..275 Hz and below 200..250 Hz,
// and the highs above 2.2..2.6 kHz; the part between is dropped.
void split_clipped_highs(const BassPass& p) {
    BandRows& b = p.lane.bands;
    float* spectrum = b.band_scratch;
    forward_fft(b.clipped_highs, spectrum, p.k, p.work);
    band_pass_to_time(spectrum, b.deep_distortion, p.k, p.rate, 0.0f, 0.0f, 125.0f, 275.0f, p.work);
    band_pass_to_time(spectrum, b.low_distortion, p.k, p.rate, 0.0f, 0.0f, 200.0f, 250.0f, p.work);
    band_pass_to_time(spectrum, b.clipped_highs, p.k, p.rate, 2200.0f, 2600.0f, -1.0f, -1.0f, p.work);
    p.mask(b.clipped_highs_reference, 2200.0f, 2600.0f, -1.0f, -1.0f);
}

// Step 20: the low products scaled down where they stand out against the
// clipped bands' own content below 200..250 Hz; `y` is scratch.
void rebalance_low_distortion(const BassPass& p, float* y) {
    BandRows& b = p.lane.bands;
    const int n = p.n;
    for (int i = 0; i < n; ++i) y[i] = p.symmetric(b.low_band[i] + b.mid_low_band[i] + b.mid_band[i], i);
    p.mask(y, 0.0f, 0.0f, 200.0f, 250.0f);
    float eo = 1.0f;
    float ep = 1.0f;
    for (int i = 0; i < n; ++i) {
        eo += y[i] * y[i];
        ep += b.low_distortion[i] * b.low_distortion[i];
    }
    forward_fft(b.low_distortion, y, p.k, p.work);
    spectrum_band_mask(y, y, n, p.rate, 0.0f, 0.0f, 0.0f, 200.0f);
    inverse_fft(y, p.k, p.work);
    float el = 1.0f;
    for (int i = 0; i < n; ++i) el += y[i] * y[i];
    const float own = std::sqrt(eo);
    const float products = std::sqrt(ep);
    const float lowest = std::sqrt(el);
    const float r = std::min(1.0f, lowest / std::max(products - lowest, 1.0f));
    const float s1 = 0.05f * (1.0f + r);
    const float s2 = 0.1f * (1.0f + r);
    const float g_low = s2 / std::max(s2, products / own);
    const float g_high = s1 / std::max(s1, products / own);
    for (int i = 0; i < n; ++i) b.low_distortion[i] = g_low * y[i] + g_high * (b.low_distortion[i] - y[i]);
}

}  // namespace

int band_edge_offset(int k) { return std::min(std::max(30 * (13 - k), 0), 150); }

void clip_pass_b(ProcessingLane& lane, float* frame_row, float* row, uint8_t lane_flag) {
    const LaneSettings& s = lane.settings;
    const int k = lane.order;
    const BassPass p{lane, k, 1 << k, s.sample_rate, lane.fft_work, s.analysis_window,
                     s.remove_dc ? DcBin::limit : DcBin::keep};
    const float f0 = static_cast<float>(band_edge_offset(k));

    // 1 and 2. The block spectrum and the masking envelope from it.
    float* spectrum = frame_row;
    forward_fft(row, spectrum, k, p.work);
    lane.masking.process(spectrum, band_edge_offset(k), k, p.work);

    clip_low_bands(p);
    clip_mid_band(p, spectrum, f0);
    if (s.composite_mode) return;
    clip_high_band(p, spectrum, f0, lane_flag);
    regroup_low_bands(p);
    measure_clipped_highs(p, lane_flag);
    split_clipped_highs(p);
    rebalance_low_distortion(p, row);
    BandRows& b = lane.bands;
    if (s.highs_clip_strictness > 0)
        lane.highs_limiter.measure(b.clipped_highs_reference, b.clipped_highs, p.n, p.a, s.inverse_window,
                                   s.allowed_highs_distortion);
    lane.band_sum.clamp(b, lane.analysis.dirt_curve, frame_row, row, k, p.rate, s.highs_priority,
                        s.tone_peak_steepness, p.work);
}
