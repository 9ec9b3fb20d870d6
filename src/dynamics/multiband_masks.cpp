#include "dynamics/multiband_masks.h"

#include <algorithm>
#include <cmath>

namespace {

// The level at the midpoint between two centres, dB.
constexpr double midpoint_db = -6.0;
// The joining curve's exponent is 96 / (24 + steepness): gentle flanks get a
// round top, steep ones a narrow one.
constexpr double curve_numerator = 96.0;
constexpr double curve_offset = 24.0;
// Neighbouring centres closer than this (octaves) count as this far apart.
constexpr double closest_octaves = 0.01;
// Keeps the normaliser finite where no band reaches.
constexpr float smallest_sum = 1e-10f;

// log2 of a fine-grid point or edge; points below 1 count as -1.
double log_point(int p) { return p >= 1 ? std::log2(static_cast<double>(p)) : -1.0; }

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// One flank: the straight fall of `per_octave` dB per octave from the
// midpoint `mid`, and between the midpoint and the centre `centre` the
// curve that lifts it to 0 dB at the centre. `distance` is how far the
// point lies from the midpoint, towards the outside (> 0) or the centre (< 0).
double flank_db(double x, double centre, double mid, double per_octave, double distance, double top, double q) {
    double y = -per_octave * distance + midpoint_db;
    if (y > midpoint_db) y -= std::pow((x - mid) / (centre - mid), q) * top;
    return y;
}

}  // namespace

void MultibandMasks::find_edges(const BandMaskInputs& in) {
    const double scale = fine_span / std::max(static_cast<double>(in.rate), 1.0);
    for (int b = 0; b < in.bands; ++b) {
        const double at = std::min(static_cast<double>(in.frequency[b]) * scale, static_cast<double>(fine_points - 1));
        // A frequency at or below 0 Hz sits at the grid's first point.
        edge[b] = std::max(static_cast<int>(at + 0.5), 0);
    }
}

void MultibandMasks::draw_fine_mask(const BandMaskInputs& in, int b) {
    const int e = edge[b];
    const double v = log_point(e);
    // Below the centre.
    if (b == 0) {
        for (int p = 0; p < e; ++p) fine[p] = 1.0f;
    } else {
        const double u = log_point(edge[b - 1]);
        const double slope = std::max(static_cast<double>(in.slope_from[b]), 0.0);
        const double mid = (v + u) / 2.0;
        const double per_octave = slope / std::max(v - u, closest_octaves);
        const double top = (v - mid) * per_octave + midpoint_db;
        const double q = curve_numerator / (curve_offset + slope);
        for (int p = 0; p < e; ++p) {
            const double x = log_point(p);
            fine[p] = static_cast<float>(db_to_gain(flank_db(x, v, mid, per_octave, mid - x, top, q)));
        }
    }
    fine[e] = 1.0f;
    // Above the centre.
    if (b == in.bands - 1) {
        for (int p = e + 1; p < fine_points; ++p) fine[p] = 1.0f;
    } else {
        const double w = log_point(edge[b + 1]);
        const double slope = std::max(static_cast<double>(in.slope_to[b]), 0.0);
        const double mid = (v + w) / 2.0;
        const double per_octave = slope / std::max(w - v, closest_octaves);
        const double top = (mid - v) * per_octave + midpoint_db;
        const double q = curve_numerator / (slope + curve_offset);
        for (int p = e + 1; p < fine_points; ++p) {
            const double x = log_point(p);
            fine[p] = static_cast<float>(db_to_gain(flank_db(x, v, mid, per_octave, x - mid, top, q)));
        }
    }
}

void MultibandMasks::fine_mask_to_bins(int frames, float* bins) const {
    // Bin j covers the fine points j x V .. j x V + V - 1 (V = 4 for
    // N = 4096: the points of j x rate / 4128).
    const int per_bin = fine_span / frames;
    const int half = frames / 2;
    for (int j = 0; j < half; ++j) {
        float sum = 0.0f;
        for (int k = 0; k < per_bin; ++k) sum += fine[j * per_bin + k];
        bins[j] = sum / static_cast<float>(per_bin);
    }
    bins[half] = fine[half * per_bin];
}

void MultibandMasks::split_flat_response(int b, int frames, float flat) {
    for (int j = 0; j <= frames / 2; ++j) {
        const float shape = analysis[b][j];
        float pre = shape, post = 1.0f;
        if (flat > 0.0f) {
            pre = std::min((flat + 1.0f) * shape, 1.0f);
            post = pre > 0.0f ? shape / pre : 0.0f;
        }
        analysis[b][j] = pre;
        synthesis[b][j] = post;
    }
}

void MultibandMasks::normalise(const BandMaskInputs& in) {
    for (int j = 0; j <= in.frames / 2; ++j) {
        float sum = 0.0f;
        for (int b = 0; b < in.bands; ++b) sum += analysis[b][j] * synthesis[b][j];
        const float t = 1.0f / std::max(sum, smallest_sum);
        for (int b = 0; b < in.bands; ++b) {
            if (in.flat > 0.0f) {
                analysis[b][j] *= in.drive;
                synthesis[b][j] *= t;
            } else {
                analysis[b][j] *= in.drive * t;
            }
        }
    }
}

void MultibandMasks::build(const BandMaskInputs& in) {
    if (in.bands < 1 || in.bands > max_bands || in.frames < 16 || in.frames / 2 + 1 > max_bins) return;
    find_edges(in);
    for (int b = 0; b < in.bands; ++b) {
        draw_fine_mask(in, b);
        fine_mask_to_bins(in.frames, analysis[b]);
        split_flat_response(b, in.frames, in.flat);
    }
    normalise(in);
}
