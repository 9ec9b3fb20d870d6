/*
 * Renders a SettingsSummary as a block of text between two 76-dash rules, with one labelled line
 * per processing stage. Each line shows OFF or ON with that stage's parameters.
 */
#include "console/settings_summary.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace console {

namespace {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string& out, const char* format, ...) {
    // Each call's text is cut at 511 characters by vsnprintf.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out += text;
}

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

// An RMS target on the 16-bit scale in dB: 43550 stands for -6 dB RMS.
float rms_db(float value) {
    // The constant is 1 / ln 2, so this is log2(value / 43550). 43550 gives (0 - 1) x 6 = -6 dB,
    // 87100 gives 0 dB, and each doubling adds 6 dB.
    const double log2_ratio = std::log(value / 43550.0) * 1.4426950408889634;
    return static_cast<float>(log2_ratio - 1.0) * 6.0f;
}

}  // namespace

std::string format_settings_summary(const SettingsSummary& s) {
    const std::string rule(76, '-');
    std::string t = rule + "\n";

    appendf(t, "DECLIPPER:      %s\n", on_off(s.declipper));
    appendf(t, "PRE AMP:       x%.2f\n", s.pre_amp);

    t += "NOISE GATE:     ";
    if (s.noise_gate) {
        float v[7];
        // Each band's figure is the overall noise level times that band's level.
        for (int b = 0; b < 7; ++b) v[b] = s.noise_level * s.noise_band_level[b];
        appendf(t, "ON  remove below: %4.1f%% %4.1f%% %4.1f%% %4.1f%% %4.1f%% %4.1f%% %4.1f%%\n", v[0], v[1], v[2],
                v[3], v[4], v[5], v[6]);
    } else {
        t += "OFF\n";
    }

    t += "STEREO:         ";
    // AZIMUTH is printed only when the flag is set and both the limit and the speed are positive.
    t += s.azimuth && s.azimuth_limit > 0.0f && s.azimuth_speed > 0.0f ? "AZIMUTH, " : "No_AZIMUTH, ";
    if (s.stereo_boost) {
        appendf(t, "BOOST x%.2f <x%.2f %s, ", s.boost_strength, s.boost_max_input,
                s.reverb_protect ? "ReverbProtect" : "NoReverbProtect");
    } else {
        t += "No_BOOST, ";
    }
    t += s.stereo_image ? "ST.IMAGE\n" : "No_STIMAGE\n";

    t += "AGC:            ";
    if (s.agc) {
        // The clip share is rounded to the nearest percent: 0.755 gives 76.
        appendf(t, "ON  target: %d (%.2f dB RMS), clip: %d%% (%d bands)\n", static_cast<int>(s.agc_target),
                rms_db(s.agc_target), static_cast<int>(s.agc_clip * 100.0f + 0.5f), s.agc_bands);
    } else {
        t += "OFF\n";
    }

    t += "PRE-EMPHASIS:   ";
    if (s.pre_emphasis) {
        // A pre_emphasis_time of 0 selects 50us; any other value selects 75us.
        appendf(t, "ON  %s\n", s.pre_emphasis_time == 0 ? "50us (FM Europe)" : "75us (FM US)");
    } else if (s.lossy_protection) {
        appendf(t, "ON  %dus (lossy compression protection)\n", static_cast<int>(s.lossy_time));
    } else {
        t += "OFF\n";
    }

    t += "MULTIBAND:      ";
    if (s.multiband) {
        t += "ON  limit:";
        // " %4d" prints as "%5d" up to four digits and still parts a fifth.
        for (float limit : s.band_limit) appendf(t, " %4d", static_cast<int>(limit));
        t += "\n";
        // The equalizer positions are listed only when both the equalizer and its shown flag are
        // set.
        if (s.band_equalizer && s.band_equalizer_shown) {
            t += "                 equalize:";
            for (float position : s.band_equalizer_position) appendf(t, " %4.2f", position);
            t += "\n";
        }
    } else {
        t += "OFF\n";
    }

    t += "BANDPASS:       ";
    if (s.bandpass) {
        appendf(t, "ON  %d-%d Hz\n", static_cast<int>(s.highpass_frequency), static_cast<int>(s.lowpass_frequency));
    } else {
        t += "OFF\n";
    }

    t += "BASS BOOST:     ";
    if (s.bass_boost) {
        appendf(t, "ON  x%.2f (%d-%d Hz)\n", s.bass_strength, static_cast<int>(s.bass_frequency_1),
                static_cast<int>(s.bass_frequency_2));
    } else {
        t += "OFF\n";
    }

    t += "SINGLE BAND:    ";
    if (s.singleband) {
        t += "ON  ";
        if (s.singleband_agc_style) {
            appendf(t, "target: %d (%.2f dB RMS, AGC style)\n", static_cast<int>(s.singleband_max_rms),
                    rms_db(s.singleband_max_rms));
        } else {
            appendf(t, "x%.2f limit: %d\n", s.singleband_max_volume, s.singleband_limit);
        }
    } else {
        t += "OFF\n";
    }

    appendf(t, "PHASE ROTATION: %s\n", on_off(s.phase_rotator));

    t += "FINAL LIMITER:  ";
    if (s.final_limiter) {
        appendf(t, "ON  x%.2f\n", s.final_limiter_amp);
    } else {
        t += "OFF\n";
    }

    t += "LOUDNESS:       ";
    if (s.clip_drive_extra > 0.0f) {
        // The factor shown is the extra drive plus one: an extra of 0.5 prints x1.50.
        appendf(t, "ON  x%4.2f\n", s.clip_drive_extra + 1.0);
    } else {
        t += "OFF\n";
    }

    appendf(t, "HARD LIMIT:     %s\n", on_off(s.hard_limit));
    // De-emphasis is reported ON only when pre-emphasis is also on.
    appendf(t, "DE-EMPHASIS:    %s\n", on_off(s.pre_emphasis && s.de_emphasis_output));
    appendf(t, "POST AMP:      x%.2f\n", s.post_amp);

    t += rule + "\n\n";
    return t;
}

}  // namespace console
