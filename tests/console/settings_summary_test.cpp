/*
 * Checks the text block that console::format_settings_summary builds from a SettingsSummary. One
 * test fills every field and compares the whole block, which opens and closes with a rule of 76
 * dashes and ends in a blank line. The other runs a table of cases, each starting from a default
 * summary, checking that one line appears and one text does not, so each other wording is pinned
 * down without restating the rest of the block.
 */
#include "console/settings_summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using console::SettingsSummary;

// The values show how numbers print: band limits of 1000.7 times 1 to 10 come out as 1000, 2001,
// 3002, 4002, so fractions are cut rather than rounded, as the high-pass 30.9 printing 30 and the
// bass 120.5 printing 120 also show.
TEST(SettingsSummary, WholeBlockWithEveryStageOn) {
    SettingsSummary s;
    s.declipper = true;
    s.pre_amp = 4.0f;
    s.noise_gate = true;
    s.noise_level = 2.0f;
    // Levels of 0.5 to 3.5 are expected as 1.0% to 7.0%, twice each value.
    for (int b = 0; b < 7; ++b) s.noise_band_level[b] = 0.5f * (b + 1);
    s.azimuth = true;
    s.azimuth_limit = 1.0f;
    s.azimuth_speed = 1.0f;
    s.stereo_boost = true;
    s.boost_strength = 1.5f;
    s.boost_max_input = 2.25f;
    s.reverb_protect = true;
    s.stereo_image = true;
    s.agc = true;
    s.agc_target = 43550.0f;
    s.agc_clip = 0.505f;
    s.agc_bands = 2;
    s.pre_emphasis = true;
    // A pre-emphasis time of 0 is expected as 50us (FM Europe); the second test expects 1 to give
    // 75us (FM US).
    s.pre_emphasis_time = 0;
    s.multiband = true;
    for (int b = 0; b < 10; ++b) s.band_limit[b] = 1000.7f * (b + 1);
    // The equalize line needs band_equalizer, band_equalizer_shown and the multiband stage all on;
    // the second test leaves out one of these at a time and expects no equalize text.
    s.band_equalizer = s.band_equalizer_shown = true;
    for (int b = 0; b < 10; ++b) s.band_equalizer_position[b] = 0.25f * b;
    s.bandpass = true;
    s.highpass_frequency = 30.9f;
    s.lowpass_frequency = 15000.0f;
    s.bass_boost = true;
    s.bass_strength = 1.25f;
    s.bass_frequency_1 = 60.0f;
    s.bass_frequency_2 = 120.5f;
    s.singleband = true;
    s.singleband_max_volume = 1.1f;
    s.phase_rotator = true;
    s.final_limiter = true;
    s.final_limiter_amp = 0.9f;
    // The loudness line prints one plus this extra drive, so 0.5 gives x1.50 and 0.25 gives x1.25.
    s.clip_drive_extra = 0.5f;
    s.hard_limit = true;
    s.de_emphasis_output = true;
    s.post_amp = 1.0f;

    const std::string rule(76, '-');
    EXPECT_EQ(console::format_settings_summary(s),
              rule + "\n"
              "DECLIPPER:      ON\n"
              "PRE AMP:       x4.00\n"
              "NOISE GATE:     ON  remove below:  1.0%  2.0%  3.0%  4.0%  5.0%  6.0%  7.0%\n"
              "STEREO:         AZIMUTH, BOOST x1.50 <x2.25 ReverbProtect, ST.IMAGE\n"
              "AGC:            ON  target: 43550 (-6.00 dB RMS), clip: 51% (2 bands)\n"
              "PRE-EMPHASIS:   ON  50us (FM Europe)\n"
              "MULTIBAND:      ON  limit: 1000 2001 3002 4002 5003 6004 7004 8005 9006 10007\n"
              "                 equalize: 0.00 0.25 0.50 0.75 1.00 1.25 1.50 1.75 2.00 2.25\n"
              "BANDPASS:       ON  30-15000 Hz\n"
              "BASS BOOST:     ON  x1.25 (60-120 Hz)\n"
              "SINGLE BAND:    ON  x1.10 limit: 32767\n"
              "PHASE ROTATION: ON\n"
              "FINAL LIMITER:  ON  x0.90\n"
              "LOUDNESS:       ON  x1.50\n"
              "HARD LIMIT:     ON\n"
              "DE-EMPHASIS:    ON\n"
              "POST AMP:      x1.00\n" +
                  rule + "\n\n");
}

TEST(SettingsSummary, AlternativeForms) {
    struct Case {
        std::function<void(SettingsSummary&)> set;
        std::string line;  // a line the block must hold
        std::string absent;  // a text it must not hold
    };
    // Each entry sets only what its wording needs: an azimuth switch with a limit but its speed
    // left at the default still prints No_AZIMUTH, lossy protection at 17.9 shows 17us in the
    // pre-emphasis line, and an extra drive of 0 turns loudness OFF.
    const Case cases[] = {
        {[](SettingsSummary&) {}, "DECLIPPER:      OFF\n", "equalize"},
        {[](SettingsSummary&) {}, "STEREO:         No_AZIMUTH, No_BOOST, No_STIMAGE\n", "ST.IMAGE"},
        {[](SettingsSummary& s) { s.azimuth = true; s.azimuth_limit = 1.0f; }, "STEREO:         No_AZIMUTH, ", "STEREO:         AZIMUTH"},
        {[](SettingsSummary& s) { s.stereo_boost = true; s.boost_strength = 2.0f; s.boost_max_input = 3.0f; },
         "BOOST x2.00 <x3.00 NoReverbProtect, ", "No_BOOST"},
        {[](SettingsSummary& s) { s.lossy_protection = true; s.lossy_time = 17.9f; },
         "PRE-EMPHASIS:   ON  17us (lossy compression protection)\n", "FM Europe"},
        {[](SettingsSummary& s) { s.pre_emphasis = true; s.pre_emphasis_time = 1; s.de_emphasis_output = false; },
         "PRE-EMPHASIS:   ON  75us (FM US)\n", "DE-EMPHASIS:    ON"},
        {[](SettingsSummary& s) { s.multiband = true; s.band_equalizer = true; }, "MULTIBAND:      ON  limit:", "equalize"},
        {[](SettingsSummary& s) { s.band_equalizer = s.band_equalizer_shown = true; }, "MULTIBAND:      OFF\n", "equalize"},
        // Wide values keep a blank before them.
        {[](SettingsSummary& s) {
             // Limits print right-aligned in five-wide fields after a blank, so 10000 and 12345
             // never run together and unset bands show as padded zeros; a negative and a two-digit
             // equalizer position keep their blank too.
             s.multiband = s.band_equalizer = s.band_equalizer_shown = true;
             s.band_limit[0] = 10000.0f;
             s.band_limit[1] = 12345.0f;
             s.band_equalizer_position[0] = -1.5f;
             s.band_equalizer_position[1] = 12.25f;
         },
         "limit: 10000 12345    0    0    0    0    0    0    0    0\n"
         "                 equalize: -1.50 12.25 0.00 0.00", "1000012345"},
        {[](SettingsSummary& s) { s.singleband = true; s.singleband_agc_style = true; s.singleband_max_rms = 87100.0f; },
         "SINGLE BAND:    ON  target: 87100 (0.00 dB RMS, AGC style)\n", "limit"},
        {[](SettingsSummary& s) { s.clip_drive_extra = 0.0f; }, "LOUDNESS:       OFF\n", "x1.00\nHARD"},
        {[](SettingsSummary& s) { s.clip_drive_extra = 0.25f; }, "LOUDNESS:       ON  x1.25\n", "LOUDNESS:       OFF"},
    };
    // Every case starts from a fresh default summary; on failure the wanted text and the whole
    // block are printed.
    for (const Case& c : cases) {
        SettingsSummary s;
        c.set(s);
        const std::string text = console::format_settings_summary(s);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.line << "\n" << text;
        EXPECT_EQ(text.find(c.absent), std::string::npos) << c.absent << "\n" << text;
    }
}

}  // namespace
