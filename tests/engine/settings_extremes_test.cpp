// Settings at and beyond their items' limits, on the road a settings file
// takes into the engine (the items' file text, then the push): each case
// processes a loud, partly clipped programme without a crash, with every
// block a stage is handed and every output sample finite. Each row is a
// setting that once crashed the engine or made it put out NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dynamics/classic_multiband.h"
#include "engine/engine.h"
#include "params/curve_param.h"
#include "params/parameter_registry.h"
#include "support/finite_chain.h"
#include "support/programme_signal.h"
#include "support/settings_lines.h"

namespace {

struct ExtremeCase {
    const char* name;  // the test's name
    std::vector<SettingLine> lines;
    // What the test sets in the engine once the settings are in (a stage's
    // other form), if anything.
    std::function<void(Engine&)> form = {};
};

constexpr int frames_run = 2 * 4096;  // two blocks at the largest frame order

// The programme at a high level, clipped flat at 80 % of full scale.
std::vector<float> clipped_programme() {
    std::vector<float> x = music_programme(frames_run, [](double) { return 9000.0; });
    for (float& v : x) v = std::clamp(v, -26214.0f, 26214.0f);
    return x;
}

// Every element whose key the line names: one item, or the points of a
// curve that share the key.
void set_line(ParameterRegistry& r, const SettingLine& line) {
    int32_t first = 0, end = 0;
    r.item_range(vxs_format_version, first, end);
    bool found = false;
    for (int32_t i = first; i < end; ++i) {
        ParamItem* item = r.item_at_index(i);
        if (!item->saved || item->section != line.section) continue;
        for (int row = 0; row < item->rows(); ++row) {
            if (line.key != item->name(row)) continue;
            item->set_from_file_text(row, line.value.c_str());
            found = true;
        }
    }
    if (!found) ADD_FAILURE() << "no setting " << line.section << " / " << line.key;
}

// The console defaults with `lines` applied to the items and pushed, then
// `form` applied to the engine if given; the programme `in` processed with
// every block checked. The output.
std::vector<float> process_with(const std::vector<SettingLine>& lines, const std::vector<float>& in,
                                const std::function<void(Engine&)>& form = {}) {
    Engine engine(1);
    engine.composite_worker_allowed = 0;
    ParameterRegistry registry(engine);
    engine.apply_console_defaults();
    registry.pull_engine_into_registry(&engine);
    for (const SettingLine& line : lines) set_line(registry, line);
    registry.push_registry_into_engine(&engine);
    if (form) form(engine);
    std::vector<float> samples = in;
    EXPECT_EQ(process_checked(engine, samples), "");
    return samples;
}

void expect_processes(const ExtremeCase& c) { process_with(c.lines, clipped_programme(), c.form); }

}  // namespace

class SettingsExtremes : public testing::TestWithParam<ExtremeCase> {};

TEST_P(SettingsExtremes, ProcessesWithFiniteBlocks) { expect_processes(GetParam()); }

const ExtremeCase extreme_cases[] = {
    // Both thresholds at 0 marked the first sample of a frame as a clipped
    // run's end and filled the "gap" back to it: a write running backwards,
    // past the marks.
    {"DeclipperThresholdsAtZero",
     {{"Declipper", "Enabled", "1"},
      {"Declipper", "Maybe clipped if below (relative)", "0"},
      {"Declipper", "Not clipped if below (absolute)", "0"}}},
    // A band speed beyond 0..1 made the gain follower swing or run away to
    // infinity, in the multiband and in the stereo boost's bands that take
    // its speeds.
    {"MultibandAttackTenSpansBelow",
     {{"Stereo", "Stereo Boost Enabled", "1"}, {"Multiband Compressor", "Attack speed - Band 3", "-10"}}},
    {"MultibandAttackTenSpansAbove",
     {{"Stereo", "Stereo Boost Enabled", "1"}, {"Multiband Compressor", "Attack speed - Band 5", "11"}}},
    {"MultibandDecayTenSpansBelow",
     {{"Stereo", "Stereo Boost Enabled", "1"}, {"Multiband Compressor", "Decay speed - Band 2", "-10"}}},
    {"StereoBoostBandsDecayTenSpansBelow",
     {{"Stereo", "Stereo Boost Enabled", "1"},
      {"Multiband Compressor", "Enabled", "0"},
      {"Multiband Compressor", "Decay speed - Band 4", "-10"}}},
    {"StereoBoostBandsAttackTenSpansAbove",
     {{"Stereo", "Stereo Boost Enabled", "1"},
      {"Multiband Compressor", "Enabled", "0"},
      {"Multiband Compressor", "Attack speed - Band 4", "11"}}},
    // Curve points far beyond their limits: the equaliser's gain
    // 10^(dB / 20) overflowed to infinity, the phase equaliser's delays
    // summed into a phase that was no number.
    {"EqualizerTopPointsTenSpansAbove",
     {{"Equalizer", "Enabled", "1"},
      {"Equalizer", "PEQ 21908 Hz", "2100"},
      {"Equalizer", "PEQ 22584 Hz", "2100"},
      {"Equalizer", "PEQ 23281 Hz", "2100"}}},
    // Reals toward the ends of the float range made gains that overflowed
    // (a pre-amplifier of 3e38), or NaN inside a stage's own arithmetic.
    {"PreAmplifierAtFloatMaximum", {{"Common", "Pre amplifier", "3e38"}}},
    {"FftMultibandDriveAtFloatMinimum",
     {{"Multiband Compressor 3", "Enabled", "1"}, {"Multiband Compressor 3", "Drive", "-3e38"}}},
    {"StereoImagePhaseAmplifierAtFloatMaximum",
     {{"Stereo", "Stereo Image Enabled", "1"}, {"Stereo", "Image phase amplifier", "3e38"}}},
    {"ExtraLoudnessAtFloatMaximum", {{"Common", "Extra loudness - Enabled", "1"}, {"Common", "Extra loudness", "3e38"}}},
    // Within ten spans: a band's equalizer position at 0 made the classic
    // multiband's steepness target 0 / 0.
    {"BandEqualizerPositionAtZero",
     {{"Multiband Compressor", "Equalizer enabled", "1"}, {"Multiband Compressor", "Equalizer position - Band 8", "0"}}},
    // The same in the classic multiband's older form, both channels of two
    // bands in each vector (its two-channel step forms the targets).
    {"BandEqualizerPositionAtZeroInPairLanes",
     {{"Multiband Compressor", "Equalizer enabled", "1"}, {"Multiband Compressor", "Equalizer position - Band 8", "0"}},
     [](Engine& e) {
         e.GlobMCor = 0;
         e.classic_multiband->pair_lanes = true;
     }},
    {"PhaseEqualizerTopPointsAtFloatMaximum",
     {{"Phase Equalizer", "Enabled", "1"},
      {"Phase Equalizer", "PEQ 21908 Hz", "3e38"},
      {"Phase Equalizer", "PEQ 22584 Hz", "3e38"},
      {"Phase Equalizer", "PEQ 23281 Hz", "3e38"}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SettingsExtremes, testing::ValuesIn(extreme_cases),
                         [](const testing::TestParamInfo<ExtremeCase>& info) { return info.param.name; });

namespace {

// The key lines of a curve's points whose whole-hertz frequencies lie in
// [from_hz, to_hz], all at `value`.
std::vector<SettingLine> curve_points(const char* section, int from_hz, int to_hz, const std::string& value) {
    std::vector<SettingLine> lines;
    for (int i = 0; i < curve_point_count; ++i) {
        const int hz = CurveParam::point_frequency(i);
        if (hz >= from_hz && hz <= to_hz && (i == 0 || CurveParam::point_frequency(i - 1) != hz))
            lines.push_back({section, "PEQ " + std::to_string(hz) + " Hz", value});
    }
    return lines;
}

}  // namespace

// Every curve that becomes a gain, a weight, a mask or a delay, with points
// far beyond their limits in either direction: the top three points, and
// the 28 points from 6299 to 14313 Hz. A settings file may hold any finite
// value; the stages use it as if it stood at the curves' reach (+-120 dB,
// +-1000 for delays), where it acts in its own band only, so the output is
// that of the reach to the bit. Stretched by the slope limit over every
// bin instead, a cut meant for one band silenced everything, a boost raised
// everything, and a side chain's weighting heard only that band.
struct CurveAtReach {
    const char* name;  // the test's name
    const char* section;
    std::vector<SettingLine> switches;
    const char* reach;  // the reach, as a positive value
};

class CurveExtremes : public testing::TestWithParam<CurveAtReach> {};

TEST_P(CurveExtremes, PointsFarBeyondActAsAtTheReach) {
    const CurveAtReach& c = GetParam();
    struct Band {
        const char* name;
        int from_hz, to_hz;
    };
    const Band bands[] = {{"top three points", 21908, 23281}, {"6299 to 14313 Hz", 6299, 14313}};
    const std::vector<float> in = clipped_programme();
    for (const Band& b : bands) {
        for (const char* sign : {"-", ""}) {
            auto with = [&](const std::string& value) {
                std::vector<SettingLine> lines = c.switches;
                for (const SettingLine& l : curve_points(c.section, b.from_hz, b.to_hz, sign + value))
                    lines.push_back(l);
                return process_with(lines, in);
            };
            EXPECT_TRUE(with(c.reach) == with("3e38")) << b.name << ": " << sign << "3e38 differs from " << sign << c.reach;
        }
    }
}

const CurveAtReach curves_at_reach[] = {
    {"Equalizer", "Equalizer", {{"Equalizer", "Enabled", "1"}}, "120"},
    {"AgcWeighting", "Pre Compressor", {{"Pre Compressor", "Peq On", "1"}}, "120"},
    {"PostAgcCompressorWeighting", "Post Agc Compressor",
     {{"Post Agc Compressor", "Enabled", "1"}, {"Post Agc Compressor", "Peq On", "1"}}, "120"},
    {"SinglebandCompressor2Weighting", "Singleband Compressor 2",
     {{"Singleband Compressor 2", "Enabled", "1"}, {"Singleband Compressor 2", "Peq On", "1"}}, "120"},
    {"PhaseEqualizer", "Phase Equalizer", {{"Phase Equalizer", "Enabled", "1"}}, "1000"},
};

INSTANTIATE_TEST_SUITE_P(Curves, CurveExtremes, testing::ValuesIn(curves_at_reach),
                         [](const testing::TestParamInfo<CurveAtReach>& info) { return info.param.name; });
