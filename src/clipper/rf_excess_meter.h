// The measuring half of the RF-spectrum check: it models the transmitter,
// frequency-modulating a carrier with the clipped multiplex (75 kHz
// deviation at 100 % multiplex), cuts the RF signal into 128-sample windows
// at a hop of 28 and records for every multiplex sample by how much the
// worst spectral line of the windows that cover it exceeds the emission
// mask. The window and the mask weights are those of the coordinator's RF
// spectrum analyser: |X_k|^2 x weight_k > 1 marks a bin above the mask.
//
// The RF signal runs at sixteen times the channel rate with the carrier at a
// quarter of that. A half of the frame is measured as if it were periodic:
// its last windows run on into a continuation made from its own first
// samples, and what they find lands on the half's start as well.
#pragma once

#include "clipper/clip_primitives.h"

class SpectrumAnalyser;

class RfExcessMeter {
public:
    static constexpr int window_points = 128;
    static constexpr int window_order = 7;
    static constexpr int window_hop = 28;
    static constexpr int seam_windows = 4;
    static constexpr int signal_floats = 16 * clip_max_frames + window_points;
    // Where no window exceeds the mask.
    static constexpr float inside_mask = 0.1f;
    // 75 kHz deviation at 100 % multiplex (4096 at sixteen times the rate).
    static constexpr float peak_deviation_hz = 75000.0f;

    RfExcessMeter();
    ~RfExcessMeter();
    RfExcessMeter(const RfExcessMeter&) = delete;
    RfExcessMeter& operator=(const RfExcessMeter&) = delete;

    // On the master before any half runs: the analyser's rate (four times
    // the channel rate `rate`), its window and its mask weights. The window
    // width is taken from the first rate and kept.
    void prepare(SpectrumAnalyser& analyser, float rate);

    // Measures `part` of the sixteen-times multiplex x of a frame of n
    // channel samples; `inverse_window` (n values, the whole or the split
    // table) undoes the frame window. Writes excess[u] for every sample u
    // of the part: 0.1 inside the mask, else the square root of the worst
    // power ratio over it.
    void measure(const SpectrumAnalyser& analyser, BlockPart part, const float* x, const float* inverse_window,
                 float* excess, int n, float rate);

    float width = -1.0f;
    float* signal[2] = {};               // the RF signal: whole frame and part 1, part 2
    float frame[2][window_points + 2] = {};

private:
    // The largest weighted bin power of the window starting at s of `rf`.
    float worst_ratio(const SpectrumAnalyser& analyser, const float* rf, int s, float* buffer, void* work) const;
};
