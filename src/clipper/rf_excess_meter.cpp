#include "clipper/rf_excess_meter.h"

#include <algorithm>
#include <cmath>

#include "composite/spectrum_analyser.h"
#include "stage/memory.h"

namespace {

// The window width: 0.39 x the analyser's rate / 192 kHz.
constexpr float inverse_192k = 5.2083333e-06f;
constexpr float width_factor = 0.39f;
// The carrier at a quarter of the RF rate: a phase step of pi/2 per sample
// (the single-precision value), lowered by the deviation.
constexpr double quarter_turn = 1.5707964f;
// The multiplex at sixteen times the rate is 4096 at 100 %; the phase step
// takes x / 8192 x c with c = 8 x 75 kHz / (16 fs).
constexpr float deviation_unit = 8192.0f;
constexpr int rf_factor = 16;

}  // namespace

RfExcessMeter::RfExcessMeter() {
    for (float*& s : signal) s = aligned_array<float>(signal_floats);
}

RfExcessMeter::~RfExcessMeter() {
    for (float*& s : signal) release_array(s);
}

void RfExcessMeter::prepare(SpectrumAnalyser& analyser, float rate) {
    analyser.sample_rate = 4.0f * rate;
    if (width < 0.0f) width = inverse_192k * analyser.sample_rate * width_factor;
    analyser.compute_rf_spectrum(static_cast<float>(window_points), true, 1, width);
}

float RfExcessMeter::worst_ratio(const SpectrumAnalyser& analyser, const float* rf, int s, float* buffer,
                                 void* work) const {
    for (int j = 0; j < window_points; ++j) buffer[j] = rf[s + j] * analyser.analysis_window[j];
    forward_fft(buffer, window_order, work);
    float r = 0.0f;
    // The Nyquist bin is not tested.
    for (int k = 0; k < window_points / 2; ++k) {
        const float p = buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
        r = std::max(r, p * analyser.mask_weights[k]);
    }
    return r;
}

void RfExcessMeter::measure(const SpectrumAnalyser& analyser, BlockPart part, const float* x,
                            const float* inverse_window, float* excess, int n, float rate) {
    const bool half = part == BlockPart::first_half || part == BlockPart::second_half;
    const int total = rf_factor * n;
    const int half_length = total / 2;
    const int a = part == BlockPart::second_half ? half_length : 0;
    const int b = part == BlockPart::first_half ? half_length : total;
    float* rf = signal[part == BlockPart::second_half ? 1 : 0];
    float* buffer = frame[part == BlockPart::second_half ? 1 : 0];
    void* work = part == BlockPart::second_half ? analyser.second_work_area : analyser.fft_work;
    if (!(rate > 0.0f) || n < 8) return;

    // FM synthesis: X x W undoes the frame window, so 100 % multiplex moves
    // the carrier by 75 kHz.
    const float c = peak_deviation_hz * 8.0f / (16.0f * rate);
    double p = 0.0;
    auto synthesise = [&](int i, float xi, float wi) {
        rf[i] = static_cast<float>(std::sin(p));
        p = p + quarter_turn * static_cast<double>(1.0f - xi * wi * c / deviation_unit);
    };
    for (int i = a; i < b; ++i) synthesise(i, x[i], inverse_window[i / rf_factor]);
    // A half runs on into its own start, without a break in the phase.
    if (half)
        for (int i = b; i < b + window_points; ++i)
            synthesise(i, x[i - half_length], inverse_window[i / rf_factor - n / 2]);

    for (int i = a; i < b; ++i) excess[i] = inside_mask;
    const int length = b - a;
    if (length >= window_points) {
        const int windows = (length - 100) / window_hop;
        for (int j = 0; j < windows; ++j) {
            const int s = a + window_hop * j;
            const float r = worst_ratio(analyser, rf, s, buffer, work);
            if (r > 1.0f) {
                const float e = std::sqrt(r);
                for (int u = s; u < s + window_points; ++u) excess[u] = std::max(excess[u], e);
            }
        }
    }
    if (!half) return;
    // The seam: windows over the half's end and its continuation; what lies
    // beyond the end lands on the half's start.
    for (int t = 0; t < seam_windows; ++t) {
        const int s = b - 100 + window_hop * t;
        if (s < a) continue;
        const float r = worst_ratio(analyser, rf, s, buffer, work);
        if (r > 1.0f) {
            const float e = std::sqrt(r);
            for (int u = s; u < s + window_points; ++u) {
                const int v = u < b ? u : u - half_length;
                excess[v] = std::max(excess[v], e);
            }
        }
    }
}
