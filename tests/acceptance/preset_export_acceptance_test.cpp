// Every factory preset's settings file processes like the preset: what
// `-p PRESET -x FILE` writes, read back with `-s FILE`, gives the very bytes
// that `-p PRESET` gives, on the first second of the music clip. Both run
// the program with its dither seed fixed, so equal settings give equal
// bytes. Reading the file may warn about reals beyond their items' limits
// (a preset may hold such values; they are used as they are), and nothing
// else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "acceptance_material.h"
#include "support/build_paths.h"

namespace {

using acceptance::PresetChoice;

// One second: enough for any setting that differs to show in the output
// (past the program's delay), cheap enough for every preset.
constexpr std::size_t clip_frames = 44100;

// The words that end the one warning reading an export may give.
const std::string kept_beyond_limit = "used as it is";

e2e::ProgramResult run_seeded(const std::vector<std::string>& args, const std::string& folder) {
    return e2e::run_executable(build_paths::seeded_program, "aurivox", {args, {}, folder, {}});
}

// Lines of `text` that are not warnings about a real kept beyond its limits.
std::vector<std::string> other_messages(const std::string& text) {
    std::vector<std::string> others;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const bool kept = line.rfind("Warning: ", 0) == 0 && line.size() >= kept_beyond_limit.size() &&
                          line.compare(line.size() - kept_beyond_limit.size(), std::string::npos,
                                       kept_beyond_limit) == 0;
        if (!kept) others.push_back(line);
    }
    return others;
}

class PresetExportAcceptance : public testing::TestWithParam<PresetChoice> {};

TEST_P(PresetExportAcceptance, TheExportProcessesLikeThePreset) {
    const PresetChoice& preset = GetParam();
    const std::string material = build_paths::acceptance_material;
    ASSERT_TRUE(acceptance::make_material(material)) << "the programme material could not be made";
    test_support::TempDir dir;
    const std::string folder = dir.file(""), clip = dir.file("clip.raw"), settings = dir.file("preset.vxs");
    const std::string from_preset = dir.file("preset.raw"), from_file = dir.file("file.raw");

    // Raw samples: the program takes input without a header as 16-bit stereo.
    acceptance::StereoClip music = acceptance::read_clip(material + "/music.wav");
    music.samples.resize(std::min(music.samples.size(), 2 * clip_frames));
    test_support::Bytes raw;
    test_support::put_samples(raw, music.samples);
    test_support::write_file(clip, raw);

    const e2e::ProgramResult exported = run_seeded({"-q", "-p", preset.option(), "-x", settings}, folder);
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    const e2e::ProgramResult direct = run_seeded({"-q", "-p", preset.option(), clip, from_preset}, folder);
    ASSERT_EQ(direct.exit_code, 0) << direct.err;
    const e2e::ProgramResult read_back = run_seeded({"-q", "-s", settings, clip, from_file}, folder);
    ASSERT_EQ(read_back.exit_code, 0) << read_back.err;
    EXPECT_EQ(other_messages(read_back.err), std::vector<std::string>{});

    const std::vector<std::int16_t> want = test_support::samples_of(test_support::read_file(from_preset));
    const std::vector<std::int16_t> got = test_support::samples_of(test_support::read_file(from_file));
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(want.size(), music.samples.size());
    std::size_t first = want.size();
    int largest = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i]));
        if (d && first == want.size()) first = i;
        largest = std::max(largest, d);
    }
    EXPECT_EQ(first, want.size()) << "the output read back from the export differs from frame " << first / 2
                                  << ", by up to " << largest << " LSB";
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, PresetExportAcceptance, testing::ValuesIn(acceptance::reachable_presets()),
                         [](const testing::TestParamInfo<PresetChoice>& info) {
                             return acceptance::test_name_of(info.param);
                         });

}  // namespace
