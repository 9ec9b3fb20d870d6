// The RF spectrum analyser: shows what the multiplex does on air. It
// frequency-modulates a carrier with the multiplex (75 kHz peak deviation
// for a full-scale sample), measures the power spectrum of that FM signal
// around the carrier and keeps max-hold amplitudes at 245 display points,
// 152.5 kHz below to 152.5 kHz above the carrier in steps of 1250 Hz
// (amplitude 1.0 is the unmodulated carrier). The clipper's RF check uses a
// second instance for its analysis window and its RF mask weights only.
//
// The display points lie inside the analysed bins only at rates above about
// 154.9 kHz; below that (44.1 kHz included) the points outside show nothing.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class SpectrumAnalyser : public ProcessingStage {
public:
    static constexpr int display_points = 245;
    static constexpr int display_offset = 6;        // entry of display point 0 in `peak_spectrum`
    static constexpr int peak_entries = 256;
    static constexpr int block_order = 12;          // N = 4096 samples per analysis
    static constexpr int hop_samples = 3072;        // one analysis per 3072 samples
    static constexpr int upsampling = 4;            // the block is upsampled to 4N
    static constexpr int frame_order = 8;           // 256-point frames of the FM signal
    static constexpr int max_window_points = 256;   // 128 x the largest multiple
    static constexpr int max_mask_bins = 128;

    // On `bus`, with a second FFT work area of its own (the clipper's
    // instance uses it for its second half).
    SpectrumAnalyser(const BusBuffer& bus, void* second_work, int unused = 0);
    ~SpectrumAnalyser() override;
    // Changes nothing of the analysis.
    void load_defaults() override {}
    // Order 12, N 4096, hop 3072 and an upsampled block of 16384.
    void set_fixed_geometry();

    // One multiplex sample (16-bit scale); every 3072 samples an analysis of
    // the last 4096 is folded into `peak_spectrum`.
    void push_sample(float x);
    // Builds the Gaussian analysis window of `length_unit` x `multiple`
    // points (multiple 1 or 2) for the window width `width` and the display
    // points' bins when the length, the rate or the width changed, and with
    // `mask` the RF mask weights (64 x multiple bins).
    void compute_rf_spectrum(float length_unit, bool mask, int multiple, float width);

    // Steps of an analysis, in order.
    void upsample_block();
    void modulate_carrier();
    void measure_power();
    void fold_display_points();

    float peak_spectrum[2][peak_entries] = {};  // max hold; readers clear them independently
    int32_t spectrum_count = 0;                 // analyses folded into peak_spectrum
    float* sample_ring = nullptr;               // the last N samples
    float* block = nullptr;                     // windowed block, its padded spectrum, the upsampled block
    float* fm_signal = nullptr;                 // 4N samples of the simulated FM signal
    int write_pos = 0;
    int hop_count = 0;
    float power[max_window_points] = {};        // per bin, the largest power over the frames
    float frame[max_window_points + 2] = {};
    float analysis_window[max_window_points] = {};
    float mask_weights[max_mask_bins] = {};     // inverse allowed power per bin
    // Display point d: bin `bin_map[d]` and the fraction towards the next;
    // -1 where the point falls outside the analysed bins.
    int bin_map[display_points] = {};
    float bin_fraction[display_points] = {};
    float window_sum = 0.0f;
    float built_length = -1.0f;                 // the window length, rate and width the tables were built for
    float built_rate = -1.0f;
    float built_width = -1.0f;
    int hop_length = hop_samples;
    int upsampled_length = 16384;
    float upsampled_rate = -1.0f;               // the clipper's RF check stores 4 x its rate here
    void* second_work_area = nullptr;
    // The window width of the display analyses, taken from the rate at the
    // first sample and kept.
    float display_width = -1.0f;

private:
    void build_window(float length, int points, float width);
    void build_bin_map(int points);
    void build_mask(int multiple);
};
