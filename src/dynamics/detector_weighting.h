// The spectral weighting of the band compressor's detector: what the
// compressor listens to, per FFT bin.
//
// Three optional parts multiply: the bass roll-off and the presence lift of
// the loudness weighting of ITU-R BS.1770, each approximated by straight
// lines, and a user curve in dB (the PEQ side chain). The curve is limited to
// a slope of 2 dB per bin first, so a narrow peak cannot make the detector
// ring.
#pragma once

#include <cstdint>

struct CurveRecord;

class DetectorWeighting {
public:
    static constexpr int max_bins = 2049;         // N/2 + 1 for N up to 4096
    static constexpr float curve_slope_db = 2.0f; // largest step between neighbouring bins

    // Both tables start zero: inside a stage from `new` they are fresh zero
    // pages already, elsewhere the constructor clears them.
    DetectorWeighting();

    // Rebuilds `weights` for an N-point transform (N up to 4096) when the
    // rate, N, a flag or (with the PEQ flag) the curve's change counter
    // differs from the last build. `curve` is read only with the PEQ flag.
    // Returns true when the weights were rebuilt.
    bool update(float rate, int n, uint8_t bass, uint8_t head, uint8_t peq, const CurveRecord* curve);
    // Forgets the last build, so that the next update rebuilds.
    void invalidate() { built_n = -1; }

    // The weight of bin i, 0 .. N/2.
    float weights[max_bins];

    float built_rate = -1.0f;
    int built_n = -1;
    uint8_t built_bass = 0, built_head = 0, built_peq = 0;
    int32_t built_counter = 0;

private:
    float curve_db_[max_bins];
};

// The bass part of the loudness weighting at f Hz (1 from 300 Hz up).
float loudness_bass_weight(float f);
// The presence part of the loudness weighting at f Hz (1 below 400 Hz).
float loudness_head_weight(float f);
