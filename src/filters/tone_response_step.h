// The composite side's spectral step: shapes a packed stereo spectrum with a
// gain and a phase that vary linearly across 20 fixed bands from 0 Hz to
// 192 kHz, after the test-tone stage's 19 response points. Tone modes can
// double one sideband of the 38 kHz stereo subcarrier and remove the other,
// or turn the 19 kHz pilot's phase. The test-tone stage runs it on every
// frame of the multiplex that is streamed through it.
#pragma once

class ProcessingStage;

struct ToneResponse {
    static constexpr int points = 19;
    // The band edges of the points, Hz.
    static constexpr float edges_hz[points] = {20,    40,    80,    160,   320,   640,   1280,
                                               2560,  5120,  10240, 19000, 23000, 28000, 33000,
                                               38000, 43000, 48000, 53000, 57000};
    // The edges below the first point and above the last.
    static constexpr float bottom_hz = 0.0f;
    static constexpr float top_hz = 192000.0f;
    // Tone modes that change the response.
    static constexpr int mode_by_sub_mode = -1;
    static constexpr int pilot_turn = 3;
    static constexpr int lower_sideband = 4;
    static constexpr int upper_sideband = 5;
    static constexpr int sub_mode_lower = -2;
    static constexpr int sub_mode_upper = -3;

    const float* phase_points = nullptr;  // half-turns at the edges
    const float* gain_points = nullptr;   // linear gains at the edges
    int sub_mode = 0;
    int mode = 0;
};

// Shapes the packed spectrum (bins 0 to N/2 of the stage's N, at the
// stage's rate) in place: each bin's four floats times the band's
// interpolated gain, each channel's value turned by e^(-i pi phase). The
// stage's frame means are scaled by the first stored gain point and the
// top bin N/2 is cleared.
void stft_spectral_step(ProcessingStage& stage, const ToneResponse& response, float* packed);
