// The settings summary printed with -v/-V: one fixed block of lines that says
// which processing is on and with what main values. The values are the
// engine's own (linear factors, Hz, 16-bit scale); each field names the
// setting key it comes from.
#pragma once

#include <string>

namespace console {

struct SettingsSummary {
    bool declipper = false;                   // DcEnable
    float pre_amp = 1.0f;                     // MainPreA
    bool noise_gate = false;                  // NoisEnab
    float noise_level = 0.0f;                 // NoisLevl
    float noise_band_level[7] = {};           // NoisLvl1 .. NoisLvl7
    bool azimuth = false;                     // StAzimEn
    float azimuth_limit = 0.0f;               // StAzLim
    float azimuth_speed = 0.0f;               // StAzSpd
    bool stereo_boost = false;                // StBoosEn
    float boost_strength = 0.0f;              // StBoStr
    float boost_max_input = 0.0f;             // StBoMxIn
    bool reverb_protect = false;              // StBoRevb
    bool stereo_image = false;                // StImagEn
    bool agc = false;                         // AgEnable
    float agc_target = 0.0f;                  // AgTarget
    float agc_clip = 0.0f;                    // AgRmPA1
    int agc_bands = 0;                        // AgBands
    bool pre_emphasis = false;                // FmPreOn
    int pre_emphasis_time = 0;                // FmPreTm: 0 for 50 us, else 75 us
    bool lossy_protection = false;            // LoEnab
    float lossy_time = 0.0f;                  // LoTime
    bool multiband = false;                   // MbEnable
    float band_limit[10] = {};                // MbMaxB01 .. MbMaxB10
    bool band_equalizer = false;              // MbEnEq
    bool band_equalizer_shown = false;        // MbEnEqBf
    float band_equalizer_position[10] = {};   // MbEquB01 .. MbEquB10
    bool bandpass = false;                    // BpEnable
    float highpass_frequency = 0.0f;          // BpHigFrq
    float lowpass_frequency = 0.0f;           // BpLowFrq
    bool bass_boost = false;                  // BbEnable
    float bass_strength = 0.0f;               // BbStren
    float bass_frequency_1 = 0.0f;            // BbFrq1
    float bass_frequency_2 = 0.0f;            // BbFrq2
    bool singleband = false;                  // SiEnab
    bool singleband_agc_style = false;        // SiAgc
    float singleband_max_rms = 0.0f;          // SiAgMaxV
    float singleband_max_volume = 0.0f;       // SiMaxVol
    int singleband_limit = 32767;             // the singleband compressor's integer limit
    bool phase_rotator = false;               // PrEnable
    bool final_limiter = false;               // FiLiEnab
    float final_limiter_amp = 0.0f;           // FiLiAmp
    float clip_drive_extra = 0.0f;            // LdVal - 1.0
    bool hard_limit = false;                  // HaEnab
    bool de_emphasis_output = false;          // FmPreOut
    float post_amp = 1.0f;                    // MainPosA
};

// The whole block, from its opening line of dashes to the blank line after
// its closing one.
std::string format_settings_summary(const SettingsSummary& s);

}  // namespace console
