// The clipper's settings as one lane sees them: copies that the clipper
// writes into every lane before each block, so that a lane never sees a
// setting change half way through a block.
#pragma once

#include <cstdint>

struct LaneSettings {
    float sample_rate = 44100.0f;
    int block_length = 0;    // frames a block shares with the previous one
    int overlap_length = 0;  // the same, as the masking pass reads it
    int strictness = 6;      // "LdQual" (or "LdQualCo" when clipping composite)
    uint8_t remove_dc = 0;   // "LdBsDc"
    float softness = 0.1f;   // "LdRefl"
    uint8_t shortcuts = 1;   // "LdOverLq": shorter 256-point ramps
    uint8_t oversampling_shortcuts = 1;  // "LdOverLq": oversampling split
    float dirty_mids = 0.0f;   // "LdDisMi"
    float dirty_bass = 0.0f;   // "LdDisBs"
    float dirty_highs = 0.0f;  // "LdDisHi"
    uint8_t protect_tones = 1;    // "LdDisPr"
    uint8_t bass_protection = 1;  // "LdBsEnab"
    float deep_bass_lowest = 0.71f;      // "LdBsClDy"
    float deep_bass_boost_edge = 80.0f;  // "LdBsClF1", Hz
    float deep_bass_end_edge = 220.0f;   // "LdBsClF2", Hz
    float deep_bass_highest = 0.91f;     // "LdBsClSt"
    float mids_sensitivity = 1.5f;       // "LdSensMi"
    float highs_sensitivity = 1.0f;      // "LdSensHi"
    float block_sensitivity = 0.75f;     // no setting
    float tone_width_limit = 4.0f;       // bound of the tone smoothing's half width
    float tone_peak_steepness = 0.3f;    // "LdSmooSt"
    float allowed_highs_distortion = 0.01f;  // "LdHiDiAl"
    uint8_t reduce_asymmetric_bass = 1;  // "LdAsymBs"
    float delay_time = 0.033f;           // "LdBsDely", seconds
    float delay_level = 1.0f;            // "LdBsDeMx"
    float release_speed = 20.0f;         // "LdBsDeRs", Hz
    float relative_sensitivity = 0.5f;   // "LdBsDeSt"
    float highs_priority = 0.05f;        // "LdHiPrio"
    float tone_hold = 0.0f;              // "LdBsShSt"
    float tone_hold_edge = 160.0f;       // "LdBsShFr", Hz
    float time_spread_short = 0.2f;      // "LdTimeSh"
    float time_spread_medium = 0.2f;     // "LdTimeMi"
    float frame_fill = 2.0f;             // "LdAirSho"
    float block_fill = 0.0f;             // "LdAirLon"
    float fill_peak_cut = 0.5f;          // "LdAirSen"
    int bass_clip_strictness = 4;        // "LdBsClSt" (bass)
    int highs_clip_strictness = 3;       // "LdBsClSt" (highs)
    int highs_gap_mode = 0;              // 0 off, 1 or 2 repetitions
    uint8_t composite_mode = 0;
    float composite_scale = 1.0f;        // share of the composite left to the audio
    float positive_peak_factor = 1.0f;
    float negative_peak_factor = 1.0f;
    // The block's window tables: per frame, and per interleaved pair (x2).
    const float* analysis_window_x2 = nullptr;
    const float* overlap_weights_x2 = nullptr;
    const float* analysis_window = nullptr;
    const float* overlap_weights = nullptr;
    const float* inverse_window = nullptr;
};
