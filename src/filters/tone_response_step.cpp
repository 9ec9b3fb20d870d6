/*
 * Shapes a packed stereo spectrum in place for the test-tone stage. The stored response points are
 * copied into a 21-entry local table with repeated end points, a tone mode may then rewrite pilot
 * or sideband entries, and each of the 20 bands between consecutive edges interpolates gain and
 * phase linearly across its bins. Only local copies change; the caller's points stay as given,
 * while the stage's frame means are scaled in place.
 */
#include "filters/tone_response_step.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filters/packed_spectrum.h"
#include "stage/processing_stage.h"

namespace {

// Local entry k sits at band_edge(k): entry 0 at 0 Hz, entries 1 to 19 at edges_hz[0] to
// edges_hz[18], and entry 20 at 192 kHz.
constexpr int bands = ToneResponse::points + 1;
// Local points: entry 0 repeats the first stored point, entry 20 the last.
using BandPoints = float[bands + 1];

// The 19 kHz pilot point and the stereo subcarrier's sideband points.
constexpr int pilot_point = 11;                   // 19 kHz
constexpr int turned_points[] = {14, 15, 16, 17};  // 33, 38, 43, 48 kHz
constexpr int lower_points[] = {12, 13, 14};       // 23, 28, 33 kHz
constexpr int upper_points[] = {16, 17, 18};       // 43, 48, 53 kHz
// A quarter of a half-turn: the pilot's phase turns by pi / 4.
constexpr float pilot_turn_half_turns = 0.25f;

void copy_points(const float* stored, BandPoints& local) {
    for (int k = 1; k <= ToneResponse::points; ++k) local[k] = stored[k - 1];
    local[0] = local[1];
    local[bands] = local[ToneResponse::points];
}

// The pilot turn takes precedence, and lower and upper cannot both hold because each needs its own
// mode or sub_mode. The 38 kHz point (15) keeps its gain in both sideband cases, so the band from
// 33 kHz to 38 kHz ramps from the doubled or zeroed value back to it.
void apply_mode(const ToneResponse& r, BandPoints& gain, BandPoints& phase) {
    const bool lower = r.mode == ToneResponse::lower_sideband ||
                       (r.mode == ToneResponse::mode_by_sub_mode && r.sub_mode == ToneResponse::sub_mode_lower);
    const bool upper = r.mode == ToneResponse::upper_sideband ||
                       (r.mode == ToneResponse::mode_by_sub_mode && r.sub_mode == ToneResponse::sub_mode_upper);
    if (r.mode == ToneResponse::pilot_turn) {
        phase[pilot_point] += pilot_turn_half_turns;
        for (int k : turned_points) phase[k] = 0.0f;
    } else if (lower) {
        for (int k : lower_points) gain[k] *= 2.0f;
        for (int k : upper_points) gain[k] = 0.0f;
    } else if (upper) {
        for (int k : lower_points) gain[k] = 0.0f;
        for (int k : upper_points) gain[k] *= 2.0f;
    }
}

float band_edge(int i) {
    if (i == 0) return ToneResponse::bottom_hz;
    if (i == bands) return ToneResponse::top_hz;
    return ToneResponse::edges_hz[i - 1];
}

// Multiplies re + i im by c - i s, turning the value by -phi.
void rotate(float* value, float c, float s) {
    const float re = value[0], im = value[1];
    value[0] = re * c + im * s;
    value[1] = im * c - re * s;
}

}  // namespace

void stft_spectral_step(ProcessingStage& stage, const ToneResponse& response, float* packed) {
    if (!packed || !response.phase_points || !response.gain_points) return;
    BandPoints gain, phase;
    copy_points(response.gain_points, gain);
    copy_points(response.phase_points, phase);
    apply_mode(response, gain, phase);
    // The means were taken out before the transform, so the 0 Hz gain is applied to them here;
    // gain_points[0] equals local entries 0 and 1, which no mode changes.
    stage.frame_mean_left *= response.gain_points[0];
    stage.frame_mean_right *= response.gain_points[0];

    const int n = stage.frame_size;
    const float half = static_cast<float>(n / 2);
    const float size = static_cast<float>(n);
    const float rate = usable_rate(stage.sample_rate);
    for (int i = 0; i < bands; ++i) {
        // Edge frequencies become bin positions as f * N / rate, capped at N/2, so bands above
        // half the rate come out empty and are skipped.
        const int lo = bin_index(std::min(band_edge(i) * size / rate, half));
        const int hi = bin_index(std::min(band_edge(i + 1) * size / rate, half));
        const int width = hi - lo;
        if (width <= 0) continue;
        const float step = 1.0f / static_cast<float>(width);
        // Band i covers bins lo to hi - 1 with x from 0 up to (width - 1)/width, and bin hi starts
        // the next band at x = 0, so gain and phase stay continuous; width 4 uses x = 0, 0.25, 0.5
        // and 0.75.
        for (int j = 0; j < width; ++j) {
            const float x = static_cast<float>(j) * step;
            const float g = gain[i] * (1.0f - x) + gain[i + 1] * x;
            const float phi = (phase[i] * (1.0f - x) + phase[i + 1] * x) * static_cast<float>(std::numbers::pi);
            const float c = std::cos(phi), s = std::sin(phi);
            float* bin = packed + 4 * (lo + j);
            // Both channels' real and imaginary parts take the same gain and the same turn.
            for (int f = 0; f < 4; ++f) bin[f] *= g;
            rotate(bin, c, s);
            rotate(bin + 2, c, s);
        }
    }
    // The top bin N/2 is cleared regardless of what the bands did to it.
    float* top = packed + 4 * (n / 2);
    for (int f = 0; f < 4; ++f) top[f] = 0.0f;
}
