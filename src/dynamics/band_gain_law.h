// The static curve of the FFT band compressor: the gain a steady level
// settles at, from the threshold T, the ratio R and a soft knee of k dB.
//
// Above the knee the gain is (T / x)^h with h = 1 - 1/R; below it 1; across
// the knee (T / e .. T x e with e = 10^(k / 20)) a curve that joins both
// smoothly. Both parts come from 130-entry tables over 0 .. 129/128 read with
// linear interpolation, so a level costs two table reads, not a power.
#pragma once

class BandGainLaw {
public:
    static constexpr int entries = 130;
    static constexpr float table_scale = 128.0f;  // table position of the value 1
    // The smallest threshold the curve works with, in sample units: a
    // threshold at or below 0 would put every level above the knee at a
    // gain of 0, which the followers cannot climb out of.
    static constexpr float smallest_threshold = 1e-3f;

    // Rebuilds the tables when the knee, the slope h or the threshold
    // differs from the last build; the curve points follow every call.
    // Returns true when the tables were rebuilt.
    bool update(float knee_db, float ratio, float threshold);

    // The static gain of a level x.
    float gain(float x) const {
        if (x >= knee_top) return lookup(gain_law, threshold_position / x);
        if (x > knee_bottom) return lookup(knee_law, x * knee_position);
        return 1.0f;
    }

    // x^h at j / 128.
    float gain_law[entries] = {};
    // The knee: 1 up to the knee's bottom, k^h at its top, in table
    // positions relative to the top of the knee.
    float knee_law[entries] = {};
    float threshold = 1.0f;     // T
    float knee_top = 1.0f;      // A = T x e
    float knee_bottom = 1.0f;   // W = T / e
    float threshold_position = table_scale;  // T x 128: T / x x 128 is the law's table position
    float knee_position = table_scale;       // 128 / A: x x 128 / A is the knee's table position
    // The values the tables were built from (-1: never built).
    float built_knee = -1.0f;
    float built_slope = -1.0f;
    float built_threshold = -1.0f;

private:
    // Linear interpolation at position p, held inside the table. A NaN
    // position (an infinite level over an infinite threshold) reads the
    // table's start instead of an index outside it.
    static float lookup(const float* table, float p) {
        if (p != p) p = 0.0f;
        p = p < 0.0f ? 0.0f : (p > table_scale ? table_scale : p);
        const int j = static_cast<int>(p);
        const float f = p - static_cast<float>(j);
        return table[j] * (1.0f - f) + table[j + 1] * f;
    }
};
