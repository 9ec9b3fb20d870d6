// The contributed presets through the real program: for one address of each
// parameter list and direct body, -p applies the preset in full (no warning
// of a missing body) and -x exports the values it states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "settings_text.h"

namespace {

using namespace test_support;
using e2e::ProgramResult;
using e2e::run_aurivox;

// A value the settings file holds after the preset: its section, key and
// text (a number compared to nine decimals, or an option's text as it stands).
struct Exported {
    // Chooses how the value is compared at the end of the test. A number is parsed on both sides
    // with strtod and allowed a tolerance. A text must match the exported string character for
    // character, so "3" under text fails against "3.000000000" even though the numbers agree.
    enum Kind { number, text };
    // The section name is looked up with the parsed file's find. A section that is not found ends
    // the sample at the first value that names it.
    const char* section;
    // The key inside that section is looked up the same way in the section's own map. It is
    // spelled as the file writes it, spaces, brackets and percent signs included.
    const char* key;
    // The expected text. For a number it only has to parse with strtod, so "9", "-0.125" and
    // "37939.883" all work; for a text it is the whole expected value.
    const char* value;
    // The kind is set for each value, so one sample can mix both comparisons, as the Declipper and
    // Output Filter entries do.
    Kind kind;
};

// A preset option, its address, and values it exports.
struct Sample {
    // The name is handed to -p as it stands, slash and spaces included. The values below are what
    // this preset must leave in the exported file.
    const char* preset;
    // Used only for reporting: it starts each failure label and becomes the test name. Every
    // address must therefore differ from the others and hold exactly one slash.
    const char* address;
    // Checked in order. An entry whose section or key is absent stops the sample there, so the
    // entries after it are not reached.
    std::vector<Exported> values;
};

// clang-format off
const Sample samples[] = {
    {"europe/oldgold", "2/19", {  // preset_body_user_2_19
        {"FM Transmitter", "Pilot signal volume", "9", Exported::number},
        {"FM Transmitter", "RDS signal volume", "4.55", Exported::number},
        {"Multiband Compressor 3", "Gate level band 4", "0.1", Exported::number},
        {"Common", "Extra loudness - Allow more distortion", "0.1", Exported::number},
        {"Common", "Extra loudness - Allow more distortion - highs", "0.3", Exported::number},
        {"Post Agc Compressor", "ITU-BS.1770 Head", "0", Exported::number},
        {"BS412", "Composite clipper - Single sideband type", "Hilbert", Exported::text},
        {"Pre Compressor", "PEQ 203 Hz", "0.653061", Exported::number},
    }},
    {"75/lumina", "3/11", {  // preset_body_user_2_11
        {"FM Transmitter", "Pilot signal volume", "9", Exported::number},
        {"FM Transmitter", "RDS signal volume", "4.55", Exported::number},
        {"Multiband Compressor 3", "Threshold level band 6", "5245.5747", Exported::number},
        {"Common", "Extra loudness - Allow more distortion", "0.1", Exported::number},
        {"Common", "Extra loudness - Allow more distortion - highs", "0.3", Exported::number},
        {"Stereo", "Stereo Boost Excessive Reverb Protection Enabled", "0", Exported::number},
        {"Declipper", "Declip if (type)", "3", Exported::text},
        {"Pre Compressor", "PEQ 203 Hz", "0.653061", Exported::number},
    }},
    {"75/pembry", "3/12", {  // preset_body_user_2_12
        {"FM Transmitter", "Pilot signal volume", "9", Exported::number},
        {"FM Transmitter", "RDS signal volume", "4.55", Exported::number},
        {"Multiband Compressor 3", "Output Level band 7", "1.29", Exported::number},
        {"Common", "Extra loudness - Allow more distortion", "0.5", Exported::number},
        {"Common", "Extra loudness - Allow more distortion - highs", "0.2", Exported::number},
        {"Stereo", "Stereo Boost Enabled", "1", Exported::number},
        {"Declipper", "Declip if (type)", "3", Exported::text},
        {"Pre Compressor", "PEQ 203 Hz", "0.163265", Exported::number},
    }},
    {"75/quasar", "3/10", {  // preset_body_user_2_10
        {"FM Transmitter", "Pilot signal volume", "9", Exported::number},
        {"FM Transmitter", "RDS signal volume", "4.55", Exported::number},
        {"Multiband Compressor 3", "Output Level band 7", "1.19", Exported::number},
        {"Common", "Extra loudness - Time spread - Short", "0.08", Exported::number},
        {"Common", "Extra loudness - Allow more distortion - highs", "0.1", Exported::number},
        {"Stereo", "Stereo Boost Excessive Reverb Protection Enabled", "0", Exported::number},
        {"Declipper", "Declip if (type)", "3", Exported::text},
        {"Pre Compressor", "PEQ 203 Hz", "1.897959", Exported::number},
    }},
    {"generic/shover", "0/28", {  // preset_body_user_0_28
        {"Common", "Pre amplifier", "1.995", Exported::number},
        {"Declipper", "MP3 number of samples", "1", Exported::number},
        {"Multiband Compressor 3", "Loud burst minimum drop band 5", "4", Exported::number},
        {"Common", "Bass protection - Smoothe peak detection steepness", "0.33", Exported::number},
        {"Common", "Bass protection - Allowed highs distortion", "0.015", Exported::number},
        {"Stereo", "Stereo Boost Excessive Reverb Protection Enabled", "1", Exported::number},
        {"Declipper", "Declip if (type)", "3", Exported::text},
        {"Singleband Compressor 2", "PEQ 154 Hz", "0", Exported::number},
    }},
    {"web/bedrock", "1/26", {  // preset_body_user_0_24
        {"Common", "Pre amplifier", "25.96", Exported::number},
        {"Declipper", "Tilt minimum level", "-0.125", Exported::number},
        {"Multiband Compressor 3", "Loud burst minimum drop band 7", "4", Exported::number},
        {"Common", "Extra loudness - Allow more distortion", "0", Exported::number},
        {"Common", "Extra loudness - Allow more distortion - highs", "0", Exported::number},
        {"Stereo", "Stereo Boost Excessive Reverb Protection Enabled", "1", Exported::number},
        {"Declipper", "Declip if (type)", "3", Exported::text},
        {"Equalizer", "PEQ 203 Hz", "0", Exported::number},
    }},
    {"web/granite", "1/25", {  // preset_body_user_0_23
        {"Common", "Pre amplifier", "25.828", Exported::number},
        {"Declipper", "MP3 number of samples", "0", Exported::number},
        {"Multiband Compressor 3", "Limit level band 4", "37939.883", Exported::number},
        {"Common", "Extra loudness - Airy highs detection - tone sensitivity", "0.45", Exported::number},
        {"Common", "Extra loudness - Allow more distortion - highs", "0.1", Exported::number},
        {"Stereo", "Enabled", "1", Exported::number},
        {"Declipper", "Declip if (type)", "3", Exported::text},
        {"Equalizer", "PEQ 203 Hz", "0", Exported::number},
    }},
    {"web/thrust", "1/24", {  // preset_body_user_0_22
        {"Common", "Pre amplifier", "10", Exported::number},
        {"Declipper", "Quality", "17", Exported::number},
        {"Multiband Compressor 3", "Attack (time to drop 86% in ms) band 7", "14.998287", Exported::number},
        {"Common", "Extra loudness - Clipping strictness", "6", Exported::number},
        {"Common", "Extra loudness - Highs priority", "0.029", Exported::number},
        {"Stereo", "Stereo Boost Excessive Reverb Protection Enabled", "1", Exported::number},
        {"Declipper", "Declip if (type)", "3", Exported::text},
        {"Equalizer", "PEQ 185 Hz", "-0.244897", Exported::number},
    }},
    {"generic/pivotal", "0/49", {  // preset_direct_lowlat_0_49
        {"Common", "Pre amplifier", "16", Exported::number},
        {"Common", "Extra loudness", "2.79", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "60060", Exported::number},
        {"Noise Gate", "Noise level", "0.6", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "No", Exported::text},
        {"Multiband Compressor", "Equalizer position - Band -1", "1.8169012", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "1.3809524", Exported::number},
    }},
    {"web/wobble", "1/46", {  // preset_direct_user_0_45
        {"Common", "Pre amplifier", "3.14", Exported::number},
        {"Common", "Extra loudness", "2.1", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "34920", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Multiband Compressor", "Equalizer position - Band -1", "1.9850748", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "1.105263", Exported::number},
    }},
    {"web/steady", "1/45", {  // preset_direct_user_0_44
        {"Common", "Pre amplifier", "5", Exported::number},
        {"Common", "Extra loudness", "1.2", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "104240", Exported::number},
        {"Noise Gate", "Noise level", "3", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "No", Exported::text},
        {"Multiband Compressor", "Equalizer position - Band -1", "1.5316458", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "3", Exported::number},
    }},
    {"web/omnitude", "1/44", {  // preset_direct_user_0_43
        {"Common", "Pre amplifier", "8", Exported::number},
        {"Common", "Extra loudness", "1.5", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "86400", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "No", Exported::text},
        {"Multiband Compressor", "Equalizer position - Band -1", "1.1276596", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "1.9850748", Exported::number},
    }},
    {"web/unit nine", "1/43", {  // preset_direct_user_0_42
        {"Common", "Pre amplifier", "10", Exported::number},
        {"Common", "Extra loudness", "2", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "42000", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "No", Exported::text},
        {"Multiband Compressor", "Center frequency - Band -1", "60", Exported::number},
        {"Multiband Compressor", "Decay speed - Band 8", "0.00045", Exported::number},
    }},
    {"web/immaculate", "1/42", {  // preset_direct_user_0_41
        {"Common", "Pre amplifier", "24", Exported::number},
        {"Common", "Extra loudness", "2", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "87020", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "No", Exported::text},
        {"Multiband Compressor", "Attack speed - Band -1", "0.000045", Exported::number},
        {"Multiband Compressor", "Decay speed - Band 8", "0.00045", Exported::number},
    }},
    {"web/hymn", "1/41", {  // preset_direct_user_0_40
        {"Common", "Pre amplifier", "10", Exported::number},
        {"Common", "Extra loudness", "1.6", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "36000", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Multiband Compressor", "Equalizer position - Band -1", "1.247191", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "0.8018018", Exported::number},
    }},
    {"web/toneforge", "1/40", {  // preset_direct_user_0_39
        {"Common", "Pre amplifier", "6", Exported::number},
        {"Common", "Extra loudness", "1.36", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "41000", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "Yes", Exported::text},
        {"Multiband Compressor", "Center frequency - Band -1", "30", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "1.9850748", Exported::number},
    }},
    {"web/craving", "1/39", {  // preset_direct_user_0_38
        {"Common", "Pre amplifier", "7", Exported::number},
        {"Common", "Extra loudness", "1.9", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "45600", Exported::number},
        {"Noise Gate", "Noise level", "0.74", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "No", Exported::text},
        {"Multiband Compressor", "Equalizer position - Band -1", "0.75438595", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "1.8985505", Exported::number},
    }},
    {"web/twistup", "1/38", {  // preset_direct_user_0_37
        {"Common", "Pre amplifier", "10", Exported::number},
        {"Common", "Extra loudness", "1.65", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "30770", Exported::number},
        {"Noise Gate", "Noise level", "1.5", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "No", Exported::text},
        {"Multiband Compressor", "Center frequency - Band -1", "30", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "3", Exported::number},
    }},
    {"web/samarium", "1/36", {  // preset_direct_user_0_35
        {"Common", "Pre amplifier", "16", Exported::number},
        {"Common", "Extra loudness", "1.49", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "33440", Exported::number},
        {"Noise Gate", "Noise level", "0.47", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "Yes", Exported::text},
        {"Multiband Compressor", "Center frequency - Band -1", "43", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "1.9411767", Exported::number},
    }},
    {"web/sterile", "1/30", {  // preset_direct_user_0_29
        {"Common", "Pre amplifier", "4", Exported::number},
        {"Common", "Extra loudness", "1.19", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "32620", Exported::number},
        {"Noise Gate", "Noise level", "1", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "Yes", Exported::text},
        {"Multiband Compressor", "Center frequency - Band -1", "35", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "2.3898304", Exported::number},
    }},
    {"web/osaka", "1/29", {  // preset_direct_user_0_27
        {"Common", "Pre amplifier", "10", Exported::number},
        {"Common", "Extra loudness", "1.39", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "31200", Exported::number},
        {"Noise Gate", "Noise level", "0.45", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "Yes", Exported::text},
        {"Multiband Compressor", "Center frequency - Band -1", "43.066406", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "1.1276596", Exported::number},
    }},
    {"web/limpid", "1/28", {  // preset_direct_user_0_26
        {"Common", "Pre amplifier", "5.66", Exported::number},
        {"Common", "Extra loudness", "1.06", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "21220", Exported::number},
        {"Noise Gate", "Noise level", "1", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Multiband Compressor", "Center frequency - Band -1", "33", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "2.0769231", Exported::number},
    }},
    {"web/veritas", "1/35", {  // preset_direct_user_0_34
        {"Common", "Pre amplifier", "20", Exported::number},
        {"Common", "Extra loudness", "1.21", Exported::number},
        {"Pre Compressor", "Maximum volume - Band 1", "54840", Exported::number},
        {"Noise Gate", "Noise level", "0.5", Exported::number},
        {"Stereo", "Stereo AZIMUTH Enabled", "1", Exported::number},
        {"Output Filter", "Highpass filter linearity", "Yes", Exported::text},
        {"Multiband Compressor", "Center frequency - Band -1", "32", Exported::number},
        {"Multiband Compressor", "Relative clip position - Band 8", "1.4390242", Exported::number},
    }},
};
// clang-format on

using e2e::parse_settings;
using e2e::SettingsText;

// An empty fixture: each Sample in samples becomes one instance of the test below, and the
// instances share no state.
class ProgramUserPresets : public ::testing::TestWithParam<Sample> {};

// Runs the program once per sample, reads the exported file back, and checks each stated value
// against what it holds.
TEST_P(ProgramUserPresets, ExportsItsValues) {
    const Sample& s = GetParam();
    // A fresh folder for each run keeps the exported file, and anything else the program writes,
    // apart from the samples that run side by side.
    TempDir dir;
    // The export lands in the temporary folder as preset.vxs; the program writes it through -x,
    // and the test reads it back below.
    const std::string out = dir.file("preset.vxs");
    // Applies the preset and exports the result to out. The folder from dir is passed as well, and
    // the empty braces leave the remaining fields of the call empty.
    const ProgramResult r = run_aurivox({{"-p", s.preset, "-x", out}, {}, dir.file(""), {}});
    // A non-zero exit ends the sample here, because the exported file cannot then be read as a
    // result. The message shows the preset and everything written to standard error.
    ASSERT_EQ(r.exit_code, 0) << s.preset << "\n" << r.err;
    // "Warning" anywhere in standard error fails the sample, whatever it warns about. Because this
    // is an EXPECT, the values below are still checked, so one run reports every difference.
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << s.preset << "\n" << r.err;
    // read_file gives the bytes, text_of turns them into text, and parse_settings splits that into
    // sections, each mapping its keys to their text.
    const SettingsText file = parse_settings(text_of(read_file(out)));
    // Each stated value is checked on its own. Values the preset sets but the sample does not list
    // are not looked at.
    for (const Exported& v : s.values) {
        // The failure label, for example "2/19 [FM Transmitter] Pilot signal volume", names the
        // sample, the section and the key in every message.
        const std::string where = std::string(s.address) + " [" + v.section + "] " + v.key;
        const auto sec = file.find(v.section);
        // Stops the sample at the first missing section; the values after it in the list are not
        // checked.
        ASSERT_NE(sec, file.end()) << where;
        // The key is searched in the section's own map, so the result is compared with that
        // section's end, not the file's.
        const auto got = sec->second.find(v.key);
        // A missing key likewise ends the sample; got->second below is read only once both lookups
        // have succeeded.
        ASSERT_NE(got, sec->second.end()) << where;
        if (v.kind == Exported::text) {
            // An exact string comparison, for example "Hilbert" or "No". A mismatch is reported
            // with its label, and the loop goes on to the next value.
            EXPECT_EQ(got->second, v.value) << where;
        } else {
            // The file keeps nine decimals.
            const double want = std::strtod(v.value, nullptr);
            // The tolerance is 5e-10, half a unit in the ninth decimal, plus 2e-7 of the wanted
            // value. For 0.653061 that comes to about 1.31e-7, and for 104240 about 0.0208. For 0
            // only the 5e-10 remains, so an exported zero must read within 5e-10 of 0. The message
            // adds the exported text after the label.
            EXPECT_NEAR(std::strtod(got->second.c_str(), nullptr), want, 5e-10 + std::fabs(want) * 2e-7)
                << where << "=" << got->second;
        }
    }
}

// One test per address ("2/19" runs as a2_19), so ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Each, ProgramUserPresets, ::testing::ValuesIn(samples),
                         [](const ::testing::TestParamInfo<Sample>& info) {
                             // For the address "2/19" this builds "a2/19".
                             std::string name = std::string("a") + info.param.address;
                             // Replaces the first slash, so "a2/19" becomes "a2_19". gtest accepts
                             // only letters, digits and underscores in the name of a parameter.
                             name[name.find('/')] = '_';
                             // The full test name then reads
                             // Each/ProgramUserPresets.ExportsItsValues/a2_19, and a gtest filter
                             // can select a single sample by it.
                             return name;
                         });

}  // namespace
