// The FFT band compressor: a band of the FFT multiband compressor (kind 2),
// and on its own the post-AGC compressor (kind 1) and the second singleband
// compressor (kind 0). Processing is not built yet: rows pass unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "filters/curve_record.h"

struct BlockContext;

class FftBandCompressor : public ProcessingStage {
public:
    static constexpr int max_channels = 8;

    // Values of `kind`.
    enum Kind : int { singleband = 0, post_agc = 1, multiband_band = 2 };

    FftBandCompressor(const BusBuffer& bus, int kind);
    void load_defaults() override;
    // Compresses the planar rows (4128 floats apart) in place. Not built yet.
    void process_single(BlockContext* context, float* planar, int channels, int unused = 0);

    int kind = 0;
    float band_drive = 1.0f;         // "Si2Amp"
    float band_output = 1.0f;        // "Si2AmpO" / "Mb3AmpO"
    float density = 1.0f;
    float threshold = 16384.0f;
    float threshold_scale = 1.0f;    // the AGC target for the post-AGC compressor
    float gain_at_hop[max_channels] = {};
    float blended_gain_at_hop[max_channels] = {};
    float limiter_min[max_channels] = {};
    float coupled_gain_at_hop[max_channels] = {};
    float aggressiveness[5] = {};
    // Settings; keys of the singleband compressor 2 / the post-AGC compressor /
    // a multiband band. Defaults by kind come from load_defaults.
    float feedback = 1.0f;               // "Si2FB" / "PACFB" / "Mb3FB"
    float release_hold_ms = 25.0f;       // "Si2Brak" / "PACBrak" / "Si2Brak"
    int32_t detection_type = 0;          // "Si2Dete" / "PACDete" / "Mb3Dete": 0 peak, 1 RMS
    float limit_level = 2097152.0f;      // "Si2Lim" / "PACLim" / "Mb3Lim"
    float ratio = 6.0f;                  // "Si2Rat" / "PACRat" / "Si2Rat"
    float knee_db = 10.0f;               // "Si2Knee" / "PACKnee" / "Si2Knee"
    float band_gate = 512.0f;            // "Si2Gat" / "PACGat" / "Mb3Gat"
    float release_ms = 250.0f;           // "Si2Ups" / "PACUps" / "Si2Ups"
    float attack_ms = 4.0f;              // "Si2Dwn" / "PACDwn" / "Si2Dwn"
    float dynamic_release = 1.0f;        // "Si2DyRi" / "PACDyRi" ("Dynamic release")
    float release_target_pull = 0.0f;    // "Si2DyRi" / "PACDyRi" ("Dynamic release to 0 dB")
    float band_separation = 0.0f;        // "Si2ChSe" / "PACChSe" / "Mb3ChSe"
    uint8_t head_flag = 0;               // "Si2B1770" / "PACB1770" (head)
    uint8_t bass_flag = 0;               // "Si2B1770" / "PACB1770" (bass)
    uint8_t peq_flag = 0;                // "Si2PeqOn" / "PACPeqOn"
    CurveRecord peq_curve;               // "Si2PEQ" / "PACPEQ", dB per curve point
    uint8_t burst_protect = 0;           // "Si2FAOn" / "PACFAOn" / "Mb3FAOn"
    float burst_level_diff = 2.0f;       // "Si2FARat" / "PACFARat" / "Mb3FARat"
    float burst_attack_ms = 1.5f;        // "Si2FAttF" / "PACFAttF" / "Mb3FAttF"
    float burst_release_speedup = 1.0f;  // "Si2FRelF" / "PACFRelF" / "Mb3FRelF"
    float burst_min_drop = 4.0f;         // "Si2FMin" / "PACFMin" / "Mb3FMin"
    float lookahead_ms = 0.0f;           // "Si2Look" / "PACLook" / "Mb3Look"
};
