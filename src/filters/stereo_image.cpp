/*
 * For each packed stereo spectrum (bin k's left real and imaginary parts at 4k and 4k + 1, the
 * right's at 4k + 2 and 4k + 3), process_spectrum may first rotate the left channel to cancel a
 * delay between the channels, then shapes the image in two passes over the bins and treats the
 * frame means on their own. The azimuth steps run in a fixed order: the measurements fill
 * min_magnitude and phase_difference, the slope search fills search_records, the dip and its
 * estimate feed track_offset, and rotate_left applies azimuth_offset. The phase amplifier's
 * strength, separation_gain, is adjusted from the sums the previous frame's amplifier pass left
 * behind, so it lags one frame.
 */
#include "filters/stereo_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "filters/image_amplifier.h"
#include "filters/packed_spectrum.h"
#include "filters/slope_costs.h"

namespace {

constexpr float half_pi = 1.57079632679490f;

// One micrometre of head offset is fs / 47600 radians of phase across the
// whole spectrum: the slope per bin is that over N.
constexpr float micrometre_phase = 47600.0f;

// Magnitudes carry a tiny floor inside the root so that silent bins divide
// safely.
constexpr float magnitude_floor = image_magnitude_floor;

// atan yields a phase only modulo pi, in [-pi/2, pi/2]; a real part smaller than 1e-12 in size
// takes pi/2 whatever the sign of the imaginary part, avoiding the division.
float phase_of(float re, float im) { return std::fabs(re) < 1e-12f ? half_pi : std::atan(im / re); }

// The mono/stereo control's new magnitudes: toward stereo only (amount > 0)
// the common part min(a, b) is taken away, toward mono (amount < 0) the
// excess over it shrinks.
void balance(float a, float b, float amount, float* new_a, float* new_b) {
    // With a = 1 and b = 0.4: amount 0.5 gives 0.8 and 0.2; amount -0.5 gives 0.7 and 0.4; amount
    // -1 makes both 0.4, and amount 1 drives the weaker to 0.
    const float m = std::min(a, b);
    if (amount > 0.0f) {
        *new_a = a - m * amount;
        *new_b = b - m * amount;
    } else {
        *new_a = m + (a - m) * (1.0f + amount);
        *new_b = m + (b - m) * (1.0f + amount);
    }
}

// Widths below 0.01 take 34 rather than 1/width, so a width of 0 never divides.
float inverse_width_of(float width) { return width < 0.01f ? 34.0f : 1.0f / width; }

}  // namespace

StereoImage::StereoImage(const BusBuffer& bus, float* static_buffer)
    : SplitFilterRunner(bus, static_buffer, max_ring_order) {
    set_order(11);
    separation_sum = level_sum = 0.0f;
    separation_gain = 1.0f;
    azimuth_offset = 0.0f;
    load_defaults();
    phase_amount = 2.0f;
    max_separation = 1.0f;
    ramp_steep = 0;
}

void StereoImage::load_defaults() {
    phase_amount = 1.0f;
    width_amount = 1.0f;
    phase_shift = 0.0f;
    max_angle = 1.0f;
    max_separation = 1.0f;
    mono_stereo = 0.0f;
    center_bass = 0;
    search_step_factor = 3.0f;
    azimuth_limit = 0.0f;
    azimuth_speed = 0.0f;
    azimuth_enabled = 1;
    azimuth_allowed = 1;
    image_allowed = 1;
}

void StereoImage::process_spectrum(float* packed) {
    if (azimuth_allowed && azimuth_enabled && azimuth_limit > 0.0f) correct_azimuth(packed);
    const ImageSwitches on = image_switches();
    // The sums reset next are the previous frame's; if no amplifier pass refills them, level_sum
    // stays 0 and the gain holds still on the next frame.
    update_separation_gain();
    separation_sum = level_sum = 0.0f;
    if (on.amplifier || on.width) amplify_phase_and_width(packed, on);
    if (on.phase_shift || on.mono_stereo) shift_and_balance(packed, on);
    treat_frame_means(on);
}

StereoImage::ImageSwitches StereoImage::image_switches() const {
    const bool allowed = image_allowed != 0;
    // A phase amount within 0.009 of 1, with no angle or separation cap and no bass centring,
    // counts as neutral, and the amplifier is skipped.
    const bool neutral_phase = phase_amount > 0.991f && phase_amount < 1.009f && max_angle >= 0.999f &&
                               max_separation >= 0.999f && !center_bass;
    ImageSwitches on{};
    on.phase_shift = allowed && (phase_shift <= -0.01f || phase_shift >= 0.01f);
    on.amplifier = allowed && !neutral_phase;
    on.width = allowed && !(width_amount > 0.991f && width_amount < 1.009f);
    on.mono_stereo = allowed && (mono_stereo <= -0.01f || mono_stereo >= 0.01f);
    return on;
}

// ---- Azimuth correction ----

void StereoImage::correct_azimuth(float* packed) {
    // The limit in radians per bin; 10 um at 44100 Hz with N = 2048 gives 10 * 44100 / (47600 *
    // 2048), about 0.00452.
    const float limit = azimuth_limit * sample_rate / (micrometre_phase * static_cast<float>(frame_size));
    measure_phase_differences(packed);
    const int count = search_slopes(limit);
    float best_ratio = 100.0f;
    const int best = find_dip(count, &best_ratio);
    track_offset(estimate_slope(best), best_ratio, limit);
    rotate_left(packed);
}

int StereoImage::searched_bins() const {
    // At 44100 Hz with N = 2048 the 16 kHz edge falls near bin 743.
    return std::clamp(bin_index(16000.0f * static_cast<float>(frame_size) / sample_rate), 0,
                      std::min(half_size, max_half));
}

void StereoImage::measure_phase_differences(const float* packed) {
    const int top = searched_bins();
    for (int k = 0; k < top; ++k) {
        const float* b = packed + 4 * k;
        const float left = b[0] * b[0] + b[1] * b[1];
        const float right = b[2] * b[2] + b[3] * b[3];
        min_magnitude[k] = std::sqrt(std::min(left, right));
        // Both phases are known only modulo pi, so their difference lies in (-pi, pi), and a
        // half-turn fold brings it into [-pi/2, pi/2].
        float d = phase_of(b[2], b[3]) - phase_of(b[0], b[1]);
        if (d > half_pi) d -= std::numbers::pi_v<float>;
        else if (d < -half_pi) d += std::numbers::pi_v<float>;
        phase_difference[k] = d;
    }
}

int StereoImage::search_slopes(float limit) {
    const float factor = search_step_factor;
    const float step = 0.0005f * factor;
    const int top = searched_bins();
    constexpr float unit = 4.79369e-05f;  // pi / 65536: one fixed-point phase unit in radians
    float slopes[max_search_records] = {};
    int count = 0;
    // With factor 3 the step is 0.0015 and the grid starts 0.003 below -limit and ends before
    // limit + 0.0045; for a limit of 0.00452 that gives 12 slopes.
    for (float x = -limit - 0.001f * factor; x < limit + 0.0015f * factor && count < max_search_records;
         x += step)
        slopes[count++] = x;
    float sums[max_search_records] = {};
    slope_cost_sums(slopes, count, min_magnitude, phase_difference, top, sums);
    for (int c = 0; c < count; ++c) {
        search_records[c].cost = unit * sums[c];
        search_records[c].slope = slopes[c];
    }
    return count;
}

int StereoImage::find_dip(int count, float* best_ratio) {
    *best_ratio = 100.0f;
    if (count < 3) return 0;
    // The largest cost after each record, from the end.
    float after[max_search_records];
    after[count - 1] = 0.0f;
    // after[c] is the largest cost among records c + 1 .. count - 1, and `before` carries the
    // largest among 0 .. c - 1, so each interior record is compared with the lower of its two side
    // peaks.
    for (int c = count - 2; c >= 0; --c) after[c] = std::max(after[c + 1], search_records[c + 1].cost);
    int best = 0;
    float before = search_records[0].cost;
    for (int c = 1; c + 1 < count; ++c) {
        const float m = std::min(std::max(1e-5f, before), std::max(1e-5f, after[c]));
        // Costs 5, 3, 1, 4, 6 give ratios 0.6, 0.2 and 0.8 for records 1 to 3, so record 2 wins
        // with 0.2; a ratio below 1 means the record lies under both side peaks, and the 1e-5
        // floor keeps zero peaks from dividing.
        const float ratio = search_records[c].cost / m;
        search_records[c].dip_ratio = ratio;
        if (ratio < *best_ratio) {
            *best_ratio = ratio;
            best = c;
        }
        before = std::max(before, search_records[c].cost);
    }
    return best;
}

float StereoImage::estimate_slope(int best) const {
    // Without a dip the best record is the first: its lower neighbour is
    // itself (the estimate is not followed then).
    const int lower = std::max(best - 1, 0);
    const int upper = std::min(best + 1, max_search_records - 1);
    const float at = search_records[best].dip_ratio;
    const float dl = search_records[lower].dip_ratio - at;
    const float dr = search_records[upper].dip_ratio - at;
    // With neither neighbour's ratio above the dip's, the estimate is 0.
    if (!(dl > 0.0f || dr > 0.0f)) return 0.0f;
    if (dl + dr == 0.0f) return search_records[best].slope;
    // Ratios 0.6, 0.2, 0.8 give dl = 0.4, dr = 0.6 and w = 0.4, so with neighbour slopes -0.0015
    // and 0.0015 the estimate is 0.6 * -0.0015 + 0.4 * 0.0015 = -0.0003, leaning toward the side
    // that rises less.
    const float w = dl / (dl + dr);
    return (1.0f - w) * search_records[lower].slope + w * search_records[upper].slope;
}

void StereoImage::track_offset(float estimate, float best_ratio, float limit) {
    const float n = static_cast<float>(frame_size);
    const float step_limit = azimuth_speed * sample_rate / (micrometre_phase * n);
    // Each frame the offset first decays toward 0 by azimuth_speed / 512 of itself, and speed 0
    // freezes it; only a dip ratio below 0.75 moves it, by at most step_limit and never past the
    // estimate, and the result stays within the limit on either side.
    const float decay = 1.0f - azimuth_speed / 512.0f;
    float p = azimuth_offset * decay;
    if (best_ratio < 0.75f) p = p <= estimate ? std::min(p + step_limit, estimate) : std::max(p - step_limit, estimate);
    azimuth_offset = std::max(std::min(p, limit), -limit);
}

void StereoImage::rotate_left(float* packed) const {
    const int half = half_size;
    for (int k = 0; k < half; ++k) {
        // A phase growing as k times the offset is a pure delay of the left channel; multiplying
        // bin k by e^(-i k offset) removes it.
        const float angle = static_cast<float>(k) * azimuth_offset;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        float* b = packed + 4 * k;
        const float re = b[0], im = b[1];
        // times e^(-i angle)
        b[0] = re * c + im * s;
        b[1] = im * c - re * s;
    }
}

// ---- Image processing ----

void StereoImage::update_separation_gain() {
    if (!(level_sum > 0.0f)) return;
    // The measured separation is divided by sqrt(max_angle) (a max_angle of 0 makes r 0, so the
    // gain rises); within 2.5% of max_separation the gain holds, otherwise it steps by 0.01 inside
    // [0, 1]. With max_separation 1 and r = 1.1 a gain of 1 drops to 0.99.
    const float root = std::sqrt(max_angle);
    const float a = root != 0.0f ? 1.0f / root : 0.0f;
    const float r = separation_sum / level_sum * a;
    if (r < 0.975f * max_separation) separation_gain = std::min(1.0f, separation_gain + 0.01f);
    else if (r > 1.025f * max_separation) separation_gain = std::max(0.0f, separation_gain - 0.01f);
}

void StereoImage::amplify_phase_and_width(float* packed, const ImageSwitches& on) {
    const float n = static_cast<float>(frame_size);
    ImageAmplifier a;
    a.amplifier = on.amplifier;
    a.width = on.width;
    a.center_bass = center_bass != 0;
    // The bass range over which the amplifier's amount fades in.
    if (center_bass) {
        // At 44100 Hz with N = 2048, 200 and 400 Hz fall near bins 9.3 and 18.6; the floors of 6
        // and 12 apply where the computed bins come out lower.
        a.lo = std::max(6, bin_index(200.0f * n / sample_rate));
        a.hi = std::max(12, bin_index(400.0f * n / sample_rate));
    }
    a.span = static_cast<float>(a.hi - a.lo) + 0.5f;
    a.phase_amount = phase_amount;
    a.separation_gain = separation_gain;
    a.alpha = max_angle;
    a.width_amount = width_amount;
    a.inverse_width = inverse_width_of(width_amount);
    float separation = 0.0f, levels = 0.0f;
    // The sums written here drive update_separation_gain on the next frame.
    amplify_bins(a, packed, half_size, &separation, &levels);
    separation_sum = separation;
    level_sum = levels;
}

void StereoImage::shift_and_balance(float* packed, const ImageSwitches& on) const {
    // phase_shift is in half turns: 0.5 turns the right channel by a quarter turn.
    const float angle = std::numbers::pi_v<float> * phase_shift;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int k = 0; k < half_size; ++k) {
        float* b = packed + 4 * k;
        if (on.phase_shift) {
            // right times e^(-i pi shift)
            const float re = b[2], im = b[3];
            b[2] = re * c + im * s;
            b[3] = im * c - re * s;
        }
        if (on.mono_stereo) {
            const float left = std::sqrt(b[0] * b[0] + b[1] * b[1]);
            const float right = std::sqrt(b[2] * b[2] + b[3] * b[3]);
            float new_left, new_right;
            balance(left, right, mono_stereo, &new_left, &new_right);
            scale_to(&b[0], &b[1], left, new_left);
            scale_to(&b[2], &b[3], right, new_right);
        }
    }
}

void StereoImage::treat_frame_means(const ImageSwitches& on) {
    float& l = frame_mean_left;
    float& r = frame_mean_right;
    // Real values: the amplifier can only keep or flip a sign; narrowing
    // hard (or centring the bass) flips the smaller of two opposite means.
    if (on.amplifier && (phase_amount < 0.5f || center_bass) && l * r < 0.0f) {
        if (std::fabs(l) < std::fabs(r)) l = -l;
        else r = -r;
    }
    if (on.width) {
        const float a = std::fabs(l), b = std::fabs(r);
        float new_a, new_b;
        widen(a, b, width_amount, inverse_width_of(width_amount), &new_a, &new_b);
        // The floor keeps a zero mean from dividing, and scaling by a positive ratio keeps each
        // mean's sign.
        l *= new_a / (a + magnitude_floor);
        r *= new_b / (b + magnitude_floor);
    }
    // A real mean turned by pi times the shift keeps only its real part, the cosine.
    if (on.phase_shift) r *= std::cos(std::numbers::pi_v<float> * phase_shift);
    if (on.mono_stereo) {
        const float a = std::fabs(l), b = std::fabs(r);
        float new_a, new_b;
        balance(a, b, mono_stereo, &new_a, &new_b);
        l *= new_a / (a + magnitude_floor);
        r *= new_b / (b + magnitude_floor);
    }
}
