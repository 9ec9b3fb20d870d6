#include "clipper/allowed_distortion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipper/lane_settings.h"
#include "stage/float4.h"
#include "stage/memory.h"
#include "stage/window_masks.h"

namespace {

// Room of the harmonic mask: the widest spread (bins below 600 Hz of a
// 4096-point block) reaches 9 x 56 + 9.
constexpr int harmonic_mask_floats = AllowedDistortion::max_bins + 16;

// The odd harmonics a low tone masks around its 3rd, 5th, 7th and 9th
// multiple: the tone's share of each, and the spread around the multiple.
struct HarmonicPattern {
    int multiple;
    float share;  // the tone's magnitude is divided by this
    int half_width;
    float weights[19];
};
constexpr HarmonicPattern harmonic_patterns[] = {
    {3, 3.0f, 3, {0.25f, 0.5f, 1, 1, 1, 0.5f, 0.25f}},
    {5, 6.0f, 5, {0.1f, 0.3f, 0.7f, 0.9f, 1, 1, 1, 0.9f, 0.7f, 0.3f, 0.1f}},
    {7, 9.0f, 7, {0.1f, 0.2f, 0.4f, 0.6f, 0.9f, 1, 1, 1, 1, 1, 0.9f, 0.6f, 0.4f, 0.2f, 0.1f}},
    {9, 12.0f, 9, {0.1f, 0.2f, 0.35f, 0.55f, 0.75f, 0.9f, 1, 1, 1, 1, 1, 1, 1, 0.9f, 0.75f, 0.55f, 0.35f, 0.2f, 0.1f}},
};

// The oversampling split of the lower strictness values 0 .. 5: iterations
// from this index on clip at four times the rate, those before at twice.
constexpr int split_for_strictness[6] = {2, 3, 4, 4, 5, 5};

// The dirt allowance's weight of bass, mids and highs at f (Hz): bass below
// 150 Hz fading out by 350 Hz, highs from 3 kHz rising to full at 5 kHz, the
// mids between. Each edge test is a strict "below".
float dirt_value(float f, float bass, float mids, float highs) {
    const float wb = f < 150.0f ? 1.0f : (f < 350.0f ? (350.0f - f) * 0.005f : 0.0f);
    float wm;
    if (f < 150.0f)
        wm = 0.0f;
    else if (f < 350.0f)
        wm = 1.0f - wb;
    else if (f < 3000.0f)
        wm = 1.0f;
    else if (f < 5000.0f)
        wm = (5000.0f - f) * 0.0005f;
    else
        wm = 0.0f;
    const float wh = f < 3000.0f ? 0.0f : (f < 5000.0f ? 1.0f - wm : 1.0f);
    return 1.0f + bass * wb + mids * wm + highs * wh;
}

void build_root_window(float* w, int n, int ramp) {
    build_window_shape(w, n, ramp, 0);
    for (int i = 0; i < n; ++i) w[i] = w[i] > 0.0f ? std::sqrt(w[i]) : 0.0f;
}

void put_limit(float* limits, int j, float v) {
    limits[2 * j] = v;
    limits[2 * j + 1] = v;
}

// The frame offsets of a grid over a block of n samples: 0, hop, 2 hop, ...
// while a whole frame fits.
int frame_count(int n, int length, int ramp) {
    const int hop = length - ramp;
    if (n < length || hop <= 0) return 0;
    return (n - length) / hop + 1;
}

// One frame of `source` at offset o into `frame`: its first `ramp` samples
// windowed unless it is the first frame, its last unless it is the last.
void load_grid_frame(float* frame, const float* source, int o, int n, int length, int ramp, const float* w) {
    const float* s = source + o;
    const bool head = o > 0;
    const bool tail = o < n - length;
    if (ramp < 0 || 2 * ramp > length) {
        // Ramps that overlap: the overlap is windowed twice, head first.
        for (int i = 0; i < length; ++i) frame[i] = s[i];
        if (head)
            for (int i = 0; i < ramp; ++i) frame[i] *= w[i];
        if (tail)
            for (int i = length - ramp; i < length; ++i) frame[i] *= w[i];
        return;
    }
    // One pass: each ramp copied with its window (the same product as
    // windowing the copy in place), the middle copied.
    for (int i = 0; i < ramp; ++i) frame[i] = head ? s[i] * w[i] : s[i];
    for (int i = ramp; i < length - ramp; ++i) frame[i] = s[i];
    for (int i = length - ramp; i < length; ++i) frame[i] = tail ? s[i] * w[i] : s[i];
}

}  // namespace

int AllowedDistortion::share_step(float q) {
    // Below 1 (a negative limit from a negative dirt setting) and no number
    // count at the bottom; never an index outside the histogram.
    if (!(q >= 1.0f)) return 0;
    return std::min(static_cast<int>(std::min(q, 33.0f)), 32);
}

namespace {

using f4::Float4;
using f4::Mask4;

// The limits of bins j .. j + 3 (the even floats from limits + 2 j).
inline Float4 four_limits(const float* limits, int j) {
    return __builtin_shufflevector(f4::load(limits + 2 * j), f4::load(limits + 2 * j + 4), 0, 2, 4, 6);
}

}  // namespace

float AllowedDistortion::peak_limit(const float* limits, int first, int last) {
    // Four running maxima side by side: a maximum is the same value in any
    // order (every limit is compared strictly, so +0 stays +0 and a limit
    // that is no number is passed over).
    int j = first;
    Float4 peak4 = f4::splat(0.0f);
    for (; j + 3 <= last; j += 4) peak4 = f4::max(peak4, four_limits(limits, j));
    float peak = 0.0f;
    for (int lane = 0; lane < 4; ++lane) peak = std::max(peak, peak4[lane]);
    for (; j <= last; ++j) peak = std::max(peak, limits[2 * j]);
    return peak;
}

void AllowedDistortion::count_limit_shares(const float* limits, int first, int last, float d, int* histogram) {
    std::fill(histogram, histogram + 33, 0);
    // The shares four at a time (the divisions side by side), each as
    // share_step takes it; the counting one by one.
    int j = first;
    const Float4 top = f4::splat(33.0f);
    for (; j + 3 <= last; j += 4) {
        const Float4 q = f4::min(four_limits(limits, j) * f4::splat(32.0f) / f4::splat(d) + f4::splat(0.5f), top);
        Mask4 step = __builtin_convertvector(q, Mask4);
        step = step < 32 ? step : 32;
        step = q >= f4::splat(1.0f) ? step : 0;
        for (int lane = 0; lane < 4; ++lane) ++histogram[step[lane]];
    }
    for (; j <= last; ++j) ++histogram[share_step(limits[2 * j] * 32.0f / d + 0.5f)];
}

AllowedDistortion::AllowedDistortion(const LaneSettings& settings) : settings_(settings) {
    bin_limits = aligned_array<float>(2 * max_bins + 8);
    dirt_curve = aligned_array<float>(max_bins);
    short_frame_limits = aligned_array<float>(short_slots * slot_floats);
    long_frame_limits = aligned_array<float>(long_slots * slot_floats);
    short_window = aligned_array<float>(256);
    long_window = aligned_array<float>(1024);
    input_copy_ = aligned_array<float>(clip_max_frames);
    clean_copy_ = aligned_array<float>(clip_max_frames);
    dirt_curve_short_ = aligned_array<float>(129);
    dirt_curve_long_ = aligned_array<float>(513);
    scratch_.harmonic_mask = aligned_array<float>(harmonic_mask_floats);
    magnitudes_ = aligned_array<float>(max_bins);
}

AllowedDistortion::~AllowedDistortion() {
    for (float** p : {&bin_limits, &dirt_curve, &short_frame_limits, &long_frame_limits, &short_window, &long_window,
                      &input_copy_, &clean_copy_, &dirt_curve_short_, &dirt_curve_long_, &scratch_.harmonic_mask,
                      &magnitudes_})
        release_array(*p);
}

void AllowedDistortion::choose_pass_parameters() {
    const int s = std::clamp(settings_.strictness, 0, max_strictness);
    iteration_count = s + 2;
    if (s >= 6) {
        oversampling_split = 0;
        strict_clip = 1;
    } else {
        strict_clip = 0;
        const int m = split_for_strictness[s];
        oversampling_split = settings_.oversampling_shortcuts ? std::max(m, s - 2) : m;
    }
}

void AllowedDistortion::build_windows(int k) {
    const int n = 1 << k;
    short_window_param = 128;
    if (settings_.shortcuts) {
        if (k == 11) short_window_param = 32;
        if (k == 10 || k == 12) short_window_param = 64;
    }
    long_window_param = 512;
    bool rebuilt = false;
    if (short_window_key_[0] != n || short_window_key_[1] != 256 || short_window_key_[2] != short_window_param) {
        build_root_window(short_window, 256, short_window_param);
        short_window_key_[0] = n;
        short_window_key_[1] = 256;
        short_window_key_[2] = short_window_param;
        rebuilt = true;
    }
    if (long_window_key_[0] != 1024 || long_window_key_[1] != long_window_param) {
        build_root_window(long_window, 1024, long_window_param);
        long_window_key_[0] = 1024;
        long_window_key_[1] = long_window_param;
        rebuilt = true;
    }
    if (rebuilt) dirt_frames_ = -1;
}

void AllowedDistortion::build_dirt_curves(int k) {
    const int n = 1 << k;
    const LaneSettings& s = settings_;
    const float rate = s.sample_rate;
    if (dirt_frames_ == n && dirt_key_[0] == s.dirty_mids && dirt_key_[1] == s.dirty_bass &&
        dirt_key_[2] == s.dirty_highs && dirt_key_[3] == rate)
        return;
    dirt_frames_ = n;
    dirt_key_[0] = s.dirty_mids;
    dirt_key_[1] = s.dirty_bass;
    dirt_key_[2] = s.dirty_highs;
    dirt_key_[3] = rate;
    auto curve = [&](float f) { return dirt_value(f, s.dirty_bass, s.dirty_mids, s.dirty_highs); };
    for (int j = 0; j <= n / 2; ++j) dirt_curve[j] = curve(static_cast<float>(j) * rate / static_cast<float>(n));
    for (int j = 0; j <= 128; ++j) dirt_curve_short_[j] = curve(static_cast<float>(j) * rate / 256.0f);
    for (int j = 0; j <= 512; ++j) dirt_curve_long_[j] = curve(static_cast<float>(j) * rate / 1024.0f);
}

float AllowedDistortion::tonality(const float* m, int k) const {
    if (!settings_.protect_tones) return 1.0f;
    const int n = 1 << k;
    const float rate = settings_.sample_rate;
    const int j0 = static_cast<int>(1500.0f * static_cast<float>(n) / std::max(rate, 3000.0f));
    if (j0 >= n / 2) return 1.0f;
    const int count = n / 2 - j0;
    float peak = 0.0f;
    for (int j = j0; j < n / 2; ++j) peak = std::max(peak, m[j]);
    // Bins more than 24 dB under the peak make the floor.
    const float threshold = peak * 0.0625f;
    int c = 0;
    float q = 0.0f;
    for (int j = j0; j < n / 2; ++j)
        if (m[j] < threshold) {
            ++c;
            q += m[j];
        }
    if (c == 0 || !(peak > 0.0f)) return 1.0f;
    const float a = std::clamp(16.0f * static_cast<float>(count - c) / static_cast<float>(count) - 1.0f, 0.0f, 1.0f);
    const float b = std::clamp(64.0f * (q / static_cast<float>(c)) / peak - 1.0f, 0.0f, 1.0f);
    return std::max(a, b);
}

void AllowedDistortion::spread_harmonics(float* mask, int h, float m, int last) {
    for (const HarmonicPattern& p : harmonic_patterns) {
        const float v = m / p.share;
        const int centre = p.multiple * h;
        for (int d = -p.half_width; d <= p.half_width; ++d) {
            const int at = centre + d;
            // Entries beyond `last` are never read.
            if (at > last) break;
            mask[at] = std::max(mask[at], v * p.weights[d + p.half_width]);
        }
    }
}

void AllowedDistortion::compute_bin_limits(const float* m, int k, float t) {
    const int n = 1 << k;
    const int half = n / 2;
    const float rate = settings_.sample_rate;
    const float delta = rate / (1000.0f * static_cast<float>(n));  // bin width in kHz
    // The dirt allowance in full below about 1 kHz, scaled by the tonality
    // from about 2 kHz.
    auto weight = [&](int j) {
        const float c = std::clamp(2.0f - static_cast<float>(j + 1) * delta, 0.0f, 1.0f);
        return c + (1.0f - c) * t;
    };
    const float a = settings_.tone_hold;
    if (!(a > 0.0f)) {
        for (int j = 0; j <= half; ++j)
            put_limit(bin_limits, j, (1.0f + (dirt_curve[j] - 1.0f) * weight(j)) * m[j] + 1e-8f);
        return;
    }
    // Tone peak-hold: a running peak, decaying per bin, that raises the
    // limits in full up to the edge frequency and fades out by twice it,
    // bounded by the odd harmonics that the bins below 600 Hz mask.
    float* mask = scratch_.harmonic_mask;
    std::fill(mask, mask + half + 1, 0.0f);
    const int kmax = std::min(frequency_bin(n, rate, 600.0f), n / 4 - 10);
    const float kf = settings_.tone_hold_edge * static_cast<float>(n) / rate;
    const float b = n > 2048 ? 0.005f : 0.0001f;
    float r_prev = 0.0f;
    float m_prev = 0.0f;
    for (int j = 0; j <= half; ++j) {
        if (j < kmax) spread_harmonics(mask, std::max(j, 1), m[j], half);
        // Two bins' magnitude, scaled to the 8192-point grid the strength is set for.
        const float s = (m_prev + m[j]) * a * static_cast<float>(n) / 8192.0f;
        const float p = std::max(std::pow(b, 0.5f / static_cast<float>(std::max(j, 1))), 0.70710677f);
        // An edge of 0 Hz raises nothing (and must not divide 0 by 0).
        const float q = kf > 0.0f ? std::clamp(2.0f - static_cast<float>(j) / kf, 0.0f, 1.0f) : 0.0f;
        const float d = p * std::sqrt(q) * r_prev;
        const float raised = std::max(m[j], std::min(1.5f * mask[j], d));
        r_prev = std::max(s, d);
        m_prev = m[j];
        put_limit(bin_limits, j, (1.0f + (dirt_curve[j] - 1.0f) * weight(j)) * raised + 1e-8f);
    }
}

void AllowedDistortion::fill_limit_floor(int a0, int b, float x, int reach, float* limits, Scratch& scratch) const {
    const LaneSettings& st = settings_;
    // 1. Strength and cap by the grid: the N-point limits of a 4096 block
    // take the long setting, the frames the short one.
    float u = 0.0f;
    float o = 1.0f;
    if (b >= 2048) {
        u = st.block_fill;
        o = std::sqrt(0.5f * st.block_fill);
    } else if (b == 512) {
        u = 8.0f * st.frame_fill;
        o = std::sqrt(0.5f * st.frame_fill);
    } else if (b == 128) {
        u = 12.0f * st.frame_fill;
        o = std::sqrt(st.frame_fill);
    }
    // 2. Only highs loud enough (mean limit above 4 kHz over 5000) are filled.
    const int j4 = static_cast<int>(8000.0f * static_cast<float>(b) / std::max(st.sample_rate, 8000.0f));
    if (j4 < b) {
        float sum = 0.0f;
        for (int j = j4; j < b; ++j) sum += limits[2 * j];
        const float mean = sum / static_cast<float>(b - j4);
        u *= std::clamp(mean * 0.0002f - 1.0f, 0.0f, 1.0f);
    }
    if (!(u >= 0.01f)) return;

    // 3. The floor of each band: a low quantile of its limits, lowered
    // where the band's peak stands far above it.
    int starts[max_bands];
    int widths[max_bands];
    int bands = 0;
    for (int v = a0, i = 0; v <= b && i < max_bands; ++i) {
        const int first = 3 * v / 4;
        const int last = std::min(4 * v / 3, b);
        const float d = peak_limit(limits, first, last);
        float h = 0.0f;
        if (d > 0.0f) {
            count_limit_shares(limits, first, last, d, scratch.floor_histogram);
            const int target = (last - first) / 5;
            for (int kb = 0, count = 0; kb <= 32; ++kb) {
                count += scratch.floor_histogram[kb];
                if (count >= target) {
                    h = static_cast<float>(kb) * d / 32.0f;
                    break;
                }
            }
        }
        h -= std::max(d - 8.0f * h, 0.0f) * 0.2f * st.fill_peak_cut;
        scratch.band_floors[i] = std::max(h, 0.0f);
        starts[i] = v;
        widths[i] = a0 / 4 + i + 1;
        v += widths[i];
        bands = i + 1;
    }
    if (bands == 0) return;
    float* floor = scratch.band_floors;
    const int last_band = bands - 1;

    // 4. A median cap from the top down, so no band floor stands far above
    // the bands around it.
    float g = 0.0f;
    int loud = 0;
    for (int i = 0; i < bands; ++i) {
        g = std::max(g, floor[i]);
        if (floor[i] > 1.0f) ++loud;
    }
    if (g > 0.0f) {
        std::fill(scratch.floor_histogram, scratch.floor_histogram + 33, 0);
        for (int i = 0; i < bands; ++i)
            if (floor[i] > 1.0f) ++scratch.floor_histogram[share_step(floor[i] * 32.0f / g + 0.5f)];
        float f = 0.0f;
        for (int kb = 0, count = 0; kb <= 32; ++kb) {
            count += scratch.floor_histogram[kb];
            if (count >= loud / 2) {
                f = static_cast<float>(kb) * g / 32.0f;
                break;
            }
        }
        float cap = 0.0f;
        int count = 0;
        for (int i = last_band; i >= 0; --i) {
            if (floor[i] > 1.0f) {
                ++count;
                if (count == 2) cap = std::max(floor[i], f);
            }
            if (i < 4 && i < last_band) floor[i] = std::min(floor[i], 1.25f * floor[i + 1]);
            if (count >= 2) {
                floor[i] = std::min(floor[i], cap);
                cap = std::max(f, floor[i]);
            }
        }
        const float low_band_scale[3] = {0.25f, 0.5f, 0.75f};
        for (int i = 0; i < 3 && i < bands; ++i) floor[i] *= low_band_scale[i];
        for (int i = 1; i < last_band; ++i) floor[i] = std::min(floor[i], std::max(floor[i - 1], floor[i + 1]));
    }

    // 5. Fill each bin towards its band's floor (interpolated to the next
    // band's), from its neighbours' limits, by at most (1 + o w) times.
    const int start = std::max(a0, reach);
    float w = x;
    int l = 0;
    for (int j = start; j <= b - reach; ++j, w = std::min(w + x, 1.0f)) {
        while (l < last_band && j >= starts[l] + widths[l]) ++l;
        const float pos = static_cast<float>(j - starts[l]) / static_cast<float>(widths[l]);
        const float fl = ((1.0f - pos) * floor[l] + pos * floor[std::min(l + 1, last_band)]) * u;
        auto y = [&](int i) { return limits[2 * i + 1]; };
        float fill;
        if (reach == 8)
            fill = std::max({0.70710677f * std::min(std::max(y(j - 2), y(j + 2)), fl),
                             0.38268343f * std::min(std::max(y(j - 3), y(j + 3)), fl),
                             0.9238795f * std::min(std::max(y(j - 1), y(j + 1)), fl), std::min(y(j), fl)});
        else
            fill = std::max(0.70710677f * std::min(std::max(y(j - 1), y(j + 1)), fl), std::min(y(j), fl));
        const float z = limits[2 * j];
        limits[2 * j] = std::min(std::max(w * fill, z), (1.0f + o * w) * z);
    }
    // 6. Both slots agree again.
    for (int j = start; j <= b - reach; ++j) limits[2 * j + 1] = limits[2 * j];
}

void AllowedDistortion::analyse_frame_spectra(float* frame, const FrameGrid& grid, float* slots, const float* curve,
                                              int k, void* work, int first, int last, Scratch& scratch) const {
    const int n = 1 << k;
    const int length = grid.length();
    const int half = length / 2;
    const int hop = length - grid.ramp;
    const float rate = settings_.sample_rate;
    const float a = settings_.tone_hold;
    const bool hold_on = a > 0.0f;
    for (int f = first; f < last; ++f) {
        const int o = f * hop;
        float* slot = slots + f * slot_floats;
        load_grid_frame(frame, clean_copy_, o, n, length, grid.ramp, grid.window);
        forward_fft(frame, grid.order, work);
        // 4. Each bin's limit, passed on to its neighbours at (index / length)
        // of its value, rising then falling.
        float g_prev = 0.0f;
        for (int j = 0; j <= half; ++j) {
            float g = curve[j] * bin_magnitude(frame, j) + 1e-8f;
            if (j > 0) g = std::max(g, static_cast<float>(j - 1) / static_cast<float>(length) * g_prev);
            put_limit(slot, j, g);
            g_prev = g;
        }
        for (int j = half - 1; j >= 0; --j)
            put_limit(slot, j, std::max(slot[2 * j], static_cast<float>(j + 1) / static_cast<float>(length) *
                                                         slot[2 * (j + 1)]));
        // 5. The tone peak-hold on the frame grid.
        if (hold_on) {
            float* mask = scratch.harmonic_mask;
            std::fill(mask, mask + half + 1, 0.0f);
            const int e = length < n ? 1 : 0;
            const float edge = settings_.tone_hold_edge;
            const float reach_edge = edge + std::min(40.0f * std::max(1.0f - edge / 400.0f, 0.0f), edge);
            const int kf = frequency_bin(length, rate, edge) + e;
            const int ke = std::min(frequency_bin(length, rate, reach_edge) + e, half);
            float r_prev = 0.0f;
            float g_prev_hold = 0.0f;
            float g_edge = 0.0f;
            for (int j = 0; j <= ke; ++j) {
                const float g = slot[2 * j];
                g_edge = g;
                spread_harmonics(mask, std::max(j, 1), g, ke);
                const float s = a * (g_prev_hold + g);
                const float p = std::pow(0.00005f, 0.5f / static_cast<float>(std::max(4 * j, 1)));
                const float q = kf > 0 ? std::clamp(2.0f - static_cast<float>(j) / static_cast<float>(kf), 0.0f, 1.0f)
                                       : 0.0f;
                const float d = p * q * r_prev;
                r_prev = std::max(s, d);
                g_prev_hold = g;
                put_limit(slot, j, std::max(0.5f * std::min(1.5f * mask[j], d), g) + 1e-8f);
            }
            if (ke >= 0) {
                // The raise dies out over up to seven bins after the edge.
                float v = g_edge * 0.5f;
                for (int j = ke + 1; j <= std::min(ke + 7, half); ++j, v *= 0.5f)
                    put_limit(slot, j, std::max(slot[2 * j], v) + 1e-8f);
            }
        }
        // 6. The floor fill of the frame grid.
        if (length == 256)
            fill_limit_floor(length / 32, half, 0.1f, 2, slot, scratch);
        else
            fill_limit_floor(length / 64, half, 0.05f, 8, slot, scratch);
    }
}

void AllowedDistortion::analyse(float* scratch, const float* input, const float* clean, float* working, int k,
                                void* work) {
    begin(input, clean, working, k);
    analyse_block(scratch, working, k, work);
    analyse_frames(scratch, k, work);
}

void AllowedDistortion::begin(const float* input, const float* clean, float* working, int k) {
    const int n = 1 << k;
    // 1. Copies.
    std::memcpy(input_copy_, input, sizeof(float) * n);
    std::memcpy(working, input, sizeof(float) * n);
    std::memcpy(clean_copy_, clean, sizeof(float) * n);
    // 2 to 4. Pass parameters, windows, dirt curves.
    choose_pass_parameters();
    build_windows(k);
    build_dirt_curves(k);
}

void AllowedDistortion::analyse_block(float* scratch, float* working, int k, void* work) {
    const int n = 1 << k;
    // 5. The clean block's energy.
    float energy = 0.1f;
    for (int i = 0; i < n; ++i) energy += clean_copy_[i] * clean_copy_[i];
    clean_energy = energy;
    // 6 to 9. The block spectrum, its tonality and the bin limits.
    forward_fft(working, scratch, k, work);
    for (int j = 0; j <= n / 2; ++j) magnitudes_[j] = bin_magnitude(scratch, j);
    compute_bin_limits(magnitudes_, k, tonality(magnitudes_, k));
    // 10. The noise-floor fill of the block grid.
    fill_limit_floor(n / 32, n / 2, 0.05f, 8, bin_limits);
}

void AllowedDistortion::analyse_frames(float* frame, int k, void* work) {
    // 11. The frame grids of the larger blocks.
    if (k > 9)
        analyse_frame_spectra(frame, short_grid(), short_frame_limits, dirt_curve_short_, k, work, 0,
                              frames_of(short_grid(), k), scratch_);
    if (k > 11)
        analyse_frame_spectra(frame, long_grid(), long_frame_limits, dirt_curve_long_, k, work, 0,
                              frames_of(long_grid(), k), scratch_);
}

int AllowedDistortion::frames_of(const FrameGrid& grid, int k) {
    return frame_count(1 << k, grid.length(), grid.ramp);
}

void AllowedDistortion::clip_frames(float* frame, const FrameGrid& grid, const float* src, float* dst, float scale,
                                    int k, void* work) {
    const int n = 1 << k;
    const int length = grid.length();
    const int ramp = grid.ramp;
    const int hop = length - ramp;
    const float* w = grid.window;
    const int frames = frames_of(grid, k);
    for (int f = 0; f < frames; ++f) {
        const int o = f * hop;
        load_grid_frame(frame, src, o, n, length, ramp, w);
        forward_fft(frame, grid.order, work);
        clip_spectrum_magnitudes(frame, grid.slots + f * slot_floats, length, scale, DcBin::limit);
        inverse_fft(frame, grid.order, work);
        float* d = dst + o;
        if (o > 0)
            for (int i = 0; i < ramp; ++i) d[i] += frame[i] * w[i];
        else
            for (int i = 0; i < ramp; ++i) d[i] = frame[i];
        for (int i = ramp; i < length - ramp; ++i) d[i] = frame[i];
        if (o < n - length)
            for (int i = length - ramp; i < length; ++i) d[i] = frame[i] * w[i];
        else
            for (int i = length - ramp; i < length; ++i) d[i] = frame[i];
    }
}
