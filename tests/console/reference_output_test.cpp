// The whole program's output, held byte for byte against recorded digests.
//
// Each configuration runs the front end with the real engine over the same
// generated programme, with the engine's random generator (dither, input
// offset) seeded with a fixed value, and digests every second of the output
// file. A change that only reorganises or speeds up code must leave every
// digest as it is. A change that builds or alters processing regenerates
// the file on purpose and says so:
//
//     AURIVOX_UPDATE_REFERENCE=1 ctest -R ReferenceOutput
//
// (the test then writes tests/console/reference_output.txt in the source
// tree and skips). Configurations: the console defaults, and the console
// defaults with every stage that processes switched on, at the default
// latency and at the shortest, and once more with the stages that the FFT
// compressors switch off (the classic multiband compressor, the first
// singleband compressor) in their place; each runs through a settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/console_run.h"
#include "console/engine_backend.h"
#include "fft/fft.h"
#include "support/audio_files.h"
#include "support/build_paths.h"
#include "support/programme_signal.h"
#include "support/sha256.h"

namespace {

using namespace test_support;

constexpr uint32_t fixed_seed = 12345;
constexpr int seconds = 12;
const std::string reference_path = std::string(build_paths::source_dir) + "/tests/console/reference_output.txt";

// A settings change: the value of `key` in `section`.
struct Setting {
    const char* section;
    const char* key;
    const char* value;
};

// Switches every stage that processes today on, over the console defaults.
// A stage that becomes real adds its switch here and regenerates the digests.
const std::vector<Setting> every_stage_on = {
    {"Declipper", "Enabled", "1"},
    {"Noise Gate", "Enabled", "1"},
    {"Natural Dynamics", "Enabled", "1"},
    {"Pre Compressor Bass", "Enabled", "1"},
    {"Singleband Compressor", "Enabled", "1"},
    {"Output Filter", "Enabled", "1"},
    {"FM Hiss", "Enabled", "1"},
    {"Stereo", "Stereo Image Enabled", "1"},
    {"Stereo", "Stereo Boost Enabled", "1"},
    {"Stereo", "Stereo Boost Excessive Reverb Protection Enabled", "1"},
    {"Stereo", "AZIMUTH limit", "50"},
    {"Stereo", "AZIMUTH change speed", "1"},
    {"Post Agc Compressor", "Enabled", "1"},
    {"Multiband Compressor 3", "Enabled", "1"},
    {"Singleband Compressor 2", "Enabled", "1"},
    {"Common", "Extra loudness - Enabled", "1"},
    {"Common", "Hard limit output", "1"},
    {"Final Limiter", "Enabled", "1"},
    {"Final Limiter", "Pre-limiter enabled", "1"},
    {"Bass Boost", "Enabled", "1"},
    {"BS412", "Enabled", "1"},
    {"FM Transmitter", "Enabled", "1"},
    {"FM Transmitter", "Stereo encoder enabled", "1"},
    {"Phase Rotator", "Enabled", "1"},
    {"Phase Equalizer", "Enabled", "1"},
    {"Equalizer", "Enabled", "1"},
};

// The FFT multiband compressor takes the classic one's place, and the
// second singleband compressor the first one's: off again, these run.
const std::vector<Setting> classic_compressors = {
    {"Multiband Compressor 3", "Enabled", "0"},
    {"Singleband Compressor 2", "Enabled", "0"},
};

std::vector<Setting> with(std::vector<Setting> base, const std::vector<Setting>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

struct Config {
    const char* name;
    std::vector<Setting> settings;  // over the console defaults
};

const Config configs[] = {
    {"console-defaults", {}},
    {"every-stage", every_stage_on},
    {"every-stage-latency-512", with(every_stage_on, {{"Common", "Latency (samples)", "512"}})},
    {"every-stage-classic-compressors", with(every_stage_on, classic_compressors)},
};

// A WAVE file of the programme: quiet, loud and ordinary stretches so that
// gain riding, limiting and clipping all act.
Bytes programme_wave() {
    const std::vector<float> x = music_programme(44100L * seconds, [](long s) {
        static const double rms[seconds] = {3000, 3000, 800, 800, 9000, 12000, 12000, 5000, 200, 5000, 16000, 6000};
        return rms[s];
    });
    std::vector<std::int16_t> samples(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, x[i]))));
    Bytes data;
    put_samples(data, samples);
    Bytes wave;
    put_id(wave, "RIFF");
    put_u32(wave, static_cast<std::uint32_t>(36 + data.size()));
    put_id(wave, "WAVE");
    put_id(wave, "fmt ");
    put_u32(wave, 16);
    put_u16(wave, 1);
    put_u16(wave, 2);
    put_u32(wave, 44100);
    put_u32(wave, 44100 * 4);
    put_u16(wave, 4);
    put_u16(wave, 16);
    put_id(wave, "data");
    put_u32(wave, static_cast<std::uint32_t>(data.size()));
    return concat(wave, data);
}

// One line per second of output: "<config> <second> <digest>", the header
// and the remainder as their own entries.
std::vector<std::string> digest_lines(const std::string& config, const Bytes& out) {
    std::vector<std::string> lines;
    constexpr std::size_t header = 44, second = 44100 * 4;
    lines.push_back(config + " header " + sha256_hex(out.data(), std::min(out.size(), header)));
    for (std::size_t at = header, s = 0; at < out.size(); at += second, ++s) {
        const std::size_t n = std::min(second, out.size() - at);
        lines.push_back(config + " " + std::to_string(s) + " " + sha256_hex(out.data() + at, n));
    }
    return lines;
}

int run_program(std::vector<std::string> args) {
    args.insert(args.begin(), "aurivox");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    console::ConsoleStreams streams;
    streams.console = std::tmpfile();
    console::EngineBackend backend(streams.console, fixed_seed);
    const int code = console::run_console(static_cast<int>(argv.size()), argv.data(), backend, streams);
    std::fclose(streams.console);
    return code;
}

// The console defaults as a settings file with `changes` made in it.
std::string settings_text(const std::string& defaults, const std::vector<Setting>& changes) {
    std::istringstream in(defaults);
    std::string line, section, out;
    int made = 0;
    while (std::getline(in, line)) {
        if (line.ends_with("\r")) line.pop_back();
        if (line.starts_with("[")) section = line.substr(1, line.size() - 2);
        for (const Setting& c : changes)
            if (section == c.section && line.starts_with(std::string(c.key) + "=")) {
                line = std::string(c.key) + "=" + c.value;
                ++made;
            }
        out += line + "\n";
    }
    EXPECT_EQ(made, static_cast<int>(changes.size())) << "a setting names no line of the defaults";
    return out;
}

// `quiet` runs hand the engine long runs; with level lines the runs are
// short and the engine settles its threads for every line.
Bytes run_config(const Config& c, const TempDir& dir, const std::string& in, const std::string& defaults,
                 bool quiet = true) {
    const std::string out = dir.file(std::string(c.name) + ".wav");
    const std::string path = dir.file(std::string(c.name) + ".vxs");
    std::ofstream(path) << settings_text(defaults, c.settings);
    std::vector<std::string> args = {in, out, "-s", path};
    if (quiet) args.insert(args.begin(), "-q");
    EXPECT_EQ(run_program(args), 0) << c.name;
    return read_file(out);
}

void expect_recorded(const std::vector<std::string>& lines, const std::map<std::string, std::string>& ref) {
    int differing = 0;
    for (const std::string& line : lines) {
        std::istringstream s(line);
        std::string config, part, digest;
        s >> config >> part >> digest;
        const auto it = ref.find(config + " " + part);
        const bool same = it != ref.end() && it->second == digest;
        if (!same && differing++ < 10) ADD_FAILURE() << config << ": output differs in second " << part;
    }
    EXPECT_EQ(differing, 0);
}

std::map<std::string, std::string> read_reference() {
    std::map<std::string, std::string> ref;
    std::ifstream f(reference_path);
    std::string config, part, digest;
    while (f >> config >> part >> digest) ref[config + " " + part] = digest;
    return ref;
}

}  // namespace

// The programme and the console defaults' settings file in a temporary folder.
class ReferenceOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // The transforms of the vector paths agree bit for bit; the portable
        // and oldest paths round differently, so their outputs are not held.
        fft_cpu_init();
        if (fft_cpu_path() < 3) GTEST_SKIP() << "FFT path " << fft_cpu_path();
        in = dir.file("programme.wav");
        write_file(in, programme_wave());
        ASSERT_EQ(run_program({"-q", "-s", "", "-x", dir.file("defaults.vxs")}), 0);
        defaults = text_of(read_file(dir.file("defaults.vxs")));
    }

    TempDir dir;
    std::string in;
    std::string defaults;
};

TEST_F(ReferenceOutput, EveryConfigurationMatchesItsRecordedDigests) {
    std::vector<std::string> all;
    for (const Config& c : configs) {
        const Bytes out = run_config(c, dir, in, defaults);
        ASSERT_EQ(out.size(), read_file(in).size()) << c.name;
        for (const std::string& line : digest_lines(c.name, out)) all.push_back(line);
    }
    if (const char* update = std::getenv("AURIVOX_UPDATE_REFERENCE"); update && *update == '1') {
        std::ofstream f(reference_path);
        for (const std::string& line : all) f << line << "\n";
        GTEST_SKIP() << "wrote " << reference_path;
    }
    const std::map<std::string, std::string> ref = read_reference();
    ASSERT_FALSE(ref.empty()) << "no digests in " << reference_path;
    expect_recorded(all, ref);
    EXPECT_EQ(ref.size(), all.size());
}

// With level lines the program hands the engine short runs and reads its
// meters between them: the output is the quiet run's to the byte.
TEST_F(ReferenceOutput, LevelLinesLeaveTheOutputAsItIs) {
    const std::map<std::string, std::string> ref = read_reference();
    ASSERT_FALSE(ref.empty()) << "no digests in " << reference_path;
    for (const Config& c : {configs[0], configs[1]}) {
        const Bytes out = run_config(c, dir, in, defaults, false);
        ASSERT_EQ(out.size(), read_file(in).size()) << c.name;
        expect_recorded(digest_lines(c.name, out), ref);
    }
}
