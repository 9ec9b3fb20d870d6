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
// singleband compressor) in their place; the final limiter clipping its own
// bands (the clipper, on in the others, takes that over); the clipper with
// its limit on the stereo difference, on the programme with its right
// channel turned over. Each runs through a settings file. The last two are
// also checked on their output itself (its peaks; the difference against
// its ceiling), so that digests regenerated over a fault there still fail.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/settings_lines.h"
#include "support/sha256.h"

namespace {

using namespace test_support;

constexpr uint32_t fixed_seed = 12345;
constexpr int seconds = 12;
const std::string reference_path = std::string(build_paths::source_dir) + "/tests/console/reference_output.txt";

// Switches every stage that processes today on, over the console defaults.
// A stage that becomes real adds its switch here and regenerates the digests.
const std::vector<SettingLine> every_stage_on = {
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
const std::vector<SettingLine> classic_compressors = {
    {"Multiband Compressor 3", "Enabled", "0"},
    {"Singleband Compressor 2", "Enabled", "0"},
};

std::vector<SettingLine> with(std::vector<SettingLine> base, const std::vector<SettingLine>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The final limiter with the clipper off: it clips its own bands.
const std::vector<SettingLine> final_limiter_bands = {{"Final Limiter", "Enabled", "1"}};

// The clipper with its limit on the stereo difference, which FM output
// switches on; without the stereo encoder each channel keeps its own audio.
const std::vector<SettingLine> clipper_difference_limit = {
    {"Common", "Extra loudness - Enabled", "1"},
    {"Common", "Extra loudness - Pellarmask enabled", "1"},
    {"FM Transmitter", "Enabled", "1"},
};

// The programme as it is, or with its right channel turned over, so that
// the stereo difference carries most of it.
enum class Programme { plain, wide };

void check_final_limiter_peaks(const std::vector<std::int16_t>& samples);
void check_difference_limit(const std::vector<std::int16_t>& samples);

struct Config {
    const char* name;
    std::vector<SettingLine> settings;  // over the console defaults
    Programme programme = Programme::plain;
    // A check of the output besides its digests, for a configuration whose
    // stage no other one runs: a digest regenerated over a fault still
    // fails it.
    void (*check)(const std::vector<std::int16_t>& samples) = nullptr;
};

const Config configs[] = {
    {"console-defaults", {}},
    {"every-stage", every_stage_on},
    {"every-stage-latency-512", with(every_stage_on, {{"Common", "Latency (samples)", "512"}})},
    {"every-stage-classic-compressors", with(every_stage_on, classic_compressors)},
    {"final-limiter-bands", final_limiter_bands, Programme::plain, check_final_limiter_peaks},
    {"clipper-difference-limit", clipper_difference_limit, Programme::wide, check_difference_limit},
};

// A WAVE file of the programme: quiet, loud and ordinary stretches so that
// gain riding, limiting and clipping all act.
Bytes programme_wave(Programme programme) {
    std::vector<float> x = music_programme(44100L * seconds, [](long s) {
        static const double rms[seconds] = {3000, 3000, 800, 800, 9000, 12000, 12000, 5000, 200, 5000, 16000, 6000};
        return rms[s];
    });
    if (programme == Programme::wide)
        for (std::size_t i = 1; i < x.size(); i += 2) x[i] = -x[i];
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

constexpr std::size_t wave_header_bytes = 44;

// One line per second of output: "<config> <second> <digest>", the header
// and the remainder as their own entries.
std::vector<std::string> digest_lines(const std::string& config, const Bytes& out) {
    std::vector<std::string> lines;
    constexpr std::size_t header = wave_header_bytes, second = 44100 * 4;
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
std::string settings_text(const std::string& defaults, const std::vector<SettingLine>& changes) {
    int made = 0;
    const std::string text = with_settings(defaults, changes, &made);
    EXPECT_EQ(made, static_cast<int>(changes.size())) << "a setting names no line of the defaults";
    return text;
}

std::string input_path(const TempDir& dir, Programme programme) {
    return dir.file(programme == Programme::wide ? "programme-wide.wav" : "programme.wav");
}

// Quiet or with level lines (whose readings the engine takes inside its runs).
Bytes run_config(const Config& c, const TempDir& dir, const std::string& defaults, bool quiet = true) {
    const std::string in = input_path(dir, c.programme);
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

// The final limiter's bands are clipped below full scale and what passes it
// is folded back, so the loud stretches leave it near full scale and only
// rarely at it, where its spectral guards and the overlap of blocks lift a
// peak (61 samples in the 12 s; without the limiter, 820).
constexpr int final_limiter_overs = 120;

void check_final_limiter_peaks(const std::vector<std::int16_t>& samples) {
    int largest = 0, overs = 0;
    for (const std::int16_t v : samples) {
        largest = std::max(largest, std::abs(static_cast<int>(v)));
        overs += v == 32767 || v == -32768;
    }
    EXPECT_LE(overs, final_limiter_overs);
    EXPECT_GT(largest, 32000);
}

// The stereo difference limit's ceiling, written apart from the clipper: at
// full modulation the difference signal D may reach (2 - 1.277 sqrt(S)) x
// 0.85 beside the sum signal S (below S = 0.35 the root gives way to the
// line of slope 1/sqrt 2 that meets it there), S and D measured against
// margins of 1.01 and 1.02. The samples carry full modulation at the
// limit's level setting (0.91, the audio's share beside a pilot). The limit
// works on oversampled blocks and holds them within 1 / 0.985 of the
// ceiling; the output's own samples may pass it by a few percent more where
// blocks overlap (2.9 % here; 35 % without the limit).
constexpr double difference_level = 0.91;
constexpr double difference_tolerance = 1.05;

double difference_over_ceiling(std::int16_t left, std::int16_t right) {
    const double sum = std::min(std::fabs(left + right) / 32768.0, 2.0) * difference_level / 1.01;
    const double difference = std::fabs(left - right) / 32768.0 * difference_level / 1.02;
    const double knee = 0.35;
    const double root = sum >= knee ? std::sqrt(sum) : std::sqrt(knee) + (sum - knee) * std::sqrt(0.5);
    return difference / std::max((2.0 - 1.277 * root) * 0.85, 1e-6);
}

void check_difference_limit(const std::vector<std::int16_t>& samples) {
    double worst = 0.0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        worst = std::max(worst, difference_over_ceiling(samples[i], samples[i + 1]));
    EXPECT_LT(worst, difference_tolerance);
    EXPECT_GT(worst, 0.9) << "the programme reaches the ceiling";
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
        for (const Programme p : {Programme::plain, Programme::wide}) write_file(input_path(dir, p), programme_wave(p));
        ASSERT_EQ(run_program({"-q", "-s", "", "-x", dir.file("defaults.vxs")}), 0);
        defaults = text_of(read_file(dir.file("defaults.vxs")));
    }

    TempDir dir;
    std::string defaults;
};

TEST_F(ReferenceOutput, SlowEveryConfigurationMatchesItsRecordedDigests) {
    std::vector<std::string> all;
    for (const Config& c : configs) {
        const Bytes out = run_config(c, dir, defaults);
        ASSERT_EQ(out.size(), read_file(input_path(dir, c.programme)).size()) << c.name;
        for (const std::string& line : digest_lines(c.name, out)) all.push_back(line);
        if (c.check) {
            SCOPED_TRACE(c.name);
            c.check(samples_of(out, wave_header_bytes));
        }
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

// With level lines the engine reads its meters inside the runs: the output
// is the quiet run's to the byte.
TEST_F(ReferenceOutput, SlowLevelLinesLeaveTheOutputAsItIs) {
    const std::map<std::string, std::string> ref = read_reference();
    ASSERT_FALSE(ref.empty()) << "no digests in " << reference_path;
    for (const Config& c : {configs[0], configs[1]}) {
        const Bytes out = run_config(c, dir, defaults, false);
        ASSERT_EQ(out.size(), read_file(input_path(dir, c.programme)).size()) << c.name;
        expect_recorded(digest_lines(c.name, out), ref);
    }
}
