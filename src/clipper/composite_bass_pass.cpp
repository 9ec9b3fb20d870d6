#include "clipper/composite_bass_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "clipper/clip_coordinator.h"
#include "clipper/clip_scale.h"
#include "clipper/lane_bass_pass.h"
#include "clipper/processing_lane.h"

namespace {

using clip_scale::full_scale;
constexpr float twice_full_scale = 2.0f * full_scale;
// Oversampled output: the highs a little lower, for the peaks between the
// samples.
constexpr float oversampled_highs_margin = 0.95f;

// The pair of rows of one band of both lanes.
struct BandPair {
    float* row[2];
};

BandPair band(ClipCoordinator& c, float* BandRows::*member) {
    return {{c.lane_pointers[0]->bands.*member, c.lane_pointers[1]->bands.*member}};
}

// The composite clamp of a pair at the channel rate's four-times multiplex
// (pass 17) against the analysis window (or `env` and its wrapped form for
// halves), with its seams joined at `join`.
void clamp_pair(ClipCoordinator& c, BandPair p, float x, bool multipath, const float* env = nullptr,
                const float* env_split = nullptr, float join = -1.0f) {
    EnvelopePass e;
    e.level = x;
    e.multipath = multipath;
    c.composite_pass(ClipJob::composite_pass_17, p.row[0], p.row[1], e, false, join < 0.0f ? x : join, env,
                     env_split);
}

// Iteration t of T of the envelope clip (pass 33) of a pair: the first
// hard, then softer.
void envelope_clip_pair(ClipCoordinator& c, BandPair p, float level, int t, int count, const float* env,
                        const float* env_split, float join) {
    EnvelopePass e;
    e.level = level;
    e.mode = t + 1;
    e.knee = static_cast<float>(t) / static_cast<float>(std::max(count - 1, 1));
    c.composite_pass(ClipJob::composite_pass_33, p.row[0], p.row[1], e, false, join, env, env_split);
}

// Both rows' spectra held to their lanes' bin limits (lane 1 as job 64 with
// multicore).
void limit_spectra_pair(ClipCoordinator& c, BandPair p) {
    c.job_rows[0] = p.row[0];
    c.job_rows[1] = p.row[1];
    c.run_job(ClipJob::clip_spectrum);
}

// The same at sixteen times the rate (pass 20) at 100 % multiplex.
void clamp_pair_16x(ClipCoordinator& c, BandPair p) {
    EnvelopePass e;
    e.level = CompositePasses::level_16x;
    c.composite_pass(ClipJob::composite_pass_20, p.row[0], p.row[1], e, false, full_scale);
}

// Per lane: `row` under the band mask (f1, f2, f3, f4), transformed with the
// lane's plan.
void mask_row(ProcessingLane& lane, float* row, float f1, float f2, float f3, float f4) {
    const int k = lane.order;
    forward_fft(row, k, lane.fft_work);
    spectrum_band_mask(row, row, 1 << k, lane.settings.sample_rate, f1, f2, f3, f4);
    inverse_fft(row, k, lane.fft_work);
}

// The band of `from` above (fa, fb) moves into `to`, on both lanes; with
// bin(fb) < 2 everything but the Nyquist bin moves.
void move_upper_band(ClipCoordinator& c, BandPair from, BandPair to, float fa, float fb) {
    for (int l = 0; l < 2; ++l) {
        ProcessingLane& lane = *c.lane_pointers[l];
        const int n = 1 << lane.order;
        float* s = lane.bands.band_scratch;
        std::memcpy(s, from.row[l], sizeof(float) * n);
        if (frequency_bin(n, lane.settings.sample_rate, fb) < 2) mask_row(lane, s, 0.0f, 0.0f, -1.0f, -1.0f);
        else mask_row(lane, s, fa, fb, -1.0f, -1.0f);
        for (int i = 0; i < n; ++i) {
            from.row[l][i] -= s[i];
            to.row[l][i] += s[i];
        }
    }
}

// Bins below fa zero, a rise from 0 up to 1 kHz, the Nyquist bin zero.
void high_pass_1k(float* x, int n, float rate, float fa) {
    const int ba = frequency_bin(n, rate, fa);
    const int b1k = std::min(static_cast<int>(1000.0f * static_cast<float>(n) / rate), n / 2);
    for (int j = 0; j < std::min(ba, n / 2 + 1); ++j) x[2 * j] = x[2 * j + 1] = 0.0f;
    const float step = 1.0f / static_cast<float>(b1k - ba + 1);
    float g = 0.0f;
    for (int j = ba; j < b1k; ++j) {
        x[2 * j] *= g;
        x[2 * j + 1] *= g;
        g += step;
    }
    x[n] = x[n + 1] = 0.0f;
}

float sum_of_squares(const float* x, int n) {
    float e = 1.0f;
    for (int i = 0; i < n; ++i) e += x[i] * x[i];
    return e;
}

}  // namespace

void clip_spectrum_job(ClipCoordinator& c, JobHalf half) {
    const int l = half == JobHalf::first ? 0 : 1;
    ProcessingLane* lane = c.lane_pointers[l];
    float* row = c.job_rows[l];
    if (!lane || !row) return;
    void* work = l == 0 ? c.fft_work : c.helper_work;
    forward_fft(row, c.order, work);
    clip_spectrum_magnitudes(row, lane->analysis.bin_limits, c.frame_size, 1.0f,
                             c.remove_dc ? DcBin::limit : DcBin::keep);
    inverse_fft(row, c.order, work);
}

void distortion_masking_job(ClipCoordinator& c, JobHalf half) {
    const int l = half == JobHalf::first ? 0 : 1;
    ProcessingLane* lane = c.lane_pointers[l];
    if (!lane) return;
    lane->masking.process(static_cast<const float*>(c.job_block[l]), band_edge_offset(c.order), c.order,
                          lane->fft_work);
}

// Steps 2 to 11, when the lanes did not run: the masking of both lanes, the
// deep bass clipped as a multiplex against the mean of their envelopes, the
// band above it and the mids at full scale (times the composite share).
void clip_low_band_pair(ClipCoordinator& c) {
    const int n = c.frame_size;
    const int k = c.order;
    const float rate = c.sample_rate;
    const float f0 = static_cast<float>(band_edge_offset(k));
    // 2. The masking envelopes, their mean and its wrapped form for halves.
    c.run_job(ClipJob::distortion_masking);
    const float* e0 = c.lane_pointers[0]->masking.masking_envelope;
    const float* e1 = c.lane_pointers[1]->masking.masking_envelope;
    for (int i = 0; i < n; ++i) c.shared_envelope[i] = 0.5f * (e0[i] + e1[i]);
    std::memcpy(c.shared_envelope_wrapped, c.shared_envelope, sizeof(float) * n);
    float* w = c.shared_envelope_wrapped;
    const int count = std::min(c.seams.count(), n / 2);
    const int d = c.seams.plateau();
    for (int j = 0; j < count; ++j) {
        const float h = std::clamp(static_cast<float>(j - d) / static_cast<float>(c.seams.count() - d), 0.0f, 1.0f);
        const float u = 0.5f * std::cos(3.14159265358979f * h) + 0.5f;
        w[j] = (1.0f - u) * w[j] + u * w[n / 2 + j];
        w[n - 1 - j] = (1.0f - u) * w[n - 1 - j] + u * w[n / 2 - 1 - j];
    }
    // 3 and 4. The deep bass.
    const BandPair low = band(c, &BandRows::low_band);
    const BandPair mid_low = band(c, &BandRows::mid_low_band);
    const BandPair mid = band(c, &BandRows::mid_band);
    const int strict = std::max(c.bass_clip_strictness, 0);
    for (int t = 0; t < strict; ++t) {
        envelope_clip_pair(c, low, full_scale, t, strict, c.shared_envelope, w, full_scale);
        limit_spectra_pair(c, low);
    }
    clamp_pair(c, low, full_scale, false, c.shared_envelope, w, full_scale);
    // 5 to 7. The band above the deep bass.
    const float f1 = c.deep_bass_boost_edge;
    const float f2 = c.deep_bass_end_edge;
    move_upper_band(c, low, mid_low, std::max(f1 - 50.0f, 0.0f), f1);
    const float level = full_scale * c.composite_scale;
    const int mid_low_strict = std::min(strict, 2);
    for (int t = 0; t < mid_low_strict; ++t) {
        envelope_clip_pair(c, mid_low, level, t, mid_low_strict, nullptr, nullptr, level);
        limit_spectra_pair(c, mid_low);
    }
    clamp_pair(c, mid_low, level, false);
    // 8. Its part below the deep-bass edges into the bass.
    for (int l = 0; l < 2; ++l) {
        ProcessingLane& lane = *c.lane_pointers[l];
        for (int i = 0; i < n; ++i) low.row[l][i] += mid_low.row[l][i];
        mask_row(lane, mid_low.row[l], f1, f2, -1.0f, -1.0f);
        for (int i = 0; i < n; ++i) low.row[l][i] -= mid_low.row[l][i];
    }
    // 9 to 11. The mids, with the mid-low band's part above 400..500 Hz.
    for (int l = 0; l < 2; ++l)
        band_pass_to_time(static_cast<float*>(c.job_block[l]), mid.row[l], k, rate, 500.0f + f0, 800.0f, 3000.0f,
                          4000.0f, c.fft_work);
    move_upper_band(c, mid_low, mid, 400.0f - f0, 500.0f + f0);
    clamp_pair(c, mid, level, false);
    limit_spectra_pair(c, mid);
    clamp_pair(c, mid, level, false);
}

// Steps 13 to 16: the highs out of the block spectrum, with the mid
// band's part above 2.6..3 kHz, clipped twice as a multiplex at twice full
// scale around the bin limits and a rise to 1 kHz.
void cut_high_bands(ClipCoordinator& c, uint8_t lane_flag) {
    const int k = c.order;
    const int n = c.frame_size;
    const float rate = c.sample_rate;
    const float f0 = static_cast<float>(band_edge_offset(k));
    const BandPair high = band(c, &BandRows::high_band);
    for (int l = 0; l < 2; ++l)
        band_pass_to_time(static_cast<float*>(c.job_block[l]), high.row[l], k, rate, 3000.0f, 4000.0f, -1.0f, -1.0f,
                          c.fft_work);
    move_upper_band(c, band(c, &BandRows::mid_band), high, 2600.0f, 3000.0f);
    const float level = twice_full_scale * (lane_flag ? oversampled_highs_margin : 1.0f);
    clamp_pair(c, high, level, false);
    for (int l = 0; l < 2; ++l) {
        ProcessingLane& lane = *c.lane_pointers[l];
        forward_fft(high.row[l], k, c.fft_work);
        clip_spectrum_magnitudes(high.row[l], lane.analysis.bin_limits, n, 1.0f, DcBin::keep);
        high_pass_1k(high.row[l], n, rate, 500.0f + f0);
        inverse_fft(high.row[l], k, c.fft_work);
    }
    clamp_pair(c, high, level, false);
}

// Step 17: the mid-low band's part below the deep-bass edges into the bass.
void regroup_low_band_pair(ClipCoordinator& c) {
    const int n = c.frame_size;
    for (ProcessingLane* lane : c.lane_pointers) {
        BandRows& b = lane->bands;
        for (int i = 0; i < n; ++i) b.mid_low_band[i] += b.low_band[i];
        forward_fft(b.mid_low_band, b.low_band, lane->order, lane->fft_work);
        spectrum_band_mask(b.low_band, b.low_band, n, lane->settings.sample_rate, 0.0f, 0.0f,
                           c.deep_bass_boost_edge, c.deep_bass_end_edge);
        inverse_fft(b.low_band, lane->order, lane->fft_work);
        for (int i = 0; i < n; ++i) b.mid_low_band[i] -= b.low_band[i];
    }
}

// Step 18: what the highs add to the clipped multiplex of the bands' sum,
// with the bass and without it.
void measure_clipped_highs_pair(ClipCoordinator& c, uint8_t lane_flag) {
    const int n = c.frame_size;
    const BandPair sums{{c.band_sums, c.band_sums + ClipCoordinator::pair_row_floats}};
    auto fill = [&](float* BandRows::*target, bool with_low, bool with_high) {
        for (int l = 0; l < 2; ++l) {
            BandRows& b = c.lane_pointers[l]->bands;
            float* t = b.*target;
            for (int i = 0; i < n; ++i) {
                const float v = with_low ? b.low_band[i] + b.mid_low_band[i] + b.mid_band[i]
                                         : b.mid_low_band[i] + b.mid_band[i];
                t[i] = with_high ? v + b.high_band[i] : v;
            }
        }
    };
    auto fill_sums = [&](bool with_low) {
        for (int l = 0; l < 2; ++l) {
            BandRows& b = c.lane_pointers[l]->bands;
            float* t = sums.row[l];
            for (int i = 0; i < n; ++i)
                t[i] = with_low ? b.low_band[i] + b.mid_low_band[i] + b.mid_band[i] : b.mid_low_band[i] + b.mid_band[i];
        }
    };
    auto subtract_sums = [&](float* BandRows::*target) {
        for (int l = 0; l < 2; ++l) {
            float* t = c.lane_pointers[l]->bands.*target;
            for (int i = 0; i < n; ++i) t[i] -= sums.row[l][i];
        }
    };
    if (!lane_flag) {
        fill(&BandRows::clipped_highs, true, true);
        fill_sums(true);
        clamp_pair(c, band(c, &BandRows::clipped_highs), full_scale, true);
        clamp_pair(c, sums, full_scale, true);
        subtract_sums(&BandRows::clipped_highs);
        fill(&BandRows::clipped_highs_reference, false, true);
        fill_sums(false);
        clamp_pair(c, band(c, &BandRows::clipped_highs_reference), full_scale, true);
        clamp_pair(c, sums, full_scale, true);
        subtract_sums(&BandRows::clipped_highs_reference);
        return;
    }
    fill(&BandRows::low_distortion, true, true);
    fill(&BandRows::clipped_highs_reference, false, true);
    clamp_pair_16x(c, band(c, &BandRows::low_distortion));
    clamp_pair_16x(c, band(c, &BandRows::clipped_highs_reference));
    fill_sums(true);
    clamp_pair(c, sums, full_scale, false);
    for (int l = 0; l < 2; ++l) {
        BandRows& b = c.lane_pointers[l]->bands;
        for (int i = 0; i < n; ++i) b.clipped_highs[i] = b.low_distortion[i] - sums.row[l][i];
    }
    fill_sums(false);
    clamp_pair(c, sums, full_scale, false);
    subtract_sums(&BandRows::clipped_highs_reference);
}

// Step 19: the clipping products below 125..275 Hz and below 200..250 Hz,
// and the highs above 2.2..2.6 kHz.
void split_clipped_highs_pair(ClipCoordinator& c) {
    for (ProcessingLane* lane : c.lane_pointers) {
        BandRows& b = lane->bands;
        const int k = lane->order;
        const float rate = lane->settings.sample_rate;
        for (auto [target, f3, f4] : {std::tuple{b.deep_distortion, 125.0f, 275.0f},
                                      std::tuple{b.low_distortion, 200.0f, 250.0f}}) {
            forward_fft(b.clipped_highs, target, k, lane->fft_work);
            spectrum_band_mask(target, target, 1 << k, rate, 0.0f, 0.0f, f3, f4);
            inverse_fft(target, k, lane->fft_work);
        }
        mask_row(*lane, b.clipped_highs, 2200.0f, 2600.0f, -1.0f, -1.0f);
        mask_row(*lane, b.clipped_highs_reference, 2200.0f, 2600.0f, -1.0f, -1.0f);
    }
}

// Step 20: working row 0 the sum of the clipped bands, clamped at full scale
// (times the composite share): per channel with the lanes' peak factors
// when the lanes clipped the low frequencies themselves, else as a
// multiplex.
void clamp_band_sum_pair(ClipCoordinator& c) {
    const int n = c.frame_size;
    for (ProcessingLane* lane : c.lane_pointers) {
        BandRows& b = lane->bands;
        for (int i = 0; i < n; ++i) lane->row0[i] = b.low_band[i] + b.mid_low_band[i] + b.mid_band[i];
    }
    const float x = full_scale * c.composite_scale;
    if (c.composite_low_frequencies) {
        clamp_pair(c, {{c.lane_pointers[0]->row0, c.lane_pointers[1]->row0}}, x, false);
        return;
    }
    for (ProcessingLane* lane : c.lane_pointers)
        clamp_to_envelope(lane->row0, c.analysis_window, n, x * lane->clipper.positive_peak_factor,
                          x * lane->clipper.negative_peak_factor);
}

void low_band_balance(ProcessingLane& lane, float* work_block) {
    const int k = lane.order;
    const int n = 1 << k;
    void* work = lane.fft_work;
    const LaneSettings& s = lane.settings;
    BandRows& bands = lane.bands;
    float* a = lane.row0;
    float* b = bands.low_distortion;
    // 1. A's own low band; the energies of A and B.
    mask_row(lane, a, 0.0f, 0.0f, 200.0f, 250.0f);
    const float ea = n > 0 ? sum_of_squares(a, n) : 1.0f;
    const float eb = n > 0 ? sum_of_squares(b, n) : 1.0f;
    // 2. B's low band (falling from DC to 200 Hz) into A.
    forward_fft(b, a, k, work);
    spectrum_band_mask(a, a, n, s.sample_rate, 0.0f, 0.0f, 0.0f, 200.0f);
    inverse_fft(a, k, work);
    const float el = sum_of_squares(a, n);
    // 3. The products' low band against their whole and against A's.
    const float r = std::sqrt(eb) / std::sqrt(ea);
    const float d = std::max(std::sqrt(eb) - std::sqrt(el), 1.0f);
    const float q = std::min(std::sqrt(el) / d, 1.0f);
    const float lo = 0.05f * q + 0.05f;
    const float hi = 0.1f * q + 0.1f;
    const float lo_scale = lo / std::max(lo, r);
    const float hi_scale = hi / std::max(r, hi);
    // 4. Rebalanced.
    for (int i = 0; i < n; ++i) b[i] = hi_scale * a[i] + lo_scale * (b[i] - a[i]);
    // 5 and 6. The highs levels, then the band sum into working row 0.
    if (s.highs_clip_strictness > 0)
        lane.highs_limiter.measure(bands.clipped_highs_reference, bands.clipped_highs, n, s.analysis_window,
                                   s.inverse_window, s.allowed_highs_distortion);
    lane.band_sum.clamp(bands, lane.analysis.dirt_curve, work_block, lane.row0, k, s.sample_rate, s.highs_priority,
                        s.tone_peak_steepness, work);
}

void low_band_balance_job(ClipCoordinator& c, JobHalf half) {
    const int l = half == JobHalf::first ? 0 : 1;
    if (!c.lane_pointers[l]) return;
    low_band_balance(*c.lane_pointers[l], static_cast<float*>(c.job_block[l]));
}

void composite_bass_pass(ClipCoordinator& c, uint8_t lane_flag) {
    // 1. Both block spectra, into the job blocks.
    for (int l = 0; l < 2; ++l)
        forward_fft(c.lane_pointers[l]->row0, static_cast<float*>(c.job_block[l]), c.order, c.fft_work);
    if (c.composite_low_frequencies) clip_low_band_pair(c);
    cut_high_bands(c, lane_flag);
    regroup_low_band_pair(c);
    measure_clipped_highs_pair(c, lane_flag);
    split_clipped_highs_pair(c);
    clamp_band_sum_pair(c);
    // 21 and 22, by channel.
    c.run_job(ClipJob::low_band_balance);
}
