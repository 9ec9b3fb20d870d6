// Clipping detection of one declipper lane. Clipping that passed through
// later filters no longer has flat tops; a constant phase rotation of the
// whole spectrum (the tilt) makes them flat again, so the detector finds the
// tilt first and works on the rotated frame. The clip level comes from the
// spike that clipping piles up in the level histogram; samples at or beyond
// it are marked, the gaps between marks filled, and each run checked against
// a straight line through its maxima, against higher peaks around it and
// against the veil.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "clipper/declipper_detection.h"
#include "clipper/declipper_lane.h"
#include "fft/fft.h"
#include "stage/fft_plans.h"
#include "stage/float4.h"

namespace {

constexpr float pi_f = 3.14159265358979f;
constexpr int centre_margin = 32;        // samples at each end that the levels ignore
constexpr float no_best_tilt = 131072.0f;  // above any peak-to-peak of the 16-bit scale
constexpr int max_search_steps = 28;
constexpr float quarter_turn_offset = 0.25f;  // the quadrature check's distance from the best tilt
constexpr float valley_tolerance = 0.03f;     // the best tilt may lie this far from the curve's valley
constexpr int higher_peak_reach = 10;         // samples on each side that the higher-peaks test looks at

// Short-term bin of v at scale S: trunc(v / S), every value below S (negatives
// too) in bin 0, the loud end clamped to the last bin.
int short_term_bin(float v, int scale) {
    const float q = v / static_cast<float>(scale);
    if (!(q >= 1.0f)) return 0;
    if (q >= static_cast<float>(DeclipperLane::level_bins - 1)) return DeclipperLane::level_bins - 1;
    return static_cast<int>(q);
}

// Long-term bin: v truncated, divided by 64 toward zero, offset by 640; bin
// 640 thus holds (-64, 64). Input gain and the tilt's rotation can push |v|
// past 40,960, so the bin is clamped to the histogram.
int long_term_bin(float v) {
    constexpr float edge = static_cast<float>(DeclipperLane::level_bins * DeclipperLane::long_term_unit);
    if (!(v > -edge)) return 0;
    if (!(v < edge)) return DeclipperLane::long_term_bins - 1;
    const int b = static_cast<int>(v) / DeclipperLane::long_term_unit + DeclipperLane::level_bins;
    return std::clamp(b, 0, DeclipperLane::long_term_bins - 1);
}

// The histogram scale: coarser bins for louder frames, so 640 bins reach the peak.
int histogram_scale(int peak) {
    if (peak >= 16384) return 64;
    if (peak < 8192) return 16;
    return 32;
}

// A threshold at `margin` of the level, never below "DcNotBel".
float clip_threshold(float margin, int level, float not_below) {
    return std::max(margin * static_cast<float>(level - 2), not_below - 1.0f);
}

// Marks the samples strictly between the last mark and the new one. With
// thresholds at 0 the very first sample may already take a mark, before any
// earlier one: there is no gap then, not a range running backwards.
void mark_gap(int32_t* marks, int last_mark, int new_mark, int32_t mark) {
    if (new_mark > last_mark + 1) std::fill(marks + last_mark + 1, marks + new_mark, mark);
}

long saturating_count(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 2.0e9f) return 2000000000L;
    return static_cast<long>(v);
}

}  // namespace

SpikeLevel analyse_spike(const int32_t* h, int unit, int32_t* r) {
    constexpr int bins = DeclipperLane::level_bins;
    constexpr int floor_reach = 16;
    // The floor: the running maximum for the first 16 bins, then never above
    // the largest of the last 17 bins, so a spike stands above it.
    int32_t floor = 0;
    for (int b = 0; b < bins; ++b) {
        if (b < floor_reach) {
            floor = b == 0 ? h[0] : std::max(floor, h[b]);
        } else {
            int32_t local = h[b - floor_reach];
            for (int j = b - floor_reach + 1; j <= b; ++j) local = std::max(local, h[j]);
            floor = std::min(floor, local);
        }
        r[b] = std::max(h[b] - floor, 0);
    }
    int p = 0;
    for (int b = 1; b < bins; ++b)
        if (r[b] > r[p]) p = b;
    p = std::min(p, bins - 3);
    // The spike's lower edge: the first three empty residual bins below it.
    int edge = bins - 1;
    if (r[p] + r[p + 1] + r[p + 2] != 0) {
        for (int q = p - 1; q >= 0; --q)
            if (r[q] + r[q + 1] + r[q + 2] == 0) {
                edge = q + 3;
                break;
            }
    }
    // Refinement: move towards where half of the residual above lies,
    // mirrored about that median against the last occupied bin.
    int a = edge;
    for (int round = 0; round < 4; ++round) {
        long total = 0;
        for (int b = a; b < bins; ++b) total += r[b];
        const long half = total / 2;
        int last = 0;
        for (int b = a; b < bins; ++b)
            if (r[b] > 0) last = b;
        int median = 0;
        long running = 0;
        for (int b = a; b < bins; ++b) {
            running += r[b];
            if (running < half) median = b;
        }
        a = std::max(edge, 2 * median - last);
    }
    return SpikeLevel{unit * edge, unit * std::max(a, edge)};
}

int positive_level(const int32_t* histogram, long ignore) {
    constexpr int zero = DeclipperLane::level_bins;
    long sum = 0;
    for (int b = DeclipperLane::long_term_bins - 1; b >= zero; --b) {
        sum += histogram[b];
        if (sum > ignore) return DeclipperLane::long_term_unit * (b - zero);
    }
    return 0;
}

int negative_level(const int32_t* histogram, long ignore) {
    constexpr int zero = DeclipperLane::level_bins;
    long sum = 0;
    for (int b = 0; b < zero; ++b) {
        sum += histogram[b];
        if (sum > ignore) return DeclipperLane::long_term_unit * (zero - b);
    }
    return 0;
}

VeilSpeeds veil_speeds(float normal_db_per_ms, float spike_db_per_ms, float spike_to_normal_ms, float rate) {
    const float ms_per_sample = 1000.0f / rate;
    VeilSpeeds v;
    v.normal = std::pow(std::pow(2.0f, -normal_db_per_ms / 6.0f), ms_per_sample);
    v.spike = std::pow(std::pow(2.0f, -spike_db_per_ms / 6.0f), ms_per_sample);
    v.step = (v.normal - v.spike) / rate / std::max(spike_to_normal_ms * 0.001f, 1e-10f);
    return v;
}

void build_veil(const float* y, float* veil, int n, const VeilSpeeds& speeds, bool upper) {
    auto outer = [upper](float a, float b) { return upper ? std::max(a, b) : std::min(a, b); };
    auto beyond = [upper](float v, float c) { return upper ? v > c : v < c; };
    float prev = 0.0f;
    float f = speeds.normal;
    auto follow = [&](float v, int i) {
        const float c = prev * f;
        const float u = outer(v, c);
        if (beyond(v, c)) f = speeds.spike;
        f = std::min(f + speeds.step, speeds.normal);
        veil[i] = u;
        prev = u;
    };
    for (int i = 0; i < n; ++i) follow(y[i], i);
    f = speeds.normal;
    for (int i = n - 1; i >= 0; --i) follow(veil[i], i);
}

void turn_bins(const float* x, float* y, int count, float c, float s) {
    // Two bins a vector: the real lanes add, the imaginary lanes subtract,
    // each as the scalar form below does it.
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        const f4::Float4 v = f4::load(x + 2 * k);
        const f4::Float4 swapped = __builtin_shufflevector(v, v, 1, 0, 3, 2);
        const f4::Float4 straight = v * c;
        const f4::Float4 crossed = swapped * s;
        const f4::Float4 sum = straight + crossed;
        const f4::Float4 difference = straight - crossed;
        f4::store(y + 2 * k, __builtin_shufflevector(sum, difference, 0, 5, 2, 7));
    }
    for (; k < count; ++k) {
        const float re = x[2 * k];
        const float im = x[2 * k + 1];
        y[2 * k] = re * c + im * s;
        y[2 * k + 1] = im * c - re * s;
    }
}

void centre_extremes(const float* y, int count, float& max, float& min) {
    // Four running extremes side by side, merged at the end. Both start at 0
    // and std::max/std::min keep the first of equal values, so the merged
    // extremes equal the sequential ones, zero's sign included.
    f4::Float4 hi = f4::splat(0.0f);
    f4::Float4 lo = f4::splat(0.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const f4::Float4 v = f4::load(y + i);
        hi = f4::max(hi, v);
        lo = f4::min(lo, v);
    }
    max = 0.0f;
    min = 0.0f;
    for (int lane = 0; lane < 4; ++lane) {
        max = std::max(max, hi[lane]);
        min = std::min(min, lo[lane]);
    }
    for (; i < count; ++i) {
        max = std::max(max, y[i]);
        min = std::min(min, y[i]);
    }
}

void build_veils(const float* y, float* upper, float* lower, int n, const VeilSpeeds& speeds) {
    // The two veils' recursions are independent: run side by side, each
    // through build_veil's steps, they overlap in the processor.
    struct Follower {
        float prev = 0.0f;
        float f;
        bool is_upper;
        void follow(float v, float* veil, const VeilSpeeds& speeds) {
            const float c = prev * f;
            const float u = is_upper ? std::max(v, c) : std::min(v, c);
            if (is_upper ? v > c : v < c) f = speeds.spike;
            f = std::min(f + speeds.step, speeds.normal);
            *veil = u;
            prev = u;
        }
    };
    Follower up{0.0f, speeds.normal, true};
    Follower down{0.0f, speeds.normal, false};
    for (int i = 0; i < n; ++i) {
        up.follow(y[i], upper + i, speeds);
        down.follow(y[i], lower + i, speeds);
    }
    up.f = speeds.normal;
    down.f = speeds.normal;
    for (int i = n - 1; i >= 0; --i) {
        up.follow(upper[i], upper + i, speeds);
        down.follow(lower[i], lower + i, speeds);
    }
}

// The thresholds of one side (positive or negative), as magnitudes.
struct DeclipperLane::SideLevels {
    float def = 0.0f;         // definitely clipped
    float lik = 0.0f;         // probably clipped
    float may = 0.0f;         // possibly clipped (marking)
    float may_raised = 0.0f;  // possibly clipped, raised to the spikes (clean-up)
    float clip = 0.0f;        // the clip level
};

struct DeclipperLane::Levels {
    SideLevels pos;
    SideLevels neg;
    bool accept = true;  // the tilt allows marking
};

void DeclipperLane::detect_clipping(const float* x, int peak) {
    const int n = frame_size;
    const int scale = histogram_scale(peak);
    std::fill(level_hist_pos, level_hist_pos + level_bins, 0);
    std::fill(level_hist_neg, level_hist_neg + level_bins, 0);
    std::copy(x, x + n, spectrum_work);
    fft_forward_real_inplace(spectrum_work, fft_plan(order), fft_work);

    bool accept = true;
    rotate(follow_tilt(accept));
    Levels levels = measure_levels(scale);
    levels.accept = accept;
    find_clip_levels(levels, scale);
    mark_clipped_samples(levels);
    validate_runs(levels);
    mark_definite_samples(levels);
    clear_inside_veil();
}

// y = the frame with every bin but DC and Nyquist turned by -pi x tilt, into
// `tilt_corrected`; the record holds the centre's extremes.
DeclipperLane::TiltRecord DeclipperLane::rotate(float tilt) {
    const int n = frame_size;
    const float angle = pi_f * tilt;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float* x = spectrum_work;
    float* y = rotated_spectrum;
    y[0] = x[0];
    y[1] = x[1];
    turn_bins(x + 2, y + 2, n / 2 - 1, c, s);
    y[n] = x[n];
    y[n + 1] = x[n + 1];
    fft_inverse_real(y, tilt_corrected, fft_plan(order), fft_work);
    TiltRecord record;
    record.tilt = tilt;
    centre_extremes(tilt_corrected + centre_margin, n - 2 * centre_margin, record.max, record.min);
    record.peak_to_peak = record.max - record.min;
    return record;
}

// The record of a rotation by `tilt`: one of the first `known` records when
// it holds the very same tilt (the quadrature check often meets the first
// step's tilts), else a new rotation. Only the final rotation's frame is
// kept, so a record is all the search needs.
DeclipperLane::TiltRecord DeclipperLane::rotated_record(float tilt, int known) {
    for (int r = 0; r < known; ++r)
        if (std::bit_cast<uint32_t>(tilt_records[r].tilt) == std::bit_cast<uint32_t>(tilt)) return tilt_records[r];
    return rotate(tilt);
}

// The tilt applied to this frame: searched and followed slowly from block to
// block, or the default without "DcTiltOn".
float DeclipperLane::follow_tilt(bool& accept) {
    const DeclipperLaneSettings& s = settings;
    if (!s.DcTiltOn) {
        accept = true;
        tilt_state = s.DcTilDef;
        return tilt_state;
    }
    bool found = true;
    float definiteness = 0.0f;
    const float best = search_tilt(found, definiteness, accept);
    // Drift towards the default tilt: none at N = 1024.
    const float m = 0.01f * s.DcTilMov * static_cast<float>(frame_size - 1024) / 4096.0f;
    const float drifted = (1.0f - m) * tilt_state + m * s.DcTilDef;
    float t = drifted;
    if (found) {
        if (tilt_reset) {
            t = best;
            tilt_reset = 0;
        } else {
            const float limited = std::min(std::max(best, drifted - s.DcTilMov), drifted + s.DcTilMov);
            t = (1.0f - definiteness) * drifted + definiteness * limited;
        }
    }
    tilt_state = t;
    return t;
}

// Bisects the tilt range for the rotation with the smallest peak-to-peak
// amplitude. `found` says whether the minimum is clear (loud enough, a real
// valley, inside the range), `definiteness` how much larger the amplitude is a
// quarter turn away, `accept` whether marking may go on.
float DeclipperLane::search_tilt(bool& found, float& definiteness, bool& accept) {
    const DeclipperLaneSettings& s = settings;
    float mid = (s.DcTilMin + s.DcTilMax) / 2.0f;
    float half = (s.DcTilMax - s.DcTilMin) / 2.0f;
    // Halve until the step is a quarter to half a degree: log2(720 half) steps.
    const double spread = std::max(720.0f * half, 1.0f);
    const double log2_spread = std::log(spread) * 1.4426950408889634;
    const int steps = log2_spread >= max_search_steps ? max_search_steps
                                                      : (log2_spread > 0.0 ? static_cast<int>(log2_spread) : 0);
    int count = 0;
    auto add_rotation = [&](float tilt) {
        const TiltRecord record = rotated_record(tilt, count);
        tilt_records[count++] = record;
        return record;
    };
    add_rotation(mid);
    found = true;
    float best_peak_to_peak = 0.0f;
    for (int step = 0; step < steps; ++step) {
        add_rotation(mid - half);
        add_rotation(mid + half);
        float best = no_best_tilt;
        int best_index = -1;
        for (int r = 0; r < count; ++r) {
            const TiltRecord& rec = tilt_records[r];
            if (rec.peak_to_peak < best) {
                best = rec.peak_to_peak;
                best_index = r;
                found = found && (rec.max >= s.DcNotBel || rec.min <= -s.DcNotBel);
            }
        }
        mid = best_index >= 0 ? tilt_records[best_index].tilt : 0.0f;
        best_peak_to_peak = best;
        half /= 2.0f;
    }
    const float b = mid;
    const float p0 = best_peak_to_peak;

    // Quadrature check: a quarter turn away the amplitude must be larger.
    const TiltRecord below = add_rotation(b - quarter_turn_offset);
    const TiltRecord above = add_rotation(b + quarter_turn_offset);
    float d[2] = {};
    const float quadrature[2] = {below.peak_to_peak, above.peak_to_peak};
    for (int i = 0; i < 2; ++i) {
        if (quadrature[i] > 1.1f * p0)
            d[i] = (1.0f + quadrature[i]) / (1.0f + p0) - 1.0f;
        else
            found = false;
    }
    definiteness = std::min((d[0] + d[1]) / 2.0f, 1.0f);
    accept = (p0 < below.peak_to_peak && p0 < above.peak_to_peak) || !s.DcChkTil;

    // By tilt, ascending; equal tilts keep their order.
    for (int i = 1; i < count; ++i) {
        const TiltRecord rec = tilt_records[i];
        int j = i;
        for (; j > 0 && tilt_records[j - 1].tilt > rec.tilt; --j) tilt_records[j] = tilt_records[j - 1];
        tilt_records[j] = rec;
    }

    // Shape: the maxima must form one valley and the minima one crest, each
    // near the best tilt.
    float valley_at = 0.0f;
    float crest_at = 0.0f;
    bool maxima_rose = false;
    bool is_valley = true;
    bool minima_fell = false;
    bool is_crest = true;
    for (int r = 1; r < count; ++r) {
        const TiltRecord& prev = tilt_records[r - 1];
        const TiltRecord& cur = tilt_records[r];
        if (cur.max < prev.max) {
            valley_at = cur.tilt;
            if (maxima_rose) is_valley = false;
        } else if (cur.max > prev.max) {
            maxima_rose = true;
        }
        if (cur.min > prev.min) {
            crest_at = cur.tilt;
            if (minima_fell) is_crest = false;
        } else if (cur.min < prev.min) {
            minima_fell = true;
        }
    }
    if (is_valley && maxima_rose && std::fabs(b - valley_at) > valley_tolerance) found = false;
    if (is_crest && minima_fell && std::fabs(b - crest_at) > valley_tolerance) found = false;
    // A best tilt at either end of the range may lie outside it.
    if (b >= s.DcTilMax || b <= s.DcTilMin) found = false;
    return b;
}

// The rotated frame's centre into the short-term histograms and into this
// frame's slot of the long-term history.
void DeclipperLane::count_levels(int scale) {
    const int n = frame_size;
    const float* y = tilt_corrected;
    for (int i = centre_margin; i < n - centre_margin; ++i) {
        ++level_hist_pos[short_term_bin(y[i], scale)];
        ++level_hist_neg[short_term_bin(-y[i], scale)];
    }
    std::fill(clip_marks, clip_marks + n, int32_t{not_clipped});
    // A slot leaves the history before it is counted again; a slot reached
    // for the first time since set_order starts empty.
    int32_t* slot = slot_histograms[slot_index];
    if (slots_full) {
        for (int b = 0; b < long_term_bins; ++b) {
            long_term_histogram[b] -= slot[b];
            slot[b] = 0;
        }
    } else {
        std::fill(slot, slot + long_term_bins, 0);
    }
    for (int i = centre_margin; i < n - centre_margin; ++i) {
        const int b = long_term_bin(y[i]);
        ++slot[b];
        ++long_term_histogram[b];
    }
}

// The peak levels, long term over the history and short term over this frame,
// each ignoring a share of the loudest samples, and the three thresholds of
// each side from the larger of the two.
DeclipperLane::Levels DeclipperLane::measure_levels(int scale) {
    const DeclipperLaneSettings& s = settings;
    const int n = frame_size;
    count_levels(scale);
    const long ignore_long = saturating_count(static_cast<float>((n - 64) * slot_count) * 0.01f * s.DcLMIgnL);
    const long ignore_short = saturating_count(40.96f * s.DcLMIgnS);
    const int32_t* current = slot_histograms[slot_index];
    const int level_pos =
        std::max(positive_level(long_term_histogram, ignore_long), positive_level(current, ignore_short));
    const int level_neg =
        std::max(negative_level(long_term_histogram, ignore_long), negative_level(current, ignore_short));
    if (++slot_index >= slot_count) {
        slot_index = 0;
        slots_full = 1;
    }
    Levels levels;
    for (auto [side, level] : {std::pair{&levels.pos, level_pos}, std::pair{&levels.neg, level_neg}}) {
        side->def = clip_threshold(s.DcMarDef, level, s.DcNotBel);
        side->lik = clip_threshold(s.DcMarLik, level, s.DcNotBel);
        side->may = clip_threshold(s.DcMarMay, level, s.DcNotBel);
        side->may_raised = side->may;
    }
    return levels;
}

// The clip level of each side from the histogram spikes, short term (this
// frame, scale S) and long term (the history, 64-unit bins), combined as
// "DcIfType" says; the probable and possible thresholds rise to the spikes.
void DeclipperLane::find_clip_levels(Levels& levels, int scale) {
    const DeclipperLaneSettings& s = settings;
    const bool dynamic = s.DcDynLik || s.DcDynMay;
    const auto kind = static_cast<DeclipIf>(s.DcIfType);
    SpikeLevel short_pos, short_neg, long_pos, long_neg;
    if (kind != DeclipIf::long_term || dynamic) {
        short_pos = analyse_spike(level_hist_pos, scale, spike_residual);
        short_neg = analyse_spike(level_hist_neg, scale, spike_residual);
    }
    if (kind != DeclipIf::short_term || dynamic) {
        // The long-term halves, counted outwards from zero.
        for (int j = 0; j < level_bins; ++j) {
            level_hist_pos[j] = long_term_histogram[level_bins + j];
            level_hist_neg[j] = long_term_histogram[level_bins - j];
        }
        long_pos = analyse_spike(level_hist_pos, long_term_unit, spike_residual);
        long_neg = analyse_spike(level_hist_neg, long_term_unit, spike_residual);
    }
    auto settle = [&](SideLevels& side, const SpikeLevel& st, const SpikeLevel& lt) {
        const int short_level = s.DcChkSym ? st.refined : st.raw;
        const int long_level = s.DcChkSym ? lt.refined : lt.raw;
        if (s.DcDynLik)
            side.lik = std::max({side.lik, static_cast<float>(lt.refined), static_cast<float>(st.refined)});
        if (s.DcDynMay) side.may_raised = std::max(side.may, static_cast<float>(std::min(st.raw, lt.raw)));
        switch (kind) {
            case DeclipIf::short_term: side.clip = static_cast<float>(short_level); break;
            case DeclipIf::long_term: side.clip = static_cast<float>(long_level); break;
            case DeclipIf::either: side.clip = static_cast<float>(std::min(long_level, short_level)); break;
            case DeclipIf::both: {
                const float margin = static_cast<float>(long_level) * s.DcIfMar;
                const float truncated = std::fabs(margin) < 2.0e9f ? std::trunc(margin) : margin;
                side.clip = std::max(truncated, static_cast<float>(short_level));
                break;
            }
            default: side.clip = 0.0f; break;
        }
    };
    settle(levels.pos, short_pos, long_pos);
    settle(levels.neg, short_neg, long_neg);
}

// Marks samples at or beyond the clip level, and fills the gap back to the
// previous mark of the same side when no sample in it came back inside the
// possibly-clipped threshold.
void DeclipperLane::mark_clipped_samples(const Levels& levels) {
    if (!levels.accept) return;
    const int n = frame_size;
    const float* y = tilt_corrected;
    const SideLevels& pos = levels.pos;
    const SideLevels& neg = levels.neg;
    int last = 0;
    float last_value = 0.0f;
    float hi = -32768.0f;
    float lo = 32767.0f;
    for (int i = 0; i < n; ++i) {
        const float v = y[i];
        if (v >= pos.may) {
            if (v >= pos.clip) {
                if (last_value >= pos.may && lo >= pos.may) mark_gap(clip_marks, last, i, clipped_positive);
                last_value = hi = lo = v;
                last = i;
                clip_marks[i] = clipped_positive;
            } else {
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
        } else if (v > -neg.may) {
            last_value = 0.0f;
        } else if (v <= -neg.clip) {
            if (last_value <= -neg.may && hi <= -neg.may) mark_gap(clip_marks, last, i, clipped_negative);
            last_value = hi = lo = v;
            last = i;
            clip_marks[i] = clipped_negative;
        } else {
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
    }
}

// Every run of marks of one side that ends inside the frame is checked
// against its straight line and its surroundings.
void DeclipperLane::validate_runs(const Levels& levels) {
    const int n = frame_size;
    int i = 0;
    while (i < n) {
        const int32_t mark = clip_marks[i];
        if (mark == not_clipped) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < n && clip_marks[end] == mark) ++end;
        if (end < n && end - i >= 2) {
            if (mark == clipped_positive)
                validate_run(i, end, 1.0f, levels.pos.lik, true);
            else
                validate_run(i, end, -1.0f, levels.neg.lik, false);
        }
        i = end;
    }
}

// One run [start, end) on the side given by `sign` (+1 positive, -1
// negative: the negative side is the positive one of -y, exactly). A clipped
// run lies near the line through the maxima of its two halves; samples well
// below it and below the probable threshold, and samples with higher peaks on
// both sides, are not clipped.
void DeclipperLane::validate_run(int start, int end, float sign, float likely, bool positive) {
    const DeclipperLaneSettings& s = settings;
    const int n = frame_size;
    const float* y = tilt_corrected;
    auto v = [&](int i) { return sign * y[i]; };
    const int length = end - start;
    const int hh = length / 2;
    const int mid = start + hh;
    float m1 = v(start);
    int a1 = 0;
    for (int i = start + 1; i < mid; ++i)
        if (v(i) > m1) {
            m1 = v(i);
            a1 = i - start;
        }
    float m2 = v(mid);
    int a2 = 0;
    for (int i = mid + 1; i < end; ++i)
        if (v(i) > m2) {
            m2 = v(i);
            a2 = i - mid;
        }
    const int dist = hh + a2 - a1;  // at least 1: a1 < hh
    const float k = (m2 - m1) / static_cast<float>(dist);
    // The slope counts fully only for maxima far enough apart, and (positive
    // runs) for runs of 12 samples or more.
    float w = std::min(static_cast<float>(dist) / (static_cast<float>(length) / 8.0f), 1.0f);
    if (positive) w *= std::min(static_cast<float>(length) / 12.0f, 1.0f);
    const float c = std::max(m1 + static_cast<float>(hh - a1) * k, m2 - static_cast<float>(a2) * k);
    const float base = c - static_cast<float>(hh) * k * w;
    const float margin = std::fabs(std::max(m1, m2)) * s.DcStrMar;
    for (int j = 0; j < length; ++j) {
        const float value = v(start + j);
        if (value < base + static_cast<float>(j) * k * w - margin && value < likely)
            clip_marks[start + j] = not_clipped;
    }
    if (!s.DcShoMOn) return;
    for (int i = start; i < end; ++i) {
        const float threshold = v(i) * (1.0f + s.DcShoMar);
        float before = 0.0f;
        for (int j = std::max(i - higher_peak_reach, 0); j < i; ++j) before = std::max(before, v(j));
        float after = 0.0f;
        for (int j = i; j < std::min(i + higher_peak_reach, n); ++j) after = std::max(after, v(j));
        if (before > threshold && after > threshold) clip_marks[i] = not_clipped;
    }
}

// Samples beyond the definite threshold are clipped whatever the runs say;
// with "DcDynMay" nothing inside the raised possible threshold stays marked.
void DeclipperLane::mark_definite_samples(const Levels& levels) {
    if (!levels.accept) return;
    const DeclipperLaneSettings& s = settings;
    const int n = frame_size;
    for (int i = 0; i < n; ++i) {
        const float y = tilt_corrected[i];
        if (y >= levels.pos.def) clip_marks[i] = clipped_positive;
        if (s.DcDynMay && 0.0f < y && y < levels.pos.may_raised) clip_marks[i] = not_clipped;
        if (y <= -levels.neg.def) clip_marks[i] = clipped_negative;
        if (s.DcDynMay && -levels.neg.may_raised < y && y < 0.0f) clip_marks[i] = not_clipped;
    }
}

// A marked sample well inside the veils is a peak below its neighbours'
// envelope, not a clipped one.
void DeclipperLane::clear_inside_veil() {
    const DeclipperLaneSettings& s = settings;
    const int n = frame_size;
    const VeilSpeeds speeds = veil_speeds(s.DcVeiNDw, s.DcVeiSDw, s.DcVeiS2N, sample_rate);
    build_veils(tilt_corrected, veil_upper, veil_lower, n, speeds);
    for (int i = 0; i < n; ++i) {
        const float y = tilt_corrected[i];
        if (s.DcVeiMar * veil_lower[i] < y && y < s.DcVeiMar * veil_upper[i]) clip_marks[i] = not_clipped;
    }
}
