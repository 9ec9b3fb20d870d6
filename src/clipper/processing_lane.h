// One channel's lane of the look-ahead clipper. Per block it analyses how
// much distortion each frequency may take, optionally clips the bass on its
// own against the masking envelope (the bass protection pass), protects the
// gap above 3.8 kHz where the clipping of the highs would fill it, and then
// clips its working signal in iterations: each clips the samples against
// full scale times the block's analysis window (at the channel rate or
// oversampled) and pulls the spectrum back under the allowed limits, on the
// whole block and on 256- and 1024-point frames.
//
// Each lane has its own bus (and so its own FFT work area); lane i clips
// channel i, lanes 1 to 7 on worker threads, and touches nothing but itself
// and the rows handed to it.
#pragma once

#include <cstdint>

#include "clipper/allowed_distortion.h"
#include "clipper/band_sum.h"
#include "clipper/clip_primitives.h"
#include "clipper/distortion_masking.h"
#include "clipper/frame_spectral_clipper.h"
#include "clipper/lane_settings.h"
#include "stage/processing_stage.h"

class ProcessingLane : public ProcessingStage {
public:
    // Working rows hold an oversampled block: 4 x 4096 + 8 floats and more.
    static constexpr int working_row_floats = 32800;
    static constexpr int frame_window_length = 256;

    explicit ProcessingLane(const BusBuffer& bus);
    ~ProcessingLane() override;
    // The state carried between blocks back to its start.
    void load_defaults() override;
    // The settings of `load_defaults`, without clearing the masking's state.
    void load_default_settings();
    void set_order(int k) { set_frame_size(k); }

    // Clips one block of the channel: the analysis, the bass protection pass
    // (when on), the highs gap protection (when on) and the main pass;
    // writes the output row (not in composite mode) and the energy ratio.
    // `frame_row` is scratch of 2^k + 32 floats; in, clean and out hold
    // 2^k samples (out may be in).
    void process(float* frame_row, const float* in, const float* clean, float* out, uint8_t lane_flag);

    // The working row that holds the signal (0 or 1).
    float* working_row(int r) const { return r == 0 ? row0 : row1; }

    LaneSettings settings;
    EnvelopeClipper clipper;
    ToneSmoothing smoothing;
    AllowedDistortion analysis{settings};
    DistortionMasking masking{settings};
    HighsDistortionLimiter highs_limiter;
    BandSum band_sum;
    BandRows bands;
    float* row0 = nullptr;
    float* row1 = nullptr;             // also the frame clipper's overlap sum
    float* gap_input = nullptr;
    float* gap_trial = nullptr;
    float* gap_spectrum = nullptr;
    float* clip_reference = nullptr;   // reference of the frame clipper
    float frame_window[frame_window_length] = {};
    float output_energy_ratio = 1.0f;

    // The frame clipper on this lane's buffers.
    FrameSpectralClipper frame_clipper() const {
        return FrameSpectralClipper(clip_reference, analysis.short_frame_limits, row1, frame_window);
    }
};
