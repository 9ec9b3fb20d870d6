// Every real setting of the settings range, one at a time, at the ends of
// the reach the processing uses (ten spans, maximum - minimum, beyond either
// limit) and, where its minimum is above 0, at 0, at -1 and at 1e-40: read
// from a settings file, on the console defaults with every stage switched
// on, a short clip of loud programme processed with every block a stage is
// handed checked. A case fails on a value inside the chain that is not
// finite, and on an output silenced (its programme under -60 dBFS) or
// driven to full scale (over 5 % of its samples) where the same setting at
// its nearer limit leaves it alone: unless that is what the setting means,
// as the table of meant extremes says, with the reason beside each.
//
// Each case builds an engine of its own, so that nothing one case leaves
// behind reaches the next. The cases are dealt out to shards, which a
// parallel ctest spreads; the run at the nearer limit is made only for a
// case that shows silence or full scale.
//
// AURIVOX_SWEEP_ONLY=TEXT runs only the cases whose "[Section] Key" holds
// TEXT (a table row that no case of it reaches is then not missed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "support/audio_files.h"
#include "support/finite_chain.h"
#include "support/programme_signal.h"
#include "support/settings_lines.h"
#include "support/settings_space.h"

namespace {

// Where a case puts its setting.
enum class SweepPlace { ten_spans_above, ten_spans_below, at_zero, at_minus_one, at_tiny };

const char* place_text(SweepPlace p) {
    switch (p) {
        case SweepPlace::ten_spans_above: return "ten spans above its maximum";
        case SweepPlace::ten_spans_below: return "ten spans below its minimum";
        case SweepPlace::at_zero: return "at 0";
        case SweepPlace::at_minus_one: return "at -1";
        case SweepPlace::at_tiny: return "at 1e-40";
    }
    return "";
}

// A setting whose extreme silences the output or drives it to full scale
// because that is what the setting asks for, at the places named.
struct MeantExtreme {
    const char* section;
    const char* key;
    std::vector<SweepPlace> places;
    const char* reason;
};

using enum SweepPlace;

const std::vector<SweepPlace> at_or_below_zero = {ten_spans_below, at_zero, at_minus_one, at_tiny};
const std::vector<SweepPlace> at_zero_or_tiny = {at_zero, at_tiny};

constexpr const char* coupled_deepest_cut =
    "a band's limit at or below 0 acts as the least one, the deepest cut, which the band coupling (0.4 in the "
    "defaults) carries to every band";

// Each read in the code where the value becomes a gain, a target or a limit.
const MeantExtreme meant_extremes[] = {
    {"Common", "Post amplifier", {ten_spans_above, ten_spans_below},
     "the output's gain: x11, or x10 with the sign turned, on a programme near full scale"},
    {"FM Transmitter", "Pilot signal volume", {ten_spans_above, ten_spans_below},
     "a pilot of 198 % (or 180 % turned) fills the multiplex by itself; the BS.412 power budget and the clipper "
     "leave the audio no room"},
    {"FM Transmitter", "RDS signal volume", {ten_spans_above, ten_spans_below},
     "an RDS injection of 99 % (or 90 % turned, the same power) takes the whole BS.412 power budget: the audio's "
     "target is 0"},
    {"BS412", "Target maximum level (dB)", {ten_spans_below},
     "a multiplex power target 103 dB down, all of it taken by the pilot and RDS: the audio's target is 0"},
    {"BS412", "Max MPX deviation", at_or_below_zero,
     "a deviation at or below what the pilot and RDS take leaves the audio none: the clipper's drive, full "
     "deviation over the audio's (held at 750,000), is undone after the clip"},
    {"BS412", "Allowed dynamics (dB)", {ten_spans_below},
     "the main limiter's target sits the dynamics from the power target: 105 dB down"},
    // Bands 6 to 9 are not in use with the defaults' five bands.
    {"Multiband Compressor 3", "Limit level band 1", at_or_below_zero, coupled_deepest_cut},
    {"Multiband Compressor 3", "Limit level band 2", at_or_below_zero, coupled_deepest_cut},
    {"Multiband Compressor 3", "Limit level band 3", at_or_below_zero, coupled_deepest_cut},
    {"Multiband Compressor 3", "Limit level band 4", at_or_below_zero, coupled_deepest_cut},
    {"Multiband Compressor 3", "Limit level band 5", at_or_below_zero, coupled_deepest_cut},
    {"Final Limiter", "Pre-limiter relative volume", at_or_below_zero,
     "the pre-limiter's ceiling is the volume times full scale: at or below 0, or at 3e-36, nothing passes"},
    {"Multiband Compressor 3", "Drive", at_zero_or_tiny,
     "the gain into the bands, which the output keeps: at 0, or 1e-40 (-800 dB), nothing passes"},
    {"Multiband Compressor 3", "Density", at_or_below_zero,
     "a gain into the bands of which the make-up gives back only a share: at or below 0, or at 1e-40, nothing "
     "passes"},
    {"Multiband Compressor 3", "Output level", at_zero_or_tiny, "the gain on the bands' sum: at 0, or 1e-40, silence"},
    {"Singleband Compressor 2", "Density", at_or_below_zero,
     "a gain into the compressor of which the make-up gives back only a share: at or below 0, or at 1e-40, "
     "nothing passes"},
    {"Singleband Compressor 2", "Threshold level", at_or_below_zero,
     "a threshold at or below 0 acts as the least one, 0.001: the whole programme far above it, compressed at "
     "ratio 6 to silence"},
    {"Post Agc Compressor", "Relative threshold level", at_or_below_zero,
     "a threshold at or below 0 acts as the least one, 0.001: the whole programme far above it, compressed at "
     "ratio 3 to silence"},
};

struct SweepCase {
    std::string section, key;
    SweepPlace place;
    std::string value;  // as the settings file gives it
    std::string limit;  // the nearer limit, as the settings file gives it
};

// What the processing of one setting's value showed.
struct SweepOutcome {
    double level_dbfs = 0.0;
    double full_scale_share = 0.0;
    std::string inside;  // "" when every block was finite

    bool silenced() const { return level_dbfs < silenced_below_dbfs; }
    bool filled() const { return full_scale_share > filled_above_share; }
    std::string text() const {
        char t[96];
        std::snprintf(t, sizeof t, "%.1f dBFS, %.1f %% at full scale", level_dbfs, 100.0 * full_scale_share);
        return t;
    }

    static constexpr double silenced_below_dbfs = -60.0;
    static constexpr double filled_above_share = 0.05;
};

constexpr double sweep_rate = 44100.0;
// Four blocks of programme (0.37 s at the console's frame order 12), the
// output measured over the last two: past the chain's delay (one block) and
// the first attacks. Every case silences or fills this clip as it does two
// seconds of programme measured over the second.
constexpr long sweep_frames = 16384;
constexpr long measured_from_frame = 8192;
constexpr float output_full_scale = 32767.0f;
constexpr double spans_beyond = usable_spans_beyond;
// A subnormal float: a settings file may give one, and the item keeps it.
constexpr const char* tiny_text = "1e-40";

// The programme's part of the output: below 16 kHz, where the FM chain
// keeps the audio. The multiplex's pilot at 19 kHz, which plays whatever the
// programme does, stays out: a windowed-sinc low-pass (Blackman window, 127
// taps) passes 0 to 15 kHz within 0.01 dB and takes 17 kHz and above down
// by over 75 dB (18.5 to 19.5 kHz by over 87 dB).
constexpr int programme_taps = 127;
constexpr double programme_cutoff_hz = 16000.0;

std::vector<double> programme_lowpass() {
    std::vector<double> h(programme_taps);
    const double fc = programme_cutoff_hz / sweep_rate, middle = (programme_taps - 1) / 2.0;
    for (int n = 0; n < programme_taps; ++n) {
        const double k = n - middle;
        const double sinc = k == 0.0 ? 2.0 * fc : std::sin(2.0 * M_PI * fc * k) / (M_PI * k);
        const double phase = 2.0 * M_PI * n / (programme_taps - 1);
        h[n] = sinc * (0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase));
    }
    return h;
}

// The RMS in dBFS of the programme's part of the interleaved `out`, both
// channels, from frame `from` on.
double programme_level_dbfs(const std::vector<float>& out, long from) {
    static const std::vector<double> h = programme_lowpass();
    const long frames = static_cast<long>(out.size() / 2);
    double sum = 0.0;
    long count = 0;
    for (int c = 0; c < 2; ++c)
        for (long f = std::max<long>(from, programme_taps - 1); f < frames; ++f) {
            double y = 0.0;
            for (int t = 0; t < programme_taps; ++t) y += h[t] * out[2 * (f - t) + c];
            sum += y * y;
            ++count;
        }
    return 10.0 * std::log10(sum / double(count) / (32768.0 * 32768.0) + 1e-30);
}

std::string sweep_real_text(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The items set from a fresh engine: the console defaults with every stage
// switched on.
struct SweepBase {
    Engine engine{1};
    ParameterRegistry registry{engine};

    SweepBase() {
        engine.composite_worker_allowed = 0;
        engine.apply_console_defaults();
        registry.pull_engine_into_registry(&engine);
        settings_space::switch_every_stage_on(registry);
    }
};

// The settings file of the base, and every case of every real.
struct SweepTable {
    std::string base_text;
    std::vector<SweepCase> cases;
    int reals = 0;
};

const SweepTable& sweep_table() {
    static const SweepTable table = [] {
        SweepTable t;
        SweepBase base;
        t.base_text = base.registry.vxs_text();
        for (int32_t i : settings_space::walked_positions(base.registry)) {
            auto* real = dynamic_cast<FloatParam*>(base.registry.item_at_index(i));
            if (!real) continue;
            ++t.reals;
            const double low = real->minimum, high = real->maximum, span = high - low;
            const std::string low_text = sweep_real_text(low), high_text = sweep_real_text(high);
            const std::string& key = real->name_text;
            const std::string above = sweep_real_text(high + spans_beyond * span);
            const std::string below = sweep_real_text(low - spans_beyond * span);
            t.cases.push_back({real->section, key, ten_spans_above, above, high_text});
            t.cases.push_back({real->section, key, ten_spans_below, below, low_text});
            if (low > 0.0) {
                t.cases.push_back({real->section, key, at_zero, "0", low_text});
                t.cases.push_back({real->section, key, at_minus_one, "-1", low_text});
                t.cases.push_back({real->section, key, at_tiny, tiny_text, low_text});
            }
        }
        return t;
    }();
    return table;
}

const std::vector<float>& sweep_clip() {
    static const std::vector<float> clip = [] {
        std::vector<float> x = music_programme(sweep_frames, [](double) { return 9000.0; });
        for (float& v : x) v = std::clamp(v, -26214.0f, 26214.0f);  // clipped flat at 80 % of full scale
        return x;
    }();
    return clip;
}

// The base with `section` / `key` at `value`, read from a settings file by
// a fresh engine as the program reads one, and the clip processed.
SweepOutcome sweep_run(const std::string& section, const std::string& key, const std::string& value) {
    const SweepTable& table = sweep_table();
    int changed = 0;
    const std::string text = with_settings(table.base_text, {{section, key, value}}, &changed);
    EXPECT_EQ(changed, 1) << section << " / " << key;
    const test_support::TempDir dir;
    const std::string path = dir.file("sweep.vxs");
    test_support::write_file(path, test_support::Bytes(text.begin(), text.end()));

    Engine engine(1);
    engine.composite_worker_allowed = 0;
    ParameterRegistry registry(engine);
    engine.apply_console_defaults();
    registry.pull_engine_into_registry(&engine);
    VxsLoadRequest request;
    EXPECT_TRUE(request.load(&engine, registry, path.c_str()));
    std::vector<float> out = sweep_clip();
    SweepOutcome outcome;
    outcome.inside = process_checked(engine, out);
    long full = 0;
    for (size_t i = 2 * measured_from_frame; i < out.size(); ++i)
        if (std::fabs(out[i]) >= output_full_scale) ++full;
    outcome.full_scale_share = double(full) / double(out.size() - 2 * measured_from_frame);
    outcome.level_dbfs = programme_level_dbfs(out, measured_from_frame);
    return outcome;
}

const MeantExtreme* meant_extreme(const SweepCase& c) {
    for (const MeantExtreme& m : meant_extremes)
        if (c.section == m.section && c.key == m.key &&
            std::find(m.places.begin(), m.places.end(), c.place) != m.places.end())
            return &m;
    return nullptr;
}

// Whether the case is one that AURIVOX_SWEEP_ONLY selects.
bool sweep_selected(const SweepCase& c) {
    const char* only = std::getenv("AURIVOX_SWEEP_ONLY");
    return !only || ("[" + c.section + "] " + c.key).find(only) != std::string::npos;
}

constexpr int sweep_shards = 16;

}  // namespace

// The table names settings of the sweep, each at places where it has a case.
TEST(SettingsSweepTable, EveryMeantExtremeIsACaseOfTheSweep) {
    const SweepTable& table = sweep_table();
    for (const MeantExtreme& m : meant_extremes)
        for (SweepPlace p : m.places) {
            const bool found = std::any_of(table.cases.begin(), table.cases.end(), [&](const SweepCase& c) {
                return c.section == m.section && c.key == m.key && c.place == p;
            });
            EXPECT_TRUE(found) << m.section << " / " << m.key << " " << place_text(p);
        }
    std::printf("%d reals, %zu cases\n", table.reals, table.cases.size());
}

class SettingsSweep : public testing::TestWithParam<int> {};

TEST_P(SettingsSweep, RealsFarBeyondTheirLimitsActAsTheNearerLimitUnlessMeant) {
    const SweepTable& table = sweep_table();
    // The runs at a limit, by setting and limit: the cases at 0, -1 and
    // 1e-40 share theirs.
    std::map<std::string, SweepOutcome> at_limit;
    int cases = 0, meant_cases = 0;
    for (size_t n = GetParam(); n < table.cases.size(); n += sweep_shards) {
        const SweepCase& c = table.cases[n];
        if (!sweep_selected(c)) continue;
        ++cases;
        const std::string line = "[" + c.section + "] " + c.key + "=" + c.value + " (" + place_text(c.place) + ")";
        const SweepOutcome outcome = sweep_run(c.section, c.key, c.value);
        EXPECT_EQ(outcome.inside, "") << line;
        const MeantExtreme* meant = meant_extreme(c);
        if (!outcome.silenced() && !outcome.filled()) {
            EXPECT_EQ(meant, nullptr) << line << " is listed as meant, but leaves the output alone: " << outcome.text();
            continue;
        }
        const std::string limit_key = c.section + "\n" + c.key + "\n" + c.limit;
        auto found = at_limit.find(limit_key);
        if (found == at_limit.end()) found = at_limit.emplace(limit_key, sweep_run(c.section, c.key, c.limit)).first;
        const SweepOutcome& limit = found->second;
        if ((!outcome.silenced() || limit.silenced()) && (!outcome.filled() || limit.filled())) {
            EXPECT_EQ(meant, nullptr) << line << " is listed as meant, but its limit " << c.limit << " does the same";
            continue;
        }
        if (meant) {
            ++meant_cases;
            continue;
        }
        const char* what = outcome.silenced() && outcome.filled() ? "silenced and driven to full scale"
                           : outcome.silenced()                  ? "silenced"
                                                                 : "driven to full scale";
        ADD_FAILURE() << line << ": " << what << ", " << outcome.text() << "; at its limit " << c.limit << ": "
                      << limit.text();
    }
    std::printf("%d cases, %zu at a limit, %d silenced or filled as meant\n", cases, at_limit.size(), meant_cases);
}

INSTANTIATE_TEST_SUITE_P(Shards, SettingsSweep, testing::Range(0, sweep_shards),
                         [](const testing::TestParamInfo<int>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Shard%02d", info.param);
                             return std::string(name);
                         });
