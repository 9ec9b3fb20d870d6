#include "clipper/lane_main_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipper/clip_scale.h"
#include "clipper/processing_lane.h"

namespace {

using clip_scale::full_scale;

// The highs gap: the edge below which the trial keeps everything, and the
// taper of the ten bins from it (both parts of each bin).
constexpr float gap_edge_hz = 3800.0f;
constexpr float gap_taper[20] = {0.95f, 0.95f, 0.85f, 0.85f, 0.75f, 0.75f, 0.65f, 0.65f, 0.55f, 0.55f,
                                 0.45f, 0.45f, 0.35f, 0.35f, 0.25f, 0.25f, 0.15f, 0.15f, 0.05f, 0.05f};

// Low-passes a half spectrum of n samples at bin c: the taper over bins
// c .. c + 9, zero above (the Nyquist bin keeps its value).
void gap_lowpass_spectrum(float* x, int n, int c) {
    for (int i = 0; i < 20 && 2 * c + i < n; ++i) x[2 * c + i] *= gap_taper[i];
    for (int i = 2 * c + 20; i < n; ++i) x[i] = 0.0f;
}

// Step 3 of an iteration: the time-domain clip of row r, which leaves the
// row's spectrum (at the raised rate when oversampled) in place.
struct TimeClip {
    ProcessingLane& lane;
    int k;
    int n;
    void* work;
    int hard_calls = 0;     // clip calls at the channel rate so far
    int hard_calls_4x = 0;  // ... at four times the rate

    void run(float* r, const MainPassPlan& plan, int i, bool soft_condition, float reflection, float softness) {
        const LaneSettings& s = lane.settings;
        const float* a = s.analysis_window;
        const float p = lane.clipper.positive_peak_factor;
        const float q = lane.clipper.negative_peak_factor;
        const bool strict = lane.clipper.strict_clip != 0;
        if (!plan.oversampling) {
            if (strict || soft_condition) {
                ++hard_calls;
                lane.clipper.clip(r, a, n, full_scale, reflection * full_scale,
                                  hard_calls == 1 ? ClipForm::hard : ClipForm::soft, false, softness);
            } else {
                clamp_to_envelope(r, a, n, full_scale * p, full_scale * q);
            }
            forward_fft(r, k, work);
            return;
        }
        forward_fft(r, k, work);
        if (i > 0 && i < plan.split) {
            // Twice the rate: half the amplitude, one window value per pair.
            constexpr float level = full_scale / 2.0f;
            raise_rate(r, k, 1, work);
            if (soft_condition)
                reflect_to_envelope(r, s.analysis_window_x2, 2 * n, level, reflection * level);
            else
                clamp_to_envelope(r, s.analysis_window_x2, 2 * n, level * p, level * q);
            forward_fft(r, k + 1, work);
            return;
        }
        // Four times the rate: a quarter of the amplitude.
        constexpr float level = full_scale / 4.0f;
        raise_rate(r, k, 2, work);
        if (strict || soft_condition) {
            ++hard_calls_4x;
            lane.clipper.clip_4x(BlockPart::whole, r, a, n, level, reflection * level,
                                 hard_calls_4x == 1 ? ClipForm::hard : ClipForm::soft, false, softness);
        } else {
            clamp_to_envelope_4x(r, a, n, level * p, level * q);
        }
        forward_fft(r, k + 2, work);
    }
};

// Step 5 of an iteration: the 256-point frames (from order 10) and the
// 1024-point frames (from order 12) of row r held to their limits, each
// into the other row. Returns the row that holds the result.
int frame_passes(ProcessingLane& lane, float* frame_row, const MainPassPlan& plan, int i, int r) {
    const LaneSettings& s = lane.settings;
    const int k = lane.order;
    const AllowedDistortion& analysis = lane.analysis;
    // Past the 12th iteration the frames let 1 % more through each.
    const float late = 1.0f + std::max(0.0f, static_cast<float>(i - 12) * 0.01f);
    FrameGrid grid = analysis.short_grid();
    grid.ramp = plan.short_ramp;
    const float short_drive = (1.0f + plan.weight) * (1.0f + s.time_spread_short) * late;
    AllowedDistortion::clip_frames(frame_row, grid, lane.working_row(r), lane.working_row(1 - r), short_drive, k,
                                   lane.fft_work);
    r = 1 - r;
    if (k > 11) {
        grid = analysis.long_grid();
        grid.ramp = plan.long_ramp;
        const float long_drive = (1.0f + 0.5f * plan.weight) * (1.0f + s.time_spread_medium) * late;
        AllowedDistortion::clip_frames(frame_row, grid, lane.working_row(r), lane.working_row(1 - r), long_drive, k,
                                       lane.fft_work);
        r = 1 - r;
    }
    return r;
}

}  // namespace

void widen_limits(float* limits, int iteration, int k) {
    const int half = (1 << k) / 2;
    const float base = static_cast<float>(iteration - 3) * 0.1f;
    float t = base * base * 0.25f;
    // Smaller blocks widen less: squared once more for each order below 12.
    for (int order : {12, 11, 10, 9})
        if (k < order) t *= t;
    const float u = 2.0f * t / static_cast<float>(half);
    float m = 0.0f;
    float d = 0.0f;
    for (int j = 0; j <= half; ++j) {
        m = std::max(m, limits[2 * j]);
        limits[2 * j] = m;
        limits[2 * j + 1] = m;
        m *= std::min(t, d);
        d += u;
    }
    for (int j = half; j >= 0; --j) {
        m = std::max(m, limits[2 * j]);
        limits[2 * j] = m;
        limits[2 * j + 1] = m;
        m *= std::min(t, d);
        d -= u;
    }
}

void clip_highs_step(ProcessingLane& lane, float* frame_row, float* row) {
    const int k = lane.order;
    const int n = 1 << k;
    float* high = lane.bands.high_band;
    forward_fft(row, frame_row, k, lane.fft_work);
    band_pass_to_time(frame_row, high, k, lane.settings.sample_rate, 3000.0f, 4000.0f, -1.0f, -1.0f, lane.fft_work);
    for (int i = 0; i < n; ++i) row[i] -= high[i];
    lane.highs_limiter.apply(high, n, lane.settings.analysis_window);
    for (int i = 0; i < n; ++i) row[i] += high[i];
}

int clip_pass_a(ProcessingLane& lane, float* frame_row, const MainPassPlan& plan) {
    const LaneSettings& s = lane.settings;
    const int k = lane.order;
    const int n = 1 << k;
    void* work = lane.fft_work;
    AllowedDistortion& analysis = lane.analysis;
    const float* second = s.bass_protection ? lane.band_sum.band_sum_limits : nullptr;
    const DcBin dc = s.remove_dc ? DcBin::limit : DcBin::keep;
    TimeClip time_clip{lane, k, n, work};
    int r = 0;
    for (int i = 0; i < plan.count; ++i) {
        // The softness grows towards the last iterations; the soft clip is
        // used from iteration 4 on or in the last six.
        const float s_i = s.softness / std::pow(1.5f, static_cast<float>(plan.count - i));
        const float p_i = static_cast<float>(std::max(i - 1, 0)) / static_cast<float>(std::max(plan.count - 2, 1));
        const bool soft_condition = (i >= 4 || plan.count - i <= 6) && s_i >= 0.0025f;

        if (i >= 11 && i <= 13) widen_limits(analysis.bin_limits, i, k);
        if (i > 0 && i < s.highs_clip_strictness && s.bass_protection)
            clip_highs_step(lane, frame_row, lane.working_row(r));

        float* row = lane.working_row(r);
        time_clip.run(row, plan, i, soft_condition, 1.0f - s_i, p_i);
        // Past the 14th iteration the bins let 0.5 % more through each.
        const float scale = 1.0f + std::max(0.0f, static_cast<float>(i - 14) * 0.005f);
        lane.smoothing.clip(row, analysis.bin_limits, second, n, scale, dc, n, s.sample_rate);
        inverse_fft(row, k, work);

        if (k > 9 && i < plan.frame_limit) r = frame_passes(lane, frame_row, plan, i, r);
    }
    return r;
}

float protect_highs_gap(ProcessingLane& lane, float* frame_row, uint8_t lane_flag) {
    const LaneSettings& s = lane.settings;
    const int k = lane.order;
    const int n = 1 << k;
    const int half = n / 2;
    void* work = lane.fft_work;
    const float rate = s.sample_rate;
    const int c = std::min(frequency_bin(n, rate, gap_edge_hz), half - 10);
    const int b = std::min(frequency_bin(n, rate, 3500.0f), c);
    const int k200 = frequency_bin(n, rate, 200.0f);
    const int k350 = frequency_bin(n, rate, 350.0f);
    const AllowedDistortion& analysis = lane.analysis;
    float w = 0.0f;
    float w_keep = 1.0f;
    float rho = 0.0f;
    float* row0 = lane.row0;
    for (int repetition = 1; repetition <= s.highs_gap_mode; ++repetition) {
        // 1 and 2. The input saved, and low-passed at the gap's edge.
        std::memcpy(lane.gap_input, row0, sizeof(float) * n);
        forward_fft(row0, k, work);
        gap_lowpass_spectrum(row0, n, c);
        inverse_fft(row0, k, work);
        // 3. The trial: what clipping does without highs to clip.
        MainPassPlan plan{0, analysis.short_window_param, analysis.long_window_param, 3, 0, 3 - repetition, w};
        const int trial_row = clip_pass_a(lane, frame_row, plan);
        std::memcpy(lane.gap_trial, lane.working_row(trial_row), sizeof(float) * n);
        // 4. The real pass, on the whole input.
        std::memcpy(row0, lane.gap_input, sizeof(float) * n);
        plan.oversampling = lane_flag;
        plan.split = 2;
        float* real = lane.working_row(clip_pass_a(lane, frame_row, plan));
        // 5. The weights, once: how much of what lies below the edge the
        // real pass keeps against the trial, and how strong the bass is.
        if (repetition == 1) {
            float* y = lane.gap_spectrum;
            forward_fft(real, y, k, work);
            float bass = 0.0f;
            for (int j = 0; j < k200; ++j) bass += bin_magnitude(y, j);
            float mids = 1.0f;
            for (int j = k350; j < c; ++j) mids += bin_magnitude(y, j);
            const float r = std::min(1.0f, std::pow(2.5f * bass / mids, 3.0f));
            rho = std::max(0.0f, 2.0f * r - 1.0f);
            gap_lowpass_spectrum(y, n, c);
            inverse_fft(y, k, work);
            float kept = 1.0f;
            float trial = 1.0f;
            for (int i = 0; i < n; ++i) {
                kept += y[i] * y[i];
                trial += lane.gap_trial[i] * lane.gap_trial[i];
            }
            const float q = std::sqrt(kept) / std::sqrt(trial);
            w = std::min(std::max((1.0f - std::pow(q, 1.25f)) * 15.0f - 0.25f, 0.0f), 1.0f);
            w_keep = 1.0f - w;
        }
        // 6. The blend: below 3.5 kHz the trial, the deep bass partly the
        // real pass's, a crossfade up to the edge, the real pass above.
        float* z = lane.gap_trial;
        forward_fft(real, k, work);
        forward_fft(z, k, work);
        const int kk = std::max(k200, 1);
        const float g = rho * w_keep;
        for (int j = 0; j < std::min(kk, b); ++j) {
            const float gj = g * (1.0f - static_cast<float>(j) / static_cast<float>(kk));
            for (int part = 0; part < 2; ++part)
                real[2 * j + part] = gj * real[2 * j + part] + (1.0f - gj) * z[2 * j + part];
        }
        for (int j = kk; j < b; ++j) {
            real[2 * j] = z[2 * j];
            real[2 * j + 1] = z[2 * j + 1];
        }
        for (int j = b; j < c; ++j) {
            const float h = (static_cast<float>(j - b) + 0.5f) / static_cast<float>(c - b + 1);
            for (int part = 0; part < 2; ++part)
                real[2 * j + part] = h * real[2 * j + part] + (1.0f - h) * z[2 * j + part];
        }
        inverse_fft(real, k, work);
        // 7. Row 0 towards the blend by the weight.
        for (int i = 0; i < n; ++i) row0[i] = w_keep * lane.gap_input[i] + w * real[i];
    }
    return w;
}
