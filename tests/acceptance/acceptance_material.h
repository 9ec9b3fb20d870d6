// Shared by the acceptance run and the preset report: the factory presets
// that `-p` reaches, the programme clips that make_material.sh makes, the
// program run on a clip, 16-bit WAVE files read back and an EBU R128 meter
// (libebur128, not the program's own code) over them.
#pragma once

#include <ebur128.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_lookup.h"
#include "support/audio_files.h"
#include "support/build_paths.h"

namespace acceptance {

constexpr double sample_rate = 44100.0;

// One preset, as the command line names it.
struct PresetChoice {
    int category = 0;
    int entry = 0;
    std::string category_title;
    std::string name;
    // The value given to -p: the category's title and the preset's full name.
    std::string option() const { return category_title + "/" + name; }
};

// How a test names a preset: shown by the test framework in full, and as
// the test's name "c<category>e<entry>_" with the letters and digits of the
// preset's name.
inline void PrintTo(const PresetChoice& p, std::ostream* os) { *os << p.option(); }
inline std::string test_name_of(const PresetChoice& p) {
    std::ostringstream name;
    name << 'c' << p.category << 'e' << p.entry << '_';
    for (char ch : p.name)
        if (std::isalnum(static_cast<unsigned char>(ch))) name << ch;
    return name.str();
}

inline bool contains_ignoring_case(const std::string& text, const std::string& part) {
    return presets::upper_ascii(text).find(presets::upper_ascii(part)) != std::string::npos;
}

// Every preset entry in catalogue order, `reachable` telling whether its
// full name, given to the program's own lookup, selects it.
struct CataloguedPreset {
    PresetChoice choice;
    bool reachable = true;
};

inline std::vector<CataloguedPreset> catalogued_presets() {
    const presets::PresetCatalogue catalogue;
    std::vector<CataloguedPreset> all;
    for (std::size_t c = 0; c < catalogue.categories.size(); ++c) {
        const presets::PresetCategory& category = catalogue.categories[c];
        for (std::size_t e = 0; e < category.entries.size(); ++e) {
            const std::string& name = category.entries[e];
            if (presets::entry_kind(name) != presets::EntryKind::preset) continue;
            const PresetChoice choice{static_cast<int>(c), static_cast<int>(e), category.title, name};
            presets::PresetSelection selection;
            const presets::PresetLookupResult found =
                presets::look_up_preset(catalogue, "-p", choice.option(), "", selection);
            all.push_back({choice, !found.stop && selection.category == choice.category &&
                                       selection.entry == choice.entry});
        }
    }
    return all;
}

inline std::vector<PresetChoice> reachable_presets() {
    std::vector<PresetChoice> reachable;
    for (const CataloguedPreset& p : catalogued_presets())
        if (p.reachable) reachable.push_back(p.choice);
    return reachable;
}

// Interleaved 16-bit stereo samples of a WAVE file's "data" chunk.
struct StereoClip {
    std::vector<std::int16_t> samples;
    std::size_t frames() const { return samples.size() / 2; }
    std::int16_t left(std::size_t f) const { return samples[2 * f]; }
    std::int16_t right(std::size_t f) const { return samples[2 * f + 1]; }
};

// The audio of a RIFF/WAVE image; throws when there is no "data" chunk.
inline StereoClip clip_of(const test_support::Bytes& b) {
    auto u32 = [&b](std::size_t at) {
        return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
               static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    };
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const auto start = b.begin() + static_cast<std::ptrdiff_t>(at);
        const std::string id(start, start + 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "data") {
            const std::size_t end = std::min(b.size(), at + 8 + static_cast<std::size_t>(size));
            StereoClip clip;
            clip.samples = test_support::samples_of(test_support::Bytes(b.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                                                                         b.begin() + static_cast<std::ptrdiff_t>(end)));
            return clip;
        }
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no data chunk");
}

inline StereoClip read_clip(const std::string& path) { return clip_of(test_support::read_file(path)); }

// The clips of make_material.sh.
struct MaterialClip {
    const char* name;  // file name without ".wav"
    const char* what;
};
inline const std::vector<MaterialClip>& material_clips() {
    static const std::vector<MaterialClip> clips = {
        {"music", "music rendered from MIDI"},
        {"speech", "synthetic speech"},
        {"pink", "pink noise"},
        {"left_only", "music on the left channel only"},
        {"loud_quiet", "music at -30 dBFS peak, then at -10 dBFS"},
        {"silence", "digital silence"},
    };
    return clips;
}

// Makes the material in `folder` (nothing when it is there already); true
// when every clip exists afterwards.
inline bool make_material(const std::string& folder) {
    const std::string script = std::string(build_paths::source_dir) + "/tests/acceptance/make_material.sh";
    const std::string command = "bash '" + script + "' '" + folder + "'";
    return std::system(command.c_str()) == 0;
}

// One run of `aurivox -q -p PRESET in out`, with its wall-clock time.
struct PresetRun {
    e2e::ProgramResult result;
    double seconds = 0.0;
};

inline PresetRun run_preset(const PresetChoice& preset, const std::string& in, const std::string& out,
                            const std::string& folder) {
    PresetRun run;
    const auto start = std::chrono::steady_clock::now();
    run.result = e2e::run_aurivox({{"-q", "-p", preset.option(), in, out}, {}, folder, {}});
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// EBU R128 figures of a stretch of 16-bit stereo: integrated loudness
// (LUFS, -inf when everything is gated away), loudness range (LU) and the
// true peak of the louder channel (dBTP).
struct Loudness {
    double integrated = -HUGE_VAL;
    double range = 0.0;
    double true_peak_db = -HUGE_VAL;
};

inline Loudness measure_loudness(const std::int16_t* interleaved, std::size_t frames) {
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(sample_rate), mode);
    if (!st) throw std::runtime_error("ebur128_init failed");
    Loudness l;
    ebur128_add_frames_short(st, interleaved, frames);
    ebur128_loudness_global(st, &l.integrated);
    ebur128_loudness_range(st, &l.range);
    double peak = 0.0;
    for (unsigned c = 0; c < 2; ++c) {
        double p = 0.0;
        ebur128_true_peak(st, c, &p);
        peak = std::max(peak, p);
    }
    l.true_peak_db = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    ebur128_destroy(&st);
    return l;
}

inline Loudness measure_loudness(const StereoClip& clip, std::size_t from = 0, std::size_t count = SIZE_MAX) {
    from = std::min(from, clip.frames());
    count = std::min(count, clip.frames() - from);
    return measure_loudness(clip.samples.data() + 2 * from, count);
}

}  // namespace acceptance
