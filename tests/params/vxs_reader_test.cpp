// The settings file reader: the reading rules, the ".bak" fallback, applying
// a document to the items, the translations of older keys, the fill-ins of
// newer keys and the stereo rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "params/vxs_reader.h"
#include "test_registry.h"

using namespace test_registry;

namespace {

// Loads `content` from a file through the reader; returns its result.
int load(ParameterRegistry& r, const std::string& content, bool verbose = false) {
    TempFolder folder;
    std::string path = folder.file("settings.vxs");
    write_bytes(path, content);
    return r.load_vxs_file(path.c_str(), vxs_format_version, nullptr, verbose);
}

float real_value(ParameterRegistry& r, int32_t id) {
    return r.float_item_at_id(id)->value;
}

uint8_t switch_value(ParameterRegistry& r, int32_t id) {
    return r.bool_item_at_id(id)->value;
}

}  // namespace

TEST(VxsReader, ReadingRules) {
    const std::string long_key(65530, 'k');
    struct Case {
        const char* what;
        std::string bytes;
        std::string section, key;
        std::optional<std::string> value;  // nullopt: no such entry
    };
    const Case cases[] = {
        {"CR LF", "[Stereo]\r\nEnabled=0\r\n", "Stereo", "Enabled", "0"},
        {"LF", "[Stereo]\nEnabled=0\n", "Stereo", "Enabled", "0"},
        {"no line end at the end", "[Stereo]\nEnabled=0", "Stereo", "Enabled", "0"},
        {"CR only: one line", "[Stereo]\rEnabled=0\rImage=1\r", "Stereo", "Enabled", std::nullopt},
        {"CR only: the header counts", "[Stereo]\rEnabled=0\r", "", "Enabled", std::nullopt},
        {"CRs before LF", "[S]\r\r\nk=v\r\r\r\n", "S", "k", "v"},
        {"CR inside stays", "[S]\nk=a\rb\n", "S", "k", "a\rb"},
        {"missing ] empties the section", "[S]\nk=1\n[Broken\nk=2\n", "", "k", "2"},
        {"missing ] leaves the earlier", "[S]\nk=1\n[Broken\nk=2\n", "S", "k", "1"},
        {"text after ]", "[S] more]\nk=1\n", "S", "k", "1"},
        {"[] is the empty section", "[S]\n[]\nk=1\n", "", "k", "1"},
        {"blanks inside brackets", "[ S ]\nk=1\n", " S ", "k", "1"},
        {"blank before [ is no header", "[S]\nk=1\n [T]\nk2=2\n", "S", "k2", "2"},
        {"UTF-8 byte-order mark passed over", "\xEF\xBB\xBF[S]\nk=1\n", "S", "k", "1"},
        {"byte-order mark only at the start", "[S]\n\xEF\xBB\xBFk=1\n", "S", "\xEF\xBB\xBFk", "1"},
        {"blanks around =", "[S]\nk = v\n", "S", "k ", " v"},
        {"blanks around = miss the key", "[S]\nk = v\n", "S", "k", std::nullopt},
        {"further = stay in the value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"empty key", "[S]\n=v\n", "S", "", "v"},
        {"empty value", "[S]\nk=\n", "S", "k", ""},
        {"duplicate key: the later wins", "[S]\nk=1\n[T]\nx=0\n[S]\nk=2\n", "S", "k", "2"},
        {"repeated header gathers", "[S]\na=1\n[T]\nx=0\n[S]\nb=2\n", "S", "a", "1"},
        {"line without =", "[S]\njust words\nk=1\n", "S", "just words", std::nullopt},
        {"key before any header", "k=1\n[S]\n", "", "k", "1"},
        {"zero byte stays in the value", std::string("[S]\nk=ab\0cd=9\nj=2\n", 18), "S", "k",
         std::string("ab\0cd=9", 7)},
        {"nothing after a zero byte is a key", std::string("[S]\nk=ab\0cd=9\nj=2\n", 18), "S", "cd",
         std::nullopt},
        {"after a zero byte", std::string("[S]\nk=ab\0cd=9\nj=2\n", 18), "S", "j", "2"},
        {"case counts", "[stereo]\nEnabled=0\n", "Stereo", "Enabled", std::nullopt},
        {"long line: first piece", "[S]\n" + long_key + "=12345zz=9\n", "S", long_key, "1234"},
        {"long line: its tail", "[S]\n" + long_key + "=12345zz=9\n", "S", "5zz", "9"},
        {"long line: tail starting with [",
         "[S]\n" + std::string(65535, 'x') + "[T]\nk=1\n", "T", "k", "1"},
    };
    for (const Case& c : cases) {
        IniDocument d = read_document(c.bytes);
        const std::string* v = d.find(c.section, c.key);
        if (c.value) {
            ASSERT_NE(v, nullptr) << c.what;
            EXPECT_EQ(*v, *c.value) << c.what;
        } else {
            EXPECT_EQ(v, nullptr) << c.what;
        }
    }
}

TEST(VxsReader, ValueMatchesOverTheValuesOwnLength) {
    EXPECT_TRUE(vxs_value_matches("", "0"));
    EXPECT_TRUE(vxs_value_matches("1", "1"));
    EXPECT_FALSE(vxs_value_matches("00", "0"));
    EXPECT_FALSE(vxs_value_matches("1 ", "1"));
    EXPECT_FALSE(vxs_value_matches("yes", "1"));
}

TEST(VxsReader, FallsBackToTheBakFileSilently) {
    TempFolder folder;
    std::string path = folder.file("station.vxs");
    ParameterRegistry r;
    build(r);
    write_bytes(path + ".bak", "[Common]\nLatency (samples)=4096\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.load_vxs_file(path.c_str(), vxs_format_version, nullptr, false), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.choice_item_at_id(latency_id)->key(), 12);
    // The named file wins over its ".bak".
    write_bytes(path, "[Common]\nLatency (samples)=512\n");
    EXPECT_EQ(r.load_vxs_file(path.c_str(), vxs_format_version, nullptr, false), 1);
    EXPECT_EQ(r.choice_item_at_id(latency_id)->key(), 9);
}

TEST(VxsReader, NoFileGivesTheMessageAndSetsNothing) {
    TempFolder folder;
    ParameterRegistry r;
    build(r);
    r.bool_item_at_id(param_stereo_enabled)->set_value(0);
    r.float_item_at_id(gain_id)->set_value(3.0f);
    struct Case { std::string path; bool message; };
    mkdir(folder.file("a folder").c_str(), 0755);
    mkfifo(folder.file("a pipe").c_str(), 0600);
    const Case cases[] = {
        {folder.file("missing.vxs"), true},
        {folder.file("a folder"), true},  // a folder would read as an empty file
        {folder.file("a pipe"), true},    // without a writer it would never open; with one, never end
        {"/dev/zero", true},              // nor would a device end
        {"", false},
    };
    for (const Case& c : cases) {
        r.bool_item_at_id(param_stereo_enabled)->set_value(0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.load_vxs_file(c.path.c_str(), vxs_format_version, nullptr, true), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.message ? "Error: Could not open VXS file '" + c.path + "'\n\n" : "");
        EXPECT_EQ(switch_value(r, param_stereo_enabled), 1);  // switched on all the same
        EXPECT_EQ(real_value(r, gain_id), 3.0f);
        EXPECT_EQ(r.agc_start_gain_pending, 0);
        EXPECT_EQ(r.int_item_at_id(param_agc_band_count)->value, 2);  // no migration ran
    }
}

TEST(VxsReader, EmptyFileSetsEveryItemFromItsOwnText) {
    ParameterRegistry r;
    build(r);
    r.float_item_at_id(gain_id)->set_value(1.5f);
    r.float_item_at_id(param_strict_clipping_level)->set_value(1e-10f);  // "0" at nine decimals
    auto* curve = dynamic_cast<CurveParam*>(r.item_at_id(eq_curve_id));
    CurveRecord fine = curve->curve;
    fine.values[9] = 1.00000004f;  // "1" at seven decimals
    curve->set_points(fine);
    r.bool_item_at_id(param_equalize_after_multiband)->set_value(0);
    EXPECT_EQ(load(r, ""), 1);
    EXPECT_EQ(real_value(r, gain_id), 1.5f);
    EXPECT_EQ(real_value(r, param_strict_clipping_level), 0.0f);
    EXPECT_EQ(curve->curve.values[9], 1.0f);
    // The translations run on the empty document: equalise after the
    // compressor, one AGC band.
    EXPECT_EQ(switch_value(r, param_equalize_after_multiband), 1);
    EXPECT_EQ(r.int_item_at_id(param_agc_band_count)->value, 1);
    EXPECT_EQ(r.agc_start_gain_pending, 1);
    r.push_registry_into_engine(nullptr);
    EXPECT_EQ(r.agc_start_gain_pending, 0);
}

TEST(VxsReader, AppliesTheDocumentToTheSettingsRange) {
    ParameterRegistry r;
    build(r);
    const std::string file =
        "[Common]\n"
        "Latency (samples)=2048\n"
        "Pre amplifier=-3\n"           // below the limit 0: used as it is
        "Extra loudness=nan\n"         // refused: the item keeps 1.0
        "Not saved=0\n"                // an unsaved item is never set
        "Unknown key=1\n"
        "[Window]\nMaximized=1\n"      // past the settings range
        "[Mystery]\nEnabled=1\n"
        "[FM Transmitter]\nRDS PS text=\nRDS PI=70000\n"
        "[Equalizer]\nPEQ 10 Hz=3\nPEQ 11 Hz=-2.5\n";
    auto* curve = dynamic_cast<CurveParam*>(r.item_at_id(eq_curve_id));
    CurveRecord before = curve->curve;
    EXPECT_EQ(load(r, file), 1);
    EXPECT_EQ(r.choice_item_at_id(latency_id)->key(), 11);
    EXPECT_EQ(real_value(r, gain_id), -3.0f);
    EXPECT_EQ(real_value(r, param_extra_loudness), 1.0f);
    EXPECT_EQ(switch_value(r, unsaved_id), 1);
    EXPECT_EQ(switch_value(r, after_range_id), 0);
    EXPECT_EQ(dynamic_cast<TextParam*>(r.item_at_id(ps_text_id))->text, "");
    EXPECT_EQ(r.int_item_at_id(pi_code_id)->value, 65535);
    // Points 0 and 1 share the 10 Hz key, points 2 to 4 the 11 Hz key; the
    // points whose keys the file lacks keep their values.
    EXPECT_EQ(curve->curve.values[0], 3.0f);
    EXPECT_EQ(curve->curve.values[1], 3.0f);
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(curve->curve.values[i], -2.5f);
    for (int i = 5; i < 256; ++i) ASSERT_EQ(curve->curve.values[i], before.values[i]) << i;
}

// A file value that a number item cannot read, or that is not finite, is
// not applied; one outside the limits is clamped; each says so in one line
// naming section, key and value. Unknown keys and sections stay silent.
TEST(VxsReader, RefusedAndClampedValuesAreNamed) {
    ParameterRegistry r;
    build(r);
    const std::string file =
        "[Common]\n"
        "Pre amplifier=abc\n"
        "Extra loudness=1e999\n"
        "Extra loudness - Enabled=yes\n"
        "Unknown key=abc\n"
        "[Mystery]\nPre amplifier=abc\n"
        "[Pre Compressor]\nNumber of AGC bands=2,5\n"
        "[FM Transmitter]\nRDS PI=-5\nRDS PS text=abc\n"
        "[Equalizer]\nPEQ 10 Hz=3 dB\nPEQ 11 Hz=-1000\n";
    std::FILE* warnings = std::tmpfile();
    ASSERT_NE(warnings, nullptr);
    r.apply_document(read_document(file), false, warnings);
    std::rewind(warnings);
    std::string text;
    for (int ch; (ch = std::fgetc(warnings)) != EOF;) text += static_cast<char>(ch);
    std::fclose(warnings);
    // In registration order; the curve's shared keys give one line each.
    EXPECT_EQ(text,
              "Warning: [Common] Extra loudness=1e999: not a finite number; the setting keeps 1\n"
              "Warning: [Common] Extra loudness - Enabled=yes: not a number; the setting keeps 0\n"
              "Warning: [Pre Compressor] Number of AGC bands=2,5: not a number; the setting keeps 2\n"
              "Warning: [Common] Pre amplifier=abc: not a number; the setting keeps 1.5\n"
              "Warning: [FM Transmitter] RDS PI=-5: below the minimum; 0 is used\n"
              "Warning: [Equalizer] PEQ 10 Hz=3 dB: not a number; the setting keeps -1\n"
              "Warning: [Equalizer] PEQ 11 Hz=-1000: below the minimum -100; used as -120, as far as a setting "
              "reaches\n");
    EXPECT_EQ(real_value(r, gain_id), 1.5f);
    EXPECT_EQ(r.int_item_at_id(param_agc_band_count)->value, 2);
    EXPECT_EQ(r.int_item_at_id(pi_code_id)->value, 0);

    // A real so far beyond that the engine is given one nearer says which.
    ParameterRegistry far;
    build(far);
    testing::internal::CaptureStderr();
    far.apply_document(read_document("[Common]\nPre amplifier=3e38\n[Equalizer]\nPEQ 12 Hz=-121\nPEQ 13 Hz=120\n"
                                     "PEQ 14 Hz=-120\nPEQ 15 Hz=-120.00001\nPEQ 16 Hz=120.00001\n"),
                       false);
    // A curve point acts as one at the curve's reach, 120 dB from 0: one
    // exactly there as it is.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: [Common] Pre amplifier=3e38: above the maximum 8; used as 88, as far as a setting reaches\n"
              "Warning: [Equalizer] PEQ 12 Hz=-121: below the minimum -100; used as -120, as far as a setting reaches\n"
              "Warning: [Equalizer] PEQ 13 Hz=120: above the maximum 100; used as it is\n"
              "Warning: [Equalizer] PEQ 14 Hz=-120: below the minimum -100; used as it is\n"
              "Warning: [Equalizer] PEQ 15 Hz=-120.00001: below the minimum -100; used as -120, as far as a setting "
              "reaches\n"
              "Warning: [Equalizer] PEQ 16 Hz=120.00001: above the maximum 100; used as 120, as far as a setting "
              "reaches\n");

    // A runaway value is shown by its start.
    const std::string line = vxs_value_warning("S", "K", std::string(100, 'x'),
                                               {FileTextVerdict::unreadable, "1"});
    EXPECT_EQ(line, "Warning: [S] K=" + std::string(64, 'x') + "...: not a number; the setting keeps 1\n");
    EXPECT_EQ(vxs_value_warning("S", "K", "1", {}), "");
}

// A value that holds a zero byte, a carriage return or more than a text
// keeps is not what it reads as without them: a number or a choice with a
// zero byte is refused like any other unreadable one, a text is cut where
// a written file would end it, or at its length. Each warning shows the
// value as the file holds it, with the bytes a terminal acts on escaped.
TEST(VxsReader, ValuesCutOrRefusedAtControlBytesAreNamed) {
    using std::string_literals::operator""s;
    struct Case {
        const char* what;
        std::string lines;
        std::string warning;  // after "Warning: "; empty: none
        int32_t item;
        std::string value;    // the item's value text afterwards
    };
    const std::string x64(64, 'x');
    const Case cases[] = {
        {"zero byte inside a real", "[Common]\nPre amplifier=2\0009\n"s,
         "[Common] Pre amplifier=2\\x009: not a number; the setting keeps 1.5", gain_id, "1.5"},
        {"zero byte after a real", "[Common]\nPre amplifier=2\0\r\n"s,
         "[Common] Pre amplifier=2\\x00: not a number; the setting keeps 1.5", gain_id, "1.5"},
        {"letters after a real", "[Common]\nPre amplifier=2abc\n",
         "[Common] Pre amplifier=2abc: not a number; the setting keeps 1.5", gain_id, "1.5"},
        {"zero byte inside an integer", "[Pre Compressor]\nNumber of AGC bands=3\0\n"s,
         "[Pre Compressor] Number of AGC bands=3\\x00: not a number; the setting keeps 1", param_agc_band_count,
         "1"},  // as the translation of older keys set it
        {"zero byte inside a switch", "[Multiband Compressor]\nEqualize after multiband compression=0\0001\n"s,
         "[Multiband Compressor] Equalize after multiband compression=0\\x001: not a number; the setting keeps 1",
         param_equalize_after_multiband, "1"},
        {"zero byte inside a curve point", "[Equalizer]\nPEQ 10 Hz=3\0\n"s,
         "[Equalizer] PEQ 10 Hz=3\\x00: not a number; the setting keeps -1", eq_curve_id, "-1"},
        {"zero byte after a choice's option", "[Common]\nLatency (samples)=4096\0\n"s,
         "[Common] Latency (samples)=4096\\x00: not one of its options; the setting keeps 2048", latency_id,
         "2048"},
        {"zero byte inside a text", "[FM Transmitter]\nRDS PS text=abc\0def\n"s,
         "[FM Transmitter] RDS PS text=abc\\x00def: a zero byte ends the text; what stands before it is used (3 "
         "characters)",
         ps_text_id, "abc"},
        {"carriage return inside a text", "[FM Transmitter]\r\nRDS PS text=abc\rdef\r\n",
         "[FM Transmitter] RDS PS text=abc\\x0ddef: a carriage return ends the text; what stands before it is "
         "used (3 characters)",
         ps_text_id, "abc"},
        {"carriage return first", "[FM Transmitter]\nRDS PS text=\rdef\n",
         "[FM Transmitter] RDS PS text=\\x0ddef: a carriage return ends the text; what stands before it is used "
         "(0 characters)",
         ps_text_id, ""},
        {"carriage returns ending the line", "[FM Transmitter]\nRDS PS text=abc\r\r\n", "", ps_text_id, "abc"},
        {"text one longer than the item keeps", "[FM Transmitter]\nRDS PS text=" + x64 + "y\n",
         "[FM Transmitter] RDS PS text=" + x64 + "...: longer than 64 characters; the first 64 are used",
         ps_text_id, x64},
        {"text as long as the item keeps", "[FM Transmitter]\nRDS PS text=" + x64 + "\n", "", ps_text_id, x64},
        // Taken as written; only the warning's copy is escaped.
        {"escape sequences in a text", "[FM Transmitter]\nRDS PS text=\x1b]0;title\a\x1b[2J\n", "", ps_text_id,
         "\x1b]0;title\a\x1b[2J"},
        {"escape sequences in a real",
         "[Common]\nPre amplifier=\x1b]0;title\a\x1b[2J\b\b\x7f\t\xc3\xa9\\x1b\n",
         "[Common] Pre amplifier=\\x1b]0;title\\x07\\x1b[2J\\x08\\x08\\x7f\t\xc3\xa9\\x1b: not a number; "
         "the setting keeps 1.5",
         gain_id, "1.5"},
    };
    for (const Case& c : cases) {
        ParameterRegistry r;
        build(r);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(r, c.lines), 1) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning.empty() ? "" : "Warning: " + c.warning + "\n")
            << c.what;
        EXPECT_EQ(r.item_at_id(c.item)->value_text(0), c.value) << c.what;
    }
}

TEST(VxsReader, AnIntegerDefaultOutsideItsLimitsSurvivesEveryLoad) {
    // "No preset active" is -1 below the limits 0..65536: a file that names
    // it, and a file that leaves its key out, both give it back unchanged.
    for (const char* file : {"[Presets]\nPreset active=-1\n", "[Stereo]\nEnabled=1\n", ""}) {
        ParameterRegistry r;
        auto& active = r.create<IntParam>(532, 0, 65536, 65536, -1, "PresAct", "Presets",
                                          "Preset active", Labels{"Preset active|%d"});
        r.set_settings_count(r.item_count());
        load(r, file);
        EXPECT_EQ(active.value, -1) << file;
        EXPECT_EQ(r.vxs_text(), "[Presets]\r\nPreset active=-1\r\n") << file;
    }
}

// A text that names none of the options keeps the selection, and says so
// as an unreadable number does.
TEST(VxsReader, ChoiceTextsMatchWholeAndExactly) {
    struct Case { const char* value; int32_t key; bool warned; };
    const Case cases[] = {{"4096", 12, false}, {"4096 ", 11, true}, {"", 11, true},
                          {"2048samples", 11, true}, {"99", 11, true}, {"512", 9, false}};
    for (const Case& c : cases) {
        ParameterRegistry r;
        build(r);
        testing::internal::CaptureStderr();
        load(r, std::string("[Common]\nLatency (samples)=") + c.value + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.warned ? std::string("Warning: [Common] Latency (samples)=") + c.value +
                                 ": not one of its options; the setting keeps 2048\n"
                           : "")
            << "'" << c.value << "'";
        EXPECT_EQ(r.choice_item_at_id(latency_id)->key(), c.key) << "'" << c.value << "'";
    }
}

TEST(VxsReader, VerboseLoadEchoesEverySavedItemAsItStands) {
    ParameterRegistry r;
    build(r);
    testing::internal::CaptureStderr();
    load(r, "[Pre Compressor]\nNumber of AGC bands=9\n[Common]\nLatency (samples)=LATE\n", true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Stereo:Enabled = 1\n"), std::string::npos);
    EXPECT_NE(err.find("Pre Compressor:Number of AGC bands = 3\n"), std::string::npos);  // clamped
    EXPECT_NE(err.find("Common:Latency (samples) = 2048\n"), std::string::npos);  // kept
    EXPECT_NE(err.find("FM Transmitter:RDS PS text = AURIVOX\n"), std::string::npos);
    EXPECT_EQ(err.find("Not saved"), std::string::npos);
    EXPECT_EQ(err.find("Maximized"), std::string::npos);
    size_t curve = err.find("Equalizer:PEQ 10 Hz = -1  -0.75  -0.5  ");
    ASSERT_NE(curve, std::string::npos);
    std::string line = err.substr(curve, err.find('\n', curve) - curve);
    size_t gaps = 0;
    for (size_t p = line.find("  "); p != std::string::npos; p = line.find("  ", p + 2)) ++gaps;
    EXPECT_EQ(gaps, 255u);  // 256 point texts
    int lines = 0, warnings = 0;
    for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
        ++lines;
        warnings += err.compare(at, 9, "Warning: ") == 0;
    }
    EXPECT_EQ(lines - warnings, 15);  // one per saved value item of the range
    // The clamped count and the choice that names no option are named on a
    // line of their own, after their echo lines.
    EXPECT_EQ(warnings, 2);
    EXPECT_NE(err.find("Pre Compressor:Number of AGC bands = 3\n"
                       "Warning: [Pre Compressor] Number of AGC bands=9: above the maximum; 3 is used\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("Common:Latency (samples) = 2048\n"
                       "Warning: [Common] Latency (samples)=LATE: not one of its options; the setting keeps 2048\n"),
              std::string::npos) << err;

    testing::internal::CaptureStderr();
    load(r, "[FM Transmitter]\nRDS PS text=100%s%n\n", true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("FM Transmitter:RDS PS text = 100%s%n\n"),
              std::string::npos);  // printed as it stands
    testing::internal::CaptureStderr();
    load(r, "[FM Transmitter]\nRDS PS text=\x1b]0;title\a\x1b[2J\b\n", true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "FM Transmitter:RDS PS text = \\x1b]0;title\\x07\\x1b[2J\\x08\n"),
              std::string::npos);  // the bytes a terminal acts on escaped
    testing::internal::CaptureStderr();
    load(r, "[FM Transmitter]\nRDS PS text=quiet\n", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VxsReader, BandCountTranslation) {
    struct Case { std::string lines; int32_t bands; };
    // The item holds 3 before each load.
    const Case cases[] = {
        {"", 1},
        {"[Pre Compressor]\nDual band=\n", 1},
        {"[Pre Compressor]\nDual band=0\n", 1},
        {"[Pre Compressor]\nDual band=1\nThird band=0\n", 2},
        {"[Pre Compressor]\nDual band=1\nThird band=1\n", 3},
        {"[Pre Compressor]\nDual band=1\n", 3},
        {"[Pre Compressor]\nDual band=1\nThird band=\n", 3},
        {"[Pre Compressor]\nDual band=1\nThird band=2\n", 2},
        {"[Pre Compressor]\nDual band=1\nThird band= 1\n", 2},
        {"[Pre Compressor]\nDual band=1\nThird band=11\n", 2},
        {"[Pre Compressor]\nDual band=1\nThird band=yes\n", 2},
        {"[Pre Compressor]\nDual band=2\n", 3},
        {"[Pre Compressor]\nDual band=01\n", 3},
        {"[Pre Compressor]\nDual band= 1\n", 3},
        {"[Pre Compressor]\nDual band=yes\n", 3},
        {"[Pre Compressor]\nDual band=10\n", 3},
        {"[Pre Compressor]\nDual band=0\nNumber of AGC bands=2\n", 2},
        {"[Pre Compressor]\nDual band=1\nThird band=0\nNumber of AGC bands=\n", 2},
        {"[Pre Compressor]\nNumber of AGC bands=9\n", 3},
        {"[Pre Compressor]\ndual band=1\n", 1},
        {"[pre compressor]\nDual band=1\n", 1},
    };
    for (const Case& c : cases) {
        ParameterRegistry r;
        build(r);
        r.int_item_at_id(param_agc_band_count)->set_value(3);
        load(r, c.lines);
        EXPECT_EQ(r.int_item_at_id(param_agc_band_count)->value, c.bands) << c.lines;
    }
}

TEST(VxsReader, EqualizeBeforeTranslation) {
    struct Case { std::string lines; uint8_t before, after; };
    const char* section = "[Multiband Compressor]\n";
    const Case cases[] = {
        {std::string(section) + "Equalize before multiband-compression=1\n", 1, 0},
        {std::string(section) + "Equalize before multiband-compression=0\n", 0, 1},
        {std::string(section) + "Equalize before multiband-compression=1\n"
                                "Equalize after multiband compression=1\n", 0, 1},
        {"[Stereo]\nEnabled=1\n", 0, 1},
        {std::string(section) + "Equalize before multiband-compression=00\n", 1, 1},
        {std::string(section) + "Equalize before multiband-compression=00\n", 0, 0},
        {std::string(section) + "Equalize before multiband-compression=1 \n", 1, 1},
    };
    for (const Case& c : cases) {
        ParameterRegistry r;
        build(r);
        r.bool_item_at_id(param_equalize_after_multiband)->set_value(c.before);
        load(r, c.lines);
        EXPECT_EQ(switch_value(r, param_equalize_after_multiband), c.after) << c.lines;
    }
}

TEST(VxsReader, ExtraLoudnessFillIns) {
    struct Case {
        std::string common;  // lines of section "Common"
        uint8_t enabled_before;
        uint8_t enabled_after;
        float fallback_after;  // the fallback level holds 1.25 before each load
    };
    const std::string strict =
        "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above=";
    const std::string fallback =
        "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level=";
    const Case cases[] = {
        {"Extra loudness=1.5\n", 0, 1, 1.25f},
        {"Extra loudness=1\n", 1, 0, 1.25f},
        {"Extra loudness=1.00000001\n", 1, 0, 1.25f},
        {"Extra loudness=0.5\n", 1, 0, 1.25f},
        {"Extra loudness=2\nExtra loudness - Enabled=0\n", 1, 0, 1.25f},
        {"Extra loudness=2\nExtra loudness - Enabled=\n", 0, 1, 1.25f},
        {"Extra loudness=\n" + strict + "0.5\n", 1, 1, 1.25f},
        {strict + "0.5\n", 0, 0, 1.25f},
        {"Extra loudness=word\n", 1, 0, 1.25f},  // present; the item keeps its 1
        {"Extra loudness=2\n" + strict + "0.5\n", 0, 1, 0.7f},
        {"Extra loudness=2\n" + strict + "0\n", 0, 1, 0.2f},
        {"Extra loudness=2\n" + strict + "0.6\n", 0, 1, 0.8f},
        {"Extra loudness=2\n" + strict + "0.8\n", 0, 1, 0.9f},
        {"Extra loudness=2\n" + strict + "1\n", 0, 1, 1.0f},
        // A file's level beyond the item's limits 0..1 is used as it is, and
        // so is the fallback derived from it.
        {"Extra loudness=2\n" + strict + "1.5\n", 0, 1, 1.5f},
        {"Extra loudness=2\n" + strict + "-1\n", 0, 1, -0.8f},
        {"Extra loudness=2\n" + strict + "word\n", 0, 1, 0.7f},  // not a number: the level keeps 0.5
        {"Extra loudness=2\n" + strict + "0.5\n" + fallback + "0.3\n", 0, 1, 0.3f},
        {"Extra loudness=2\n" + strict + "0.5\n" + fallback + "word\n", 0, 1, 1.25f},  // present, not applied
        {"Extra loudness=2\n" + strict + "0.5\n" + fallback + "\n", 0, 1, 0.7f},
        {"Extra loudness=2\n" + strict + "\n", 0, 1, 1.25f},
        {"Extra loudness=2\nExtra loudness - Enabled=0\n" + strict + "0\n", 1, 0, 0.2f},
    };
    for (const Case& c : cases) {
        ParameterRegistry r;
        build(r);
        r.bool_item_at_id(param_extra_loudness_enabled)->set_value(c.enabled_before);
        r.float_item_at_id(param_fallback_clipping_level)->set_value(1.25f);
        testing::internal::CaptureStderr();  // the warnings of the values that are not numbers
        load(r, "[Common]\n" + c.common);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(switch_value(r, param_extra_loudness_enabled), c.enabled_after) << c.common;
        EXPECT_EQ(real_value(r, param_fallback_clipping_level), c.fallback_after) << c.common;
    }
    // Under another section the key is absent.
    ParameterRegistry r;
    build(r);
    load(r, "[common]\nExtra loudness=2\n");
    EXPECT_EQ(switch_value(r, param_extra_loudness_enabled), 0);
}

TEST(VxsReader, StereoRule) {
    struct Case { std::string stereo; uint8_t azimuth, image, boost; };
    // Before each load: azimuth 1, image 1, boost 0.
    const Case cases[] = {
        {"Enabled=0\nStereo Image Enabled=1\n", 0, 0, 0},
        {"Enabled=no\nStereo Boost Enabled=1\n", 1, 1, 1},  // not a number: stereo stays on
        {"Stereo Image Enabled=0\nStereo Boost Enabled=1\n", 1, 0, 1},
        {"Enabled=1\nStereo AZIMUTH Enabled=0\n", 0, 1, 0},
        {"Enabled=\n", 1, 1, 0},
        {"Enabled=7\n", 1, 1, 0},
    };
    for (const Case& c : cases) {
        ParameterRegistry r;
        build(r);
        testing::internal::CaptureStderr();
        load(r, "[Stereo]\n" + c.stereo);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(switch_value(r, param_stereo_enabled), 1) << c.stereo;
        EXPECT_EQ(switch_value(r, param_stereo_azimuth_enabled), c.azimuth) << c.stereo;
        EXPECT_EQ(switch_value(r, param_stereo_image_enabled), c.image) << c.stereo;
        EXPECT_EQ(switch_value(r, param_stereo_boost_enabled), c.boost) << c.stereo;
    }
}

// A load that read no file pushes nothing (the engine keeps what it has); a
// load that read one pushes and takes the start-gain request with it.
TEST(VxsReader, LoadRequestPushesOnlyAfterAFileWasRead) {
    ParameterRegistry r;
    build(r);
    r.agc_start_gain_pending = 1;
    VxsLoadRequest request(0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(request.load(nullptr, r, "/nonexistent/folder/settings.vxs"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not open"), std::string::npos);
    EXPECT_EQ(r.agc_start_gain_pending, 1);
    EXPECT_FALSE(request.load(nullptr, r, ""));
    EXPECT_EQ(r.agc_start_gain_pending, 1);

    TempFolder folder;
    const std::string path = folder.file("empty.vxs");
    write_bytes(path, "");
    EXPECT_TRUE(request.load(nullptr, r, path.c_str()));
    EXPECT_EQ(r.agc_start_gain_pending, 0);
}

TEST(VxsReader, EndlessSourcesStopAtTheSizeLimit) {
    std::string bytes = "[Stereo]\nEnabled=0\n" + std::string(5000, '\0') + "\nk=1\n";
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(f, nullptr);
    IniDocument d;
    EXPECT_FALSE(read_vxs_lines(f, d, 4096));
    std::fclose(f);
    f = fmemopen(bytes.data(), bytes.size(), "rb");
    IniDocument whole;
    EXPECT_TRUE(read_vxs_lines(f, whole, bytes.size()));
    std::fclose(f);
    EXPECT_EQ(whole.get("Stereo", "k", ""), "1");
    // The reader refuses a file beyond the limit and sets nothing from it
    // (sparse: no disk space used).
    TempFolder folder;
    const std::string path = folder.file("huge.vxs");
    write_bytes(path, "");
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(vxs_size_limit) + 1), 0);
    ParameterRegistry r;
    build(r);
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.load_vxs_file(path.c_str(), vxs_format_version, nullptr, false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: VXS file '" + path + "' is too large\n\n");
    EXPECT_EQ(r.agc_start_gain_pending, 0);
}

// A file whose text form keeps its settings from being read gets one
// warning that says so, naming the file read; the UTF-8 byte-order mark is
// simply passed over.
TEST(VxsReader, TextFormsThatReadAsNothingAreNamed) {
    const std::string utf16_warning = "' is UTF-16 text; its settings are not read (save it as UTF-8)\n";
    const std::string cr_warning =
        "' ends its lines with carriage returns alone; its lines run together and most of its settings are not read\n";
    const auto long_line_warning = [](int line) {
        return "' line " + std::to_string(line) +
               " is longer than 65535 bytes; it is read as several lines, and a piece of it that holds \"=\" sets a "
               "value\n";
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> warnings;  // each after "Warning: VXS file '<path>"
        int32_t latency;                    // the latency choice after the load (11 before it)
    };
    const std::string lines[] = {"[Common]", "Latency (samples)=4096", "Pre amplifier=2"};
    const auto utf16 = [&](bool little, const char* line_end) {
        std::string text = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const std::string& line : lines)
            for (char ch : line + line_end) text += little ? std::string{ch, '\0'} : std::string{'\0', ch};
        return text;
    };
    // A comment one byte longer than a read.
    const std::string long_comment = std::string(vxs_line_piece + 1, '#') + "\r\n";
    std::string twelve_long = lines[0] + "\r\n";
    for (int i = 0; i < 12; ++i) twelve_long += long_comment;
    twelve_long += lines[1] + "\r\n";
    std::vector<std::string> ten_named;
    for (int line = 2; line < 12; ++line) ten_named.push_back(long_line_warning(line));
    ten_named.push_back("' has 2 more lines longer than 65535 bytes\n");
    const Case cases[] = {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + lines[0] + "\r\n" + lines[1] + "\r\n", {}, 12},
        {"UTF-16 LE", utf16(true, "\r\n"), {utf16_warning}, 11},
        {"UTF-16 BE", utf16(false, "\n"), {utf16_warning}, 11},
        {"CR only", lines[0] + "\r" + lines[1] + "\r" + lines[2] + "\r", {cr_warning}, 11},
        {"CR LF", lines[0] + "\r\n" + lines[1] + "\r\n", {}, 12},
        {"one line ending in CR", lines[1] + "\r", {}, 11},
        {"CR inside a value, lines end in LF", lines[0] + "\n" + "RDS PS text=a\rb\n" + lines[1] + "\n", {}, 12},
        // A line longer than one read is read as several: the tail of a long
        // comment sets a value, and the warning names the line.
        {"long comment with a key line in its tail",
         lines[0] + "\r\n" + std::string(vxs_line_piece, '#') + lines[1] + "\r\n", {long_line_warning(2)}, 12},
        {"line of exactly one read, then its line end",
         lines[0] + "\r\n" + std::string(vxs_line_piece, '#') + "\r\n" + lines[1] + "\r\n", {}, 12},
        // Each long line is named, up to ten; a count tells of the rest.
        {"two long lines, a short one between",
         lines[0] + "\r\n" + long_comment + lines[2] + "\r\n" + std::string(vxs_line_piece, '#') + lines[1] + "\r\n",
         {long_line_warning(2), long_line_warning(4)},
         12},
        {"twelve long lines", twelve_long, ten_named, 12},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder.file("settings.vxs");
        write_bytes(path, c.bytes);
        ParameterRegistry r;
        build(r);
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.load_vxs_file(path.c_str(), vxs_format_version, nullptr, false), 1) << c.what;
        std::string expected;
        for (const std::string& warning : c.warnings) expected += "Warning: VXS file '" + path + warning;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.what;
        EXPECT_EQ(r.choice_item_at_id(latency_id)->key(), c.latency) << c.what;
    }
    // A file name is quoted with the bytes a terminal acts on escaped.
    {
        TempFolder folder;
        const std::string path = folder.file("station\x1b]0;title\a\b.vxs");
        write_bytes(path, utf16(true, "\r\n"));
        ParameterRegistry r;
        build(r);
        testing::internal::CaptureStderr();
        r.load_vxs_file(path.c_str(), vxs_format_version, nullptr, false);
        r.load_vxs_file((path + "-missing").c_str(), vxs_format_version, nullptr, false);
        const std::string shown = folder.file("station\\x1b]0;title\\x07\\x08.vxs");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: VXS file '" + shown + utf16_warning +
                                                              "Error: Could not open VXS file '" + shown +
                                                              "-missing'\n\n");
    }
    // The backup that stands in for a missing file is the one named.
    TempFolder folder;
    const std::string path = folder.file("station.vxs");
    write_bytes(path + ".bak", utf16(true, "\r\n"));
    ParameterRegistry r;
    build(r);
    testing::internal::CaptureStderr();
    r.load_vxs_file(path.c_str(), vxs_format_version, nullptr, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: VXS file '" + path + ".bak" + utf16_warning);
}
