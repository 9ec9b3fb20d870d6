// Settings at and beyond their items' limits, on the road a settings file
// takes into the engine (the items' file text, then the push): each case
// processes a loud, partly clipped programme without a crash, with every
// block a stage is handed finite and the output as long as the input. Each
// row is a setting that once crashed the engine or made it put out NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "params/parameter_registry.h"
#include "support/finite_chain.h"
#include "support/programme_signal.h"
#include "support/settings_space.h"

namespace {

struct SettingLine {
    const char* section;
    const char* key;
    const char* value;
};

struct ExtremeCase {
    const char* what;
    std::vector<SettingLine> lines;
    // Written into the engine after the push, as a preset's direct values are.
    std::function<void(Engine&)> direct = nullptr;
};

constexpr int frames_run = 3 * 4096;  // three blocks' worth at the largest frame order

// The programme at a high level, clipped flat at 80 % of full scale.
std::vector<float> clipped_programme() {
    std::vector<float> x = music_programme(frames_run, [](double) { return 9000.0; });
    for (float& v : x) v = std::clamp(v, -26214.0f, 26214.0f);
    return x;
}

void set_line(ParameterRegistry& r, const SettingLine& line) {
    int32_t first = 0, end = 0;
    r.item_range(vxs_format_version, first, end);
    for (int32_t i = first; i < end; ++i) {
        ParamItem* item = r.item_at_index(i);
        if (item->saved && item->section == line.section && item->name_text == line.key) {
            item->set_from_file_text(0, line.value);
            return;
        }
    }
    ADD_FAILURE() << "no setting " << line.section << " / " << line.key;
}

void expect_processes(const ExtremeCase& c) {
    SCOPED_TRACE(c.what);
    Engine engine(1);
    engine.composite_worker_allowed = 0;
    ParameterRegistry registry(engine);
    engine.apply_console_defaults();
    registry.pull_engine_into_registry(&engine);
    for (const SettingLine& line : c.lines) set_line(registry, line);
    registry.push_registry_into_engine(&engine);
    if (c.direct) c.direct(engine);

    FiniteChainCheck finite(engine);
    engine.chain_observer = &finite;
    const std::vector<float> in = clipped_programme();
    std::vector<float> samples = in;
    Engine::SampleRun run;
    run.samples = samples.data();
    run.count = static_cast<int>(samples.size());
    run.refresh = true;
    run.refresh_period = 2048;
    engine.process_samples(run);
    engine.chain_observer = nullptr;

    EXPECT_FALSE(finite.found()) << finite.report();
    ASSERT_EQ(samples.size(), in.size());
    const long not_finite = std::count_if(samples.begin(), samples.end(), [](float v) { return !std::isfinite(v); });
    EXPECT_EQ(not_finite, 0);
}

}  // namespace

TEST(SettingsExtremes, EveryCaseProcessesWithFiniteBlocks) {
    const std::vector<ExtremeCase> cases = {
        // Both thresholds at 0 marked the first sample of a frame as a
        // clipped run's end and filled the "gap" back to it: a write running
        // backwards, past the marks.
        {"declipper: possibly-clipped and not-clipped thresholds at 0",
         {{"Declipper", "Enabled", "1"},
          {"Declipper", "Maybe clipped if below (relative)", "0"},
          {"Declipper", "Not clipped if below (absolute)", "0"}}},
        // A band speed beyond 0..1 made the gain follower swing or run away
        // to infinity, in the multiband and in the stereo boost's bands that
        // take its speeds.
        {"classic multiband: attack speed ten spans below",
         {{"Stereo", "Stereo Boost Enabled", "1"}, {"Multiband Compressor", "Attack speed - Band 3", "-10"}}},
        {"classic multiband: attack speed ten spans above",
         {{"Stereo", "Stereo Boost Enabled", "1"}, {"Multiband Compressor", "Attack speed - Band 5", "11"}}},
        {"classic multiband: decay speed ten spans below",
         {{"Stereo", "Stereo Boost Enabled", "1"}, {"Multiband Compressor", "Decay speed - Band 2", "-10"}}},
        {"stereo boost bands: the multiband's decay speed ten spans below, the multiband off",
         {{"Stereo", "Stereo Boost Enabled", "1"},
          {"Multiband Compressor", "Enabled", "0"},
          {"Multiband Compressor", "Decay speed - Band 4", "-10"}}},
        {"stereo boost bands: the multiband's attack speed ten spans above, the multiband off",
         {{"Stereo", "Stereo Boost Enabled", "1"},
          {"Multiband Compressor", "Enabled", "0"},
          {"Multiband Compressor", "Attack speed - Band 4", "11"}}},
    };
    for (const ExtremeCase& c : cases) expect_processes(c);
}
