// Settings at their extremes through the program: a settings file holding
// the values that once crashed the engine or silenced it with a NaN (the
// declipper's thresholds at 0, multiband speeds far beyond their limits)
// processes a loud, partly clipped programme to an output of the input's
// length, without a stretch of exact zeros while the input plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "program_runner.h"
#include "support/programme_signal.h"

using namespace e2e;

TEST(ProgramSettingsExtremes, ValuesThatOnceFailedProcessToFullLength) {
    const test_support::TempDir dir;
    const std::string settings = dir.file("extremes.vxs");
    const std::string text =
        "[Declipper]\r\nEnabled=1\r\nMaybe clipped if below (relative)=0\r\nNot clipped if below (absolute)=0\r\n"
        "[Multiband Compressor]\r\nEnabled=1\r\nAttack speed - Band 3=-10\r\nDecay speed - Band 5=-10\r\n"
        "Attack speed - Band 6=11\r\n[Stereo]\r\nStereo Boost Enabled=1\r\n";
    test_support::write_file(settings, test_support::Bytes(text.begin(), text.end()));
    constexpr long frames = 2 * 44100;
    const std::vector<float> music = music_programme(frames, [](double) { return 9000.0; });
    std::vector<std::int16_t> in(music.size());
    for (size_t i = 0; i < music.size(); ++i) in[i] = static_cast<std::int16_t>(std::clamp(music[i], -26214.0f, 26214.0f));

    const ProcessedSamples out = process_samples(dir, settings, in);
    EXPECT_EQ(out.run.exit_code, 0) << out.run.err;
    ASSERT_EQ(out.samples.size(), in.size());
    // Past the program's delay (well under a second) the output moves.
    long longest_zeros = 0, zeros = 0;
    for (size_t f = 44100; f < frames; ++f) {
        zeros = out.samples[2 * f] == 0 && out.samples[2 * f + 1] == 0 ? zeros + 1 : 0;
        longest_zeros = std::max(longest_zeros, zeros);
    }
    EXPECT_LT(longest_zeros, 64);
}
