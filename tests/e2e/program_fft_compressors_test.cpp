// The real program with the FFT compressors switched on in a settings file
// (the FFT multiband on its worker lanes, the post-AGC and the second
// singleband compressor): its output has the input's length and is what the
// same engine computes in this process, sample for sample within the
// dither; without them the output differs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "filters/filter_fixture.h"
#include "program_runner.h"
#include "reference_audio.h"
#include "support/programme_signal.h"

using namespace test_support;

namespace {

// The console defaults as the program writes them, with the "Enabled" line
// of each of `sections` set to 1.
std::string defaults_with_enabled(const std::string& defaults, const std::vector<std::string>& sections) {
    std::string out, line, section;
    std::size_t at = 0;
    while (at < defaults.size()) {
        const std::size_t end = defaults.find('\n', at);
        line = defaults.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? defaults.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("[")) section = line.substr(1, line.size() - 2);
        for (const std::string& s : sections)
            if (section == s && line.starts_with("Enabled=")) line = "Enabled=1";
        out += line + "\n";
    }
    return out;
}

}  // namespace

TEST(ProgramFftCompressors, SlowSettingsFileSwitchesThemOn) {
    const std::vector<float> x = music_programme(4 * 44100L, [](long s) { return s < 2 ? 2000.0 : 7000.0; });
    std::vector<std::int16_t> samples(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) samples[i] = static_cast<std::int16_t>(std::lround(x[i]));
    Bytes input;
    put_samples(input, samples);

    TempDir dir;
    write_file(dir.file("in.raw"), input);
    ASSERT_EQ(e2e::run_aurivox({{"-q", "-s", "", "-x", dir.file("defaults.vxs")}, {}, dir.file(""), {}}).exit_code, 0);
    const std::string settings = defaults_with_enabled(
        text_of(read_file(dir.file("defaults.vxs"))),
        {"Multiband Compressor 3", "Post Agc Compressor", "Singleband Compressor 2"});
    write_file(dir.file("s.vxs"), Bytes(settings.begin(), settings.end()));
    const e2e::ProgramResult r = e2e::run_aurivox(
        {{"-q", "-s", dir.file("s.vxs"), dir.file("in.raw"), dir.file("out.raw")}, {}, dir.file(""), {}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes written = read_file(dir.file("out.raw"));
    ASSERT_EQ(written.size(), input.size());

    const Bytes expected = e2e::reference_audio(input, dir.file(""), [](console::EngineBackend& b) {
        Engine& e = *b.engine();
        e.Mb3Enab = e.PACEnab = e.Si2Enab = 1;
        e.settings_changed = 1;
    });
    EXPECT_EQ(e2e::samples_off_reference(expected, written, 0), 0);
    const Bytes plain = e2e::reference_audio(input, dir.file(""));
    EXPECT_GT(e2e::samples_off_reference(plain, written, 0), 1000);
}
