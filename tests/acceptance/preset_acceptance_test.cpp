// Every factory preset that -p reaches, through the real program, on real
// programme material (music rendered from MIDI, synthetic speech, pink
// noise, a left-only clip, a quiet/loud sequence and silence): the program
// ends well and keeps the input's length, no NaN turns into silence, the
// limiters hold the peaks, mono stays mono and left stays left, the AGC
// evens out a 20 dB step and silence stays silent.
//
// AURIVOX_ACCEPTANCE_CLIPS (a comma-separated list of clip names) limits the
// run to those clips, e.g. "speech" for a sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "acceptance_material.h"
#include "console/engine_backend.h"
#include "composite/peak_lookahead.h"
#include "dynamics/dual_band_agc.h"
#include "dynamics/final_limiter.h"
#include "engine/engine.h"
#include "support/build_paths.h"

namespace {

using acceptance::Loudness;
using acceptance::PresetChoice;
using acceptance::StereoClip;

constexpr double full_scale = 32768.0;

// A handful of samples at full scale per minute of programme passes where
// the chain ends in the clipper or the look-ahead output limiter: they may
// touch the rails now and then, not often. The final limiter alone guards
// its peaks spectrally (band filters after its clip, then the overlap-add),
// so its presets may overshoot now and then: a broken limiter shows as
// thousands.
constexpr double overs_per_minute = 6.0;
constexpr double final_limiter_overs_per_minute = 600.0;
// The FM multiplex leaves the composite limiter at 0.999 of full scale; with
// the pilot riding on the clipped audio instead, the sum stays within full
// scale.
constexpr int composite_ceiling = 32767;
// A NaN in the chain comes out as exact zeros: a stretch this long of zeros
// on both channels while the input plays is one.
constexpr std::size_t nan_run_frames = 2048;
// "Plays": the input's RMS over the stretch above -50 dBFS.
const double playing_rms = full_scale * std::pow(10.0, -50.0 / 20.0);
// Silence in, below -60 dBFS RMS out.
const double near_silence_rms = full_scale * std::pow(10.0, -60.0 / 20.0);
// The AGC takes at least 6 dB off the 20 dB step of the quiet/loud clip
// where it can: it only turns the pre-amplifier's gain down, so it lifts the
// quiet half by no more than the pre-amplifier, and below its gate it lifts
// slowly. Presets whose pre-amplifier is below the step, or whose gate sits
// above the quiet half (-47 dBFS RMS), are exempt by design.
constexpr double agc_step_db = 20.0;
constexpr double agc_step_reduction_db = 6.0;
// A stereo preset keeps a left-only input at least this much louder on the
// left than on the right.
constexpr double left_margin_db = 6.0;
// Mono outputs: the FM multiplex with stereo encoding (the mono sum at this
// rate, through the composite limiter), the AM presets and the presets
// named "Mono". The latter narrow the image to nothing in the stereo image stage, a
// spectral stage whose overlapped frames leave a trace of the difference,
// and the per-channel stages after it (AGC, clipper) act on each channel's
// own peaks: the difference signal stays 40 dB under the sum.
constexpr double mono_side_below_mid_db = 40.0;

// The pilot of the FM multiplex: 9 % of full scale at 19 kHz (the console's
// multiplex has no stereo subcarrier at 44.1 kHz: it is the mono sum plus
// the pilot).
constexpr double pilot_hz = 19000.0;

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// What the preset sets up, read from an engine with the preset applied.
struct PresetFacts {
    bool agc = false;              // the two-band AGC
    double agc_room_db = 0.0;      // the most it can lift: the pre-amplifier, which it turns down from
    double agc_gate = 0.0;         // the input RMS below which it lifts slowly (the gate, as an input level)
    bool ends_in_limiter = false;  // the clipper, the final limiter or the look-ahead output limiter
    bool final_limiter_only = false;  // ... the final limiter alone
    bool fm_output = false;        // the output is the FM multiplex
    bool fm_sum = false;           // ... with stereo encoding: the mono sum and the pilot on both channels
    // ... with the composite limiter's overdrive above 1: its ceiling lies past full scale on purpose, so the
    // 16-bit rails take the peaks.
    bool fm_overdrive = false;
    bool mono = false;             // the preset's name says "Mono", or an AM preset
};

PresetFacts facts_of(const PresetChoice& p) {
    console::EngineBackend backend(nullptr, 1);
    backend.build();
    backend.apply_preset(p.category, p.entry);
    // One pair through the engine derives the activity flags.
    float sample = 0.0f;
    backend.process_sample(sample, true, 0);
    sample = 0.0f;
    backend.process_sample(sample, true, 1);
    const Engine& e = *backend.engine();
    PresetFacts f;
    f.agc = e.AgEnable;
    f.agc_room_db = db(e.MainPreA);
    f.agc_gate = e.agc->gate_before_preamp ? e.agc->gating_level : e.agc->gating_level / std::max(e.MainPreA, 1e-6f);
    f.ends_in_limiter = e.clipper_on || e.final_limiter->FiLiEnab || e.hard_limit_on;
    f.final_limiter_only = !e.clipper_on && !e.hard_limit_on && e.final_limiter->FiLiEnab;
    f.fm_output = e.fm_output && e.audio_output;
    f.fm_sum = f.fm_output && e.FmEncSte;
    f.fm_overdrive = f.fm_output && e.FmOverdr > 1.0f;
    f.mono = acceptance::contains_ignoring_case(p.name, "mono") ||
             acceptance::contains_ignoring_case(p.category_title, "AM RADIO");
    return f;
}

// Presets whose chain ends in no limiter or clipper, each with its reason.
// Their peaks are not held.
const std::map<std::string, std::string>& unlimited_presets() {
    static const std::string thorium =
        "sets neither the clipper, the final limiter nor the hard output limit: its multiband stages alone shape the "
        "peaks, and without stereo encoding the multiplex has no composite limiter";
    static const std::map<std::string, std::string> presets = {
        {"FM RADIO STATIONS - EUROPE (50 us)/Varlo - Thorium FM (Europe, Stereo)", thorium},
        {"FM RADIO STATIONS - EUROPE (50 us)/Varlo - Thorium FM (Qel mod) (BS412, Stereo)", thorium},
        {"FM RADIO STATIONS - US (75 us)/Varlo - Thorium FM (US, Stereo)", thorium},
    };
    return presets;
}

std::set<std::string> selected_clips() {
    std::set<std::string> clips;
    const char* env = std::getenv("AURIVOX_ACCEPTANCE_CLIPS");
    if (!env || !*env) {
        for (const auto& c : acceptance::material_clips()) clips.insert(c.name);
        return clips;
    }
    std::stringstream list(env);
    for (std::string name; std::getline(list, name, ',');) clips.insert(name);
    return clips;
}

double rms_of(const StereoClip& clip, int channel, std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t f = from; f < from + count; ++f) {
        const double x = channel == 0 ? clip.left(f) : clip.right(f);
        sum += x * x;
    }
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// The first frame of a stretch of `nan_run_frames` zero frames while the
// input plays; none: the clip's length. The input's level over the stretch
// comes from sums of squares kept over a sliding window: integers, so each
// sum is exact and the same as summing the stretch afresh at every frame,
// which made long zero stretches (silence, the engine delay) quadratic.
std::size_t silent_stretch_while_playing(const StereoClip& in, const StereoClip& out) {
    std::int64_t window_sum[2] = {0, 0};
    const auto square = [](std::int16_t x) { return static_cast<std::int64_t>(x) * x; };
    std::size_t run = 0;
    for (std::size_t f = 0; f < out.frames(); ++f) {
        window_sum[0] += square(in.left(f));
        window_sum[1] += square(in.right(f));
        if (f >= nan_run_frames) {
            window_sum[0] -= square(in.left(f - nan_run_frames));
            window_sum[1] -= square(in.right(f - nan_run_frames));
        }
        run = out.left(f) == 0 && out.right(f) == 0 ? run + 1 : 0;
        if (run < nan_run_frames) continue;
        const double count = static_cast<double>(nan_run_frames);
        const double level = std::sqrt(static_cast<double>(std::max(window_sum[0], window_sum[1])) / count);
        if (level > playing_rms) return f + 1 - nan_run_frames;
    }
    return out.frames();
}

int overs_of(const StereoClip& clip) {
    int overs = 0;
    for (std::int16_t s : clip.samples) overs += s >= 32767 || s <= -32767 ? 1 : 0;
    return overs;
}

int peak_of(const StereoClip& clip) {
    int peak = 0;
    for (std::int16_t s : clip.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

// The sum signal's level over the difference signal's, in dB.
double mid_over_side_db(const StereoClip& clip) {
    double mid = 0.0, side = 0.0;
    for (std::size_t f = 0; f < clip.frames(); ++f) {
        const double l = clip.left(f), r = clip.right(f);
        mid += (l + r) * (l + r);
        side += (l - r) * (l - r);
    }
    return 10.0 * std::log10(std::max(mid, 1.0) / std::max(side, 1.0));
}

// RMS of one channel after the best-fitting 19 kHz sinusoid (the pilot) is
// taken away.
double rms_without_pilot(const StereoClip& clip, int channel) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    const double w = 2.0 * M_PI * pilot_hz / acceptance::sample_rate;
    for (std::size_t f = 0; f < clip.frames(); ++f) {
        const double x = channel == 0 ? clip.left(f) : clip.right(f);
        const double s = std::sin(w * static_cast<double>(f)), c = std::cos(w * static_cast<double>(f));
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x * s;
        xc += x * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = det != 0 ? (xs * cc - xc * sc) / det : 0, b = det != 0 ? (xc * ss - xs * sc) / det : 0;
    double sum = 0.0;
    for (std::size_t f = 0; f < clip.frames(); ++f) {
        const double x = channel == 0 ? clip.left(f) : clip.right(f);
        const double r = x - a * std::sin(w * static_cast<double>(f)) - b * std::cos(w * static_cast<double>(f));
        sum += r * r;
    }
    return clip.frames() ? std::sqrt(sum / static_cast<double>(clip.frames())) : 0.0;
}

class PresetAcceptance : public testing::TestWithParam<PresetChoice> {};

TEST_P(PresetAcceptance, EveryClipThroughTheProgram) {
    const PresetChoice& preset = GetParam();
    const std::string material = build_paths::acceptance_material;
    ASSERT_TRUE(acceptance::make_material(material)) << "the programme material could not be made";
    const PresetFacts facts = facts_of(preset);
    const auto exception = unlimited_presets().find(preset.option());
    EXPECT_EQ(facts.ends_in_limiter, exception == unlimited_presets().end())
        << "the exception list does not match what the preset sets up";

    test_support::TempDir dir;
    const std::set<std::string> clips = selected_clips();
    double programme_seconds = 0.0;
    int overs = 0;
    for (const auto& c : acceptance::material_clips()) {
        if (!clips.count(c.name)) continue;
        SCOPED_TRACE(std::string(c.name) + " (" + c.what + ")");
        const std::string in_path = material + "/" + c.name + ".wav", out_path = dir.file(std::string(c.name) + ".wav");
        const acceptance::PresetRun run = acceptance::run_preset(preset, in_path, out_path, dir.file(""));
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
        const test_support::Bytes in_bytes = test_support::read_file(in_path);
        const test_support::Bytes out_bytes = test_support::read_file(out_path);
        ASSERT_EQ(out_bytes.size(), in_bytes.size());
        const StereoClip in = acceptance::clip_of(in_bytes), out = acceptance::clip_of(out_bytes);
        ASSERT_EQ(out.frames(), in.frames());

        const std::size_t stretch = silent_stretch_while_playing(in, out);
        EXPECT_EQ(stretch, out.frames()) << "zeros (a NaN?) from " << stretch / acceptance::sample_rate << " s";

        if (c.name != std::string("silence")) {
            programme_seconds += static_cast<double>(in.frames()) / acceptance::sample_rate;
            overs += overs_of(out);
        }
        if (facts.fm_output && facts.ends_in_limiter && !facts.fm_overdrive) {
            EXPECT_LE(peak_of(out), composite_ceiling);
        }
        if ((facts.mono || facts.fm_sum) && c.name != std::string("silence")) {
            EXPECT_GT(mid_over_side_db(out), mono_side_below_mid_db);
        }
        if (c.name == std::string("left_only") && !facts.fm_sum && !facts.mono) {
            const double left = rms_of(out, 0, 0, out.frames()), right = rms_of(out, 1, 0, out.frames());
            EXPECT_GT(db(left / std::max(right, 1e-9)), left_margin_db)
                << "left " << db(left / full_scale) << " dBFS, right " << db(right / full_scale) << " dBFS";
        }
        const std::size_t half = in.frames() / 2;
        const double quiet_in = std::max(rms_of(in, 0, 0, half), rms_of(in, 1, 0, half));
        if (c.name == std::string("loud_quiet") && facts.agc && facts.agc_room_db >= agc_step_db &&
            quiet_in > facts.agc_gate) {
            const Loudness quiet = acceptance::measure_loudness(out, 0, half);
            const Loudness loud = acceptance::measure_loudness(out, half, half);
            EXPECT_LE(loud.integrated - quiet.integrated, agc_step_db - agc_step_reduction_db)
                << "quiet half " << quiet.integrated << " LUFS, loud half " << loud.integrated << " LUFS";
        }
        if (c.name == std::string("silence")) {
            for (int ch = 0; ch < 2; ++ch) {
                const double level = facts.fm_sum ? rms_without_pilot(out, ch) : rms_of(out, ch, 0, out.frames());
                EXPECT_LT(level, near_silence_rms) << "channel " << ch << " at " << db(level / full_scale) << " dBFS";
            }
        }
    }
    if (facts.ends_in_limiter && !facts.fm_overdrive && programme_seconds > 0.0) {
        const double rate = facts.final_limiter_only ? final_limiter_overs_per_minute : overs_per_minute;
        const int allowed = static_cast<int>(rate * programme_seconds / 60.0);
        EXPECT_LE(overs, std::max(allowed, 1)) << "samples at full scale in " << programme_seconds << " s";
    }
}

std::string test_name(const testing::TestParamInfo<PresetChoice>& info) { return acceptance::test_name_of(info.param); }

INSTANTIATE_TEST_SUITE_P(FactoryPresets, PresetAcceptance, testing::ValuesIn(acceptance::reachable_presets()),
                         test_name);

// Every preset entry of the catalogue can be chosen with -p by its full
// name, also the AM presets whose whole names are part of their "More bass"
// and "Soft" variants' names.
TEST(PresetCatalogueReach, EveryPresetIsChosenByItsFullName) {
    std::vector<std::string> unreachable;
    std::size_t presets = 0;
    for (const acceptance::CataloguedPreset& p : acceptance::catalogued_presets()) {
        ++presets;
        if (!p.reachable) unreachable.push_back(p.choice.option());
    }
    EXPECT_EQ(presets, 177u);
    EXPECT_EQ(unreachable, std::vector<std::string>{});
}

}  // namespace
