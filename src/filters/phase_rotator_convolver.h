// The phase rotator for block orders 11 and up: an all-pass that rotates the
// phase of every bin by a designed curve, 0 up to the start frequency and
// growing towards `PrRot` whole turns above it. Spreading a peak's
// frequencies in time makes speech and music peaks more symmetric, so the
// clipper removes less for the same loudness.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class PhaseRotatorConvolver : public ProcessingStage {
public:
    static constexpr int max_order = 12;
    static constexpr int max_bins = 2048;

    explicit PhaseRotatorConvolver(const BusBuffer& bus);
    void load_defaults() override;
    // Order k, N and masks; no frame layout (N at most 4096).
    void set_order(int k) { set_frame_size(k); }
    // Rebuilds the rotation tables for the sample rate, N and the four
    // settings when one of them changed (raises `PrFrq` and `PrSpd` to at
    // least 1 first).
    void design_phase();
    // Rotates the block of N interleaved frames in place, circularly over
    // the block: every bin below N/2 is multiplied by e^(-i phi), the top
    // bin is kept. `work` receives the packed spectrum (4 (N/2 + 2) floats);
    // the six ints are not read.
    void process(float* work, float* block, int = 0, int = 0, int = 0, int = 0, int = 0, int = 0);

    float PrFrq = 700.0f;     // start frequency, Hz
    float PrSpd = 1400.0f;    // initial speed, Hz
    float PrRot = 4.0f;       // rotations
    float PrSmoot = 0.98f;    // smoothness, 0..1
    int rotation_bins = 0;    // min(N/2, trunc(N x 10000 / rate))
    uint8_t rotation_ready = 0;
    uint8_t display_updated = 0;  // one-shot: new phase rotation display data
    float rotation_cos[max_bins] = {};
    float rotation_sin[max_bins] = {};
    float rotation_phase[max_bins] = {};
    // The inputs of the last design.
    float stored_rate = -1.0f;
    int stored_n = 0;
    float stored_start = 0.0f, stored_speed = 0.0f, stored_smooth = 0.0f, stored_rotations = 0.0f;
};
