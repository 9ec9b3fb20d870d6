// Settings at their extremes through the program: a settings file holding
// the values that once crashed the engine or silenced it (the declipper's
// thresholds at 0, multiband speeds and curve points far beyond their
// limits) processes a loud, partly clipped programme to an output of the
// input's length, without a stretch of exact zeros while the input plays
// and at the programme's level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "program_runner.h"
#include "support/programme_signal.h"

using namespace e2e;

TEST(ProgramSettingsExtremes, ValuesThatOnceFailedProcessToFullLength) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"declipper thresholds at 0, multiband speeds far beyond",
         "[Declipper]\r\nEnabled=1\r\nMaybe clipped if below (relative)=0\r\nNot clipped if below (absolute)=0\r\n"
         "[Multiband Compressor]\r\nEnabled=1\r\nAttack speed - Band 3=-10\r\nDecay speed - Band 5=-10\r\n"
         "Attack speed - Band 6=11\r\n[Stereo]\r\nStereo Boost Enabled=1\r\n"},
        // Curve points far beyond their limits: a gain of 10^(2100/20) is
        // infinite, a delay of 3e38 summed into a phase too.
        {"equaliser's top points at 2100 dB",
         "[Equalizer]\r\nEnabled=1\r\nPEQ 21908 Hz=2100\r\nPEQ 22584 Hz=2100\r\nPEQ 23281 Hz=2100\r\n"},
        {"pre-amplifier at 3e38", "[Common]\r\nPre amplifier=3e38\r\n"},
        // A cut far below the limit, stretched by the slope limit of 2 dB a
        // bin over the whole spectrum, silenced everything (-88 dBFS for
        // the treble points at ten spans below).
        {"equaliser's top two points at -3e38",
         "[Equalizer]\r\nEnabled=1\r\nPEQ 22584 Hz=-3e38\r\nPEQ 23281 Hz=-3e38\r\n"},
        {"equaliser's points from 6299 to 14313 Hz at -2100 dB", [] {
             std::string t = "[Equalizer]\r\nEnabled=1\r\n";
             for (int i = 0; i < 256; ++i) {
                 const int hz = static_cast<int>(10.0 * std::pow(2400.0, i / 256.0) + 0.5);
                 if (hz >= 6299 && hz <= 14313) t += "PEQ " + std::to_string(hz) + " Hz=-2100\r\n";
             }
             return t;
         }()},
        {"phase equaliser's top points at 3e38",
         "[Phase Equalizer]\r\nEnabled=1\r\nPEQ 21908 Hz=3e38\r\nPEQ 22584 Hz=3e38\r\nPEQ 23281 Hz=3e38\r\n"},
    };
    constexpr long frames = 2 * 44100;
    const std::vector<float> music = music_programme(frames, [](double) { return 9000.0; });
    std::vector<std::int16_t> in(music.size());
    for (size_t i = 0; i < music.size(); ++i) in[i] = static_cast<std::int16_t>(std::clamp(music[i], -26214.0f, 26214.0f));

    for (const Case& c : cases) {
        const test_support::TempDir dir;
        const std::string settings = dir.file("extremes.vxs");
        test_support::write_file(settings, test_support::Bytes(c.text.begin(), c.text.end()));
        const ProcessedSamples out = process_samples(dir, settings, in);
        EXPECT_EQ(out.run.exit_code, 0) << c.what << ": " << out.run.err;
        ASSERT_EQ(out.samples.size(), in.size()) << c.what;
        // Past the program's delay (well under a second) the output moves.
        long longest_zeros = 0, zeros = 0;
        for (size_t f = 44100; f < frames; ++f) {
            zeros = out.samples[2 * f] == 0 && out.samples[2 * f + 1] == 0 ? zeros + 1 : 0;
            longest_zeros = std::max(longest_zeros, zeros);
        }
        EXPECT_LT(longest_zeros, 64) << c.what;
        // The programme's level, not a floor of dither.
        double sum = 0.0;
        for (size_t i = 2 * 44100; i < out.samples.size(); ++i) sum += double(out.samples[i]) * out.samples[i];
        EXPECT_GT(10.0 * std::log10(sum / double(out.samples.size() - 2 * 44100) / (32768.0 * 32768.0) + 1e-30),
                  -40.0)
            << c.what;
    }
}
