// Settings files through the parameter table, as the console program uses
// them: export, load and export again; and an edited value reaching the
// engine and its stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "clipper/declipper_lane_container.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/noise_gate.h"
#include "engine/engine.h"
#include "support/finite_chain.h"
#include "support/programme_signal.h"
#include "table_fixture.h"
#include "table_values.h"
#include "test_registry.h"

using namespace test_registry;
using table_fixture::Program;

namespace {

// Settings-file lines of the saved items whose value lies outside their own
// limits: the reader brings them within, so their first load changes them.
std::set<std::string> out_of_limits_lines(ParameterRegistry& r) {
    // Each saved item is checked on its single value field; only float and integer items are
    // tested, so items of any other kind never count as outside. The line text is built from row 0
    // only, so the set holds at most one line per item.
    std::set<std::string> lines;
    for (int32_t i : table_values::saved_positions(r)) {
        ParamItem* item = r.item_at_index(i);
        bool outside = false;
        // At most one of the two casts succeeds; a float item outside its limits sets the flag
        // here, and the integer cast below then fails and leaves it alone.
        if (auto* f = dynamic_cast<FloatParam*>(item)) outside = f->value < f->minimum || f->value > f->maximum;
        if (auto* n = dynamic_cast<IntParam*>(item)) outside = n->value < n->minimum || n->value > n->maximum;
        // The result is the same "<name>=<value>" form that the export writes, so it can be
        // compared with file lines or a literal set.
        if (outside) lines.insert(item->name(0) + std::string("=") + item->value_text(0));
    }
    return lines;
}

// Wrapping the search in CRLFs matches a whole line only, so "Quality=25" cannot hit "Quality=250"
// or "Top Quality=25". A line at the very start of the text has no CRLF before it and is never
// found. A miss records a test failure naming the line, but the text is returned unchanged so the
// test goes on. Only the first match is replaced.
std::string replace_line(std::string text, const std::string& from, const std::string& to) {
    size_t p = text.find("\r\n" + from + "\r\n");
    EXPECT_NE(p, std::string::npos) << from;
    // Replacing starts after the leading CRLF and covers just the old line's length, so the line's
    // own trailing CRLF stays in place.
    if (p != std::string::npos) text.replace(p + 2, from.size(), to);
    return text;
}

// The value of the file's line for `key` (the first such line), or "none".
std::string line_value(const std::string& text, const std::string& key) {
    // The preceding CRLF and the "=" keep a key from matching the tail or the start of a longer
    // key. The first match in the file wins, whatever section it is in.
    const size_t p = text.find("\r\n" + key + "=");
    if (p == std::string::npos) return "none";
    // The value starts after the CRLF (2), the key and the "=" (1). For "\r\nQuality=25\r\n" with
    // key "Quality", the value starts at the "2" and the substring runs to the next CRLF, giving
    // "25". With no CRLF after it, find gives npos and the substring runs to the end of the text.
    const size_t from = p + 2 + key.size() + 1;
    return text.substr(from, text.find("\r\n", from) - from);
}

}  // namespace

// Three separate Programs check two things. The console defaults exported, loaded and exported
// again give the same bytes. A loaded file also saves unchanged on a second round.
TEST(TableSettingsFile, ExportLoadExportGivesTheSameFile) {
    TempFolder folder;
    std::string a = folder.file("a.vxs"), b = folder.file("b.vxs"), c = folder.file("c.vxs");
    // Filled inside the first scope and checked after it, so the out-of-limits set describes the
    // program that wrote a.vxs.
    std::set<std::string> outside;
    {
        // Each Program lives only inside its braces, so the next one is built afresh and holds
        // only what its own load brought in.
        Program first;
        first.save(a);
        outside = out_of_limits_lines(first.registry);
    }
    // Only the active preset (-1, "none", below its minimum 0) starts
    // outside its limits; as its own default it loads back unchanged.
    EXPECT_EQ(outside, (std::set<std::string>{"Preset active=-1"}));
    {
        // Loading a and saving b is the round trip whose output must match a byte for byte.
        Program second;
        second.load(a);
        second.save(b);
    }
    {
        // A second round, from b to c, shows that a file the program has itself loaded and saved
        // stays fixed.
        Program third;
        third.load(b);
        third.save(c);
    }
    std::string text_a = read_bytes(a), text_b = read_bytes(b);
    // A lower bound on the line count keeps an empty or cut-short export from passing the equality
    // checks below trivially.
    EXPECT_GT(lines_of(text_a).size(), 150u);
    // Compared before text_a, so a failure here points to load-and-save instability, apart from
    // any difference from the first export.
    EXPECT_EQ(read_bytes(c), text_b) << "a loaded file saves unchanged";
    EXPECT_EQ(text_a, text_b) << "an exported file loads and saves unchanged";
    // The section header is directly followed by its first key, so this also pins the order within
    // the section.
    EXPECT_NE(text_a.find("[FM Transmitter]\r\nEnabled=0\r\n"), std::string::npos);
    // An item with many rows exports one line per row; row 25 of the alternative frequencies is
    // among them.
    EXPECT_NE(text_a.find("\r\nRDS Alternative frequency 25=0\r\n"), std::string::npos);
    EXPECT_NE(text_a.find("\r\nDisplay synchronization - External delay before audio is played ()=0\r\n"),
              std::string::npos);
    EXPECT_NE(text_a.find("\r\nPre amplifier=4\r\n"), std::string::npos) << "the console's +12 dB";
    // These names must not appear anywhere in the export, as a key, a section or part of one.
    for (const char* absent : {"Winamp bugfix", "Synchronize display with", "---AUDIO"})
        EXPECT_EQ(text_a.find(absent), std::string::npos) << absent;
}

// Lines of a fresh export are edited in the text and loaded again. The checks then read the engine
// fields and the stage objects, not just the items, so the value must have passed through to where
// it is used.
TEST(TableSettingsFile, EditedValuesReachTheEngine) {
    TempFolder folder;
    std::string a = folder.file("a.vxs"), edited = folder.file("edited.vxs");
    {
        Program first;
        first.save(a);
    }
    // Each replace_line call needs the exact default line. A changed default makes that call fail
    // by name and leaves the line unedited.
    std::string text = read_bytes(a);
    text = replace_line(text, "Noise level=1", "Noise level=2.5");
    // 4660 is the decimal form of 0x1234, the PI code checked on the encoder below.
    text = replace_line(text, "RDS PI=65535", "RDS PI=4660");
    text = replace_line(text, "Quality=25", "Quality=30");
    text = replace_line(text, "Max MPX deviation=75", "Max MPX deviation=100");
    // Row 3 of the alternative frequencies is read back from the encoder at index 2.
    text = replace_line(text, "RDS Alternative frequency 3=0", "RDS Alternative frequency 3=153");
    // A NaN is written into the file to test refusal: the pilot volume must keep the value it had
    // before, 9.
    text = replace_line(text, "Pilot signal volume=9", "Pilot signal volume=nan");
    // 3e38 is near the float maximum. Both gains are set to it to test the bound the engine
    // applies while the item keeps the raw value.
    text = replace_line(text, "Pre amplifier=4", "Pre amplifier=3e38");
    text = replace_line(text, "Extra loudness=1", "Extra loudness=3e38");
    write_bytes(edited, text);

    // Kept alive for the rest of the test, because the engine is read and the program is saved
    // again after the checks.
    Program second;
    second.load(edited);
    Engine& e = second.engine;
    // The engine field holds the edited noise level, and the check on the next line shows the
    // noise gate's own threshold was updated from it too.
    EXPECT_FLOAT_EQ(e.NoisLevl, 2.5f);
    EXPECT_FLOAT_EQ(e.noise_gate->noise_threshold[1], 102.4f);
    EXPECT_EQ(e.rds_encoder->get_pi(), 0x1234);
    // The quality reaches the declipper lanes as a float field, so the exact-equality check works
    // on the edited 30.
    EXPECT_EQ(e.declipper_lanes->DcQual, 30.0f);
    EXPECT_EQ(e.rds_encoder->get_af(2), 215);
    // A real beyond the item's limits is used as it is; a NaN is refused.
    EXPECT_EQ(static_cast<FloatParam*>(second.registry.item_at_id(454))->value, 100.0f);
    // The engine keeps the 9 that stood in the file before the NaN edit.
    EXPECT_EQ(e.FmPilVol, 9.0f);
    // Far beyond (a gain of 3e38 made the chain overflow): the engine takes
    // ten spans (0 .. 40) above the maximum, the item and an export what was read.
    EXPECT_EQ(e.MainPreA, 440.0f);
    const std::string exported = folder.file("exported.vxs");
    second.save(exported);
    // The expected line is built from the item's own value text rather than a literal. The export
    // must carry what the item holds, however that value is formatted.
    const std::string pre_amplifier = std::string("\r\nPre amplifier=") + second.registry.item_at_id(6)->value_text(0);
    EXPECT_NE(read_bytes(exported).find(pre_amplifier), std::string::npos);
    // The registry item still holds 3e38, so only the engine's copy is bounded.
    EXPECT_EQ(static_cast<FloatParam*>(second.registry.item_at_id(6))->value, 3e38f);
    // The same for extra loudness, whose drive (3e38 made the clipper's
    // gain infinite) the engine keeps less 1, ten spans (0.25 .. 4) above:
    // reading the engine back leaves the item what the file held.
    EXPECT_EQ(e.clip_drive_extra, 40.5f);
    EXPECT_EQ(static_cast<FloatParam*>(second.registry.item_at_id(8))->value, 3e38f);
    // The exported text is parsed back to a float rather than compared as text, so any spelling of
    // 3e38 that reads back exactly passes.
    EXPECT_EQ(std::strtof(line_value(read_bytes(exported), "Extra loudness").c_str(), nullptr), 3e38f);
}

// Values that are not used as written say what is used, and the engine,
// the items and an export all hold that: a schedule text as long as the
// encoder gives back (8191 characters), a text up to a carriage return,
// and a negative band clip position as 20, "no clipping".
TEST(TableSettingsFile, ValuesNotUsedAsWrittenRunAsTheirWarningsSay) {
    // Three values the reader does not take as written are edited in. The captured warnings, the
    // engine, the items and a fresh export must then all agree on what is used.
    TempFolder folder;
    const std::string a = folder.file("a.vxs"), edited = folder.file("edited.vxs"), b = folder.file("b.vxs");
    {
        Program first;
        first.save(a);
    }
    // The expected warning says the text is longer than 8191 characters, so this check only passes
    // if the buffer size is above that.
    const std::string long_text(RdsGroupSource::text_buffer_size, 'p');
    std::string text = read_bytes(a);
    // The whole current line is replaced, read out first with line_value, so this works whatever
    // the default PS text is.
    text = replace_line(text, "RDS PS text=" + line_value(text, "RDS PS text"), "RDS PS text=" + long_text);
    // A lone "\r" does not end the line for replace_line, which needs CRLF, so the file keeps one
    // line. The reader then stops the value at that carriage return.
    text = replace_line(text, "RDS RadioText text=" + line_value(text, "RDS RadioText text"),
                        "RDS RadioText text=News\rWeather");
    text = replace_line(text, "Relative clip position - Band 2=2", "Relative clip position - Band 2=-1");
    write_bytes(edited, text);

    Program second;
    // Capture must begin before load, which is where the warnings are written.
    testing::internal::CaptureStderr();
    second.load(edited);
    // The expected text shows that a long value is cut to 64 characters plus "..." in the warning,
    // and that a carriage return is shown escaped as \x0d. The three warnings come in one block,
    // each ending in a newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: [FM Transmitter] RDS PS text=" + std::string(64, 'p') +
                  "...: longer than 8191 characters; the first 8191 are used\n"
                  "Warning: [FM Transmitter] RDS RadioText text=News\\x0dWeather: a carriage return ends the text; "
                  "what stands before it is used (4 characters)\n"
                  "Warning: [Multiband Compressor] Relative clip position - Band 2=-1: below the minimum 0.0001; "
                  "used as 20\n");
    const Engine& e = second.engine;
    // The encoder holds the first 8191 characters, as the warning promised.
    EXPECT_EQ(e.rds_encoder->group_source->text(0), std::string(8191, 'p'));
    EXPECT_EQ(e.rds_encoder->group_source->text(1), "News");
    // The negative band 2 position arrives at the classic multiband stage as 20.
    EXPECT_EQ(e.classic_multiband->band_clip_factor[3], 20.0f);
    // The export must write the used values, not the raw text, so a reload of b would raise none
    // of these warnings.
    second.save(b);
    const std::string exported = read_bytes(b);
    EXPECT_EQ(line_value(exported, "RDS PS text"), std::string(8191, 'p'));
    EXPECT_EQ(line_value(exported, "RDS RadioText text"), "News");
    // The export writes the used value, 20, not the -1 read.
    EXPECT_EQ(line_value(exported, "Relative clip position - Band 2"), "20");
}

namespace {

// Every element of the settings range whose section and key the line names.
std::vector<std::pair<ParamItem*, int>> beyond_elements(ParameterRegistry& r, const std::string& section,
                                                        const std::string& key) {
    // Only saved items in the named section are searched. For items with many rows, every row
    // whose name equals the key is collected as its own (item, row) pair. The caller expects
    // exactly one pair, so a key that names nothing, or more than one element, fails the test.
    std::vector<std::pair<ParamItem*, int>> found;
    for (int32_t i : table_values::saved_positions(r)) {
        ParamItem* item = r.item_at_index(i);
        if (item->section != section) continue;
        for (int row = 0; row < item->rows(); ++row)
            if (key == item->name(row)) found.emplace_back(item, row);
    }
    return found;
}

}  // namespace

// A real beyond its item's limits that its stage takes as another value:
// the warning says what is used (the whole setting, or one part of its use
// with the rest as it is), from the value the engine is given (as far as a
// setting reaches); a rule whose value is the one read says "as it is". The
// item keeps what was read.
TEST(TableSettingsFile, ValuesBeyondTheirLimitsSayWhatTheirStagesUse) {
    // One case per row: a value written for one element, and the text the warning must give after
    // the key and the value.
    struct Row {
        const char* section;
        const char* key;
        const char* value;
        std::string used;  // the warning after "<key>=<value>: "
    };
    // Several limit-level rows share this wording, built once and added to each.
    const std::string limit_words = "used as the least positive limit, the deepest cut";
    // Each row is applied through set_from_file_text on its element, not through a file. A single
    // Program serves every row, and rows for the same element simply overwrite one another.
    const Row rows[] = {
        // The FFT compressor, in its three rows' tables.
        {"Singleband Compressor 2", "Density", "-1", "below the minimum 0.5; used as 0"},
        // At 0 it silences as it is; the make-up takes its least density.
        {"Singleband Compressor 2", "Density", "0",
         "below the minimum 0.5; used as 0.01 in the make-up, elsewhere as it is"},
        {"Singleband Compressor 2", "Density", "0.005",
         "below the minimum 0.5; used as 0.01 in the make-up, elsewhere as it is"},
        {"Singleband Compressor 2", "Aggressiveness", "0.001", "below the minimum 0.1; used as 0.01"},
        {"Singleband Compressor 2", "Threshold level", "0", "below the minimum 1; used as 0.001"},
        {"Singleband Compressor 2", "Gate level", "-5", "below the minimum 0.1; used as 0"},
        {"Singleband Compressor 2", "Gate level", "1e-40", "below the minimum 0.1; used as 0"},
        {"Singleband Compressor 2", "Gate level", "0", "below the minimum 0.1; used as it is"},
        {"Singleband Compressor 2", "Ratio", "0.5", "below the minimum 1; used as 1"},
        {"Singleband Compressor 2", "Attack (time to drop 86%% in ms)", "-5", "below the minimum 0; used as 0"},
        {"Singleband Compressor 2", "Release (time to rise 10 dB in ms)", "-5", "below the minimum 0.001; used as 0"},
        {"Singleband Compressor 2", "Release (time to rise 10 dB in ms)", "0",
         "below the minimum 0.001; used as it is"},
        {"Singleband Compressor 2", "Soft release start", "-5", "below the minimum 0; used as 0"},
        {"Singleband Compressor 2", "Channel separation", "3", "above the maximum 1; used as 1"},
        {"Singleband Compressor 2", "Feedback", "2", "above the maximum 1; used as 1 in the make-up, elsewhere as it is"},
        {"Singleband Compressor 2", "Feedback", "-0.5",
         "below the minimum 0; used as 0 in the make-up, elsewhere as it is"},
        {"Singleband Compressor 2", "Look-ahead time", "-1", "below the minimum 0; used as 0"},
        {"Singleband Compressor 2", "Fast Attack Ratio", "-1", "below the minimum 1.25; used as 0"},
        {"Singleband Compressor 2", "Fast Attack Ratio", "0.5", "below the minimum 1.25; used as it is"},
        {"Singleband Compressor 2", "Fast Attack", "-1", "below the minimum 0; used as 0"},
        {"Singleband Compressor 2", "Fast Release speedup", "-3", "below the minimum 1; used as an instant release"},
        {"Singleband Compressor 2", "Dynamic release speed", "-3", "below the minimum 0; used as 0"},
        {"Singleband Compressor 2", "Dynamic release speed", "5", "above the maximum 1; used as 1"},
        {"Singleband Compressor 2", "Dynamic release to 0 dB", "3", "above the maximum 1; used as 1"},
        {"Singleband Compressor 2", "Dynamic release to 0 dB", "-1", "below the minimum 0; used as it is"},
        {"Singleband Compressor 2", "Limit level", "0", "below the minimum 0.1; " + limit_words},
        {"Singleband Compressor 2", "Limit level", "-3e38", "below the minimum 0.1; " + limit_words},
        {"Post Agc Compressor", "Aggressiveness", "-1", "below the minimum 0.1; used as 0.01"},
        {"Post Agc Compressor", "Relative threshold level", "-1", "below the minimum 0.5; used as the least threshold"},
        {"Post Agc Compressor", "Relative threshold level", "0.1", "below the minimum 0.5; used as it is"},
        {"Post Agc Compressor", "Gate level", "-1", "below the minimum 0.1; used as 0"},
        {"Post Agc Compressor", "Ratio", "-5", "below the minimum 1; used as 1"},
        {"Post Agc Compressor", "Attack (time to drop 86%% in ms)", "-1", "below the minimum 0; used as 0"},
        {"Post Agc Compressor", "Release (time to rise 10 dB in ms)", "-1", "below the minimum 0.001; used as 0"},
        {"Post Agc Compressor", "Soft release start", "-1", "below the minimum 0; used as 0"},
        {"Post Agc Compressor", "Channel separation", "1.5", "above the maximum 1; used as 1"},
        {"Post Agc Compressor", "Feedback", "-1", "below the minimum 0; used as 0 in the make-up, elsewhere as it is"},
        {"Post Agc Compressor", "Look-ahead time", "-1", "below the minimum 0; used as 0"},
        {"Post Agc Compressor", "Fast Attack Ratio", "-2", "below the minimum 1.25; used as 0"},
        {"Post Agc Compressor", "Fast Attack", "-2", "below the minimum 0; used as 0"},
        {"Post Agc Compressor", "Fast Release speedup", "-1", "below the minimum 1; used as an instant release"},
        {"Post Agc Compressor", "Dynamic release speed", "-1", "below the minimum 0; used as 0"},
        {"Post Agc Compressor", "Dynamic release to 0 dB", "1.5", "above the maximum 1; used as 1"},
        {"Post Agc Compressor", "Limit level", "-1", "below the minimum 0.1; " + limit_words},
        {"Multiband Compressor 3", "Density", "-2", "below the minimum 0.5; used as 0"},
        {"Multiband Compressor 3", "Density", "0.001", "below the minimum 0.5; used as 0.01 in the make-up, elsewhere as it is"},
        {"Multiband Compressor 3", "Aggressiveness", "0", "below the minimum 0.1; used as 0.01"},
        {"Multiband Compressor 3", "Attack multiplier", "-1", "below the minimum 0.1; used as 0"},
        {"Multiband Compressor 3", "Release multiplier", "-1", "below the minimum 0.1; used as 0"},
        {"Multiband Compressor 3", "Release Hold multiplier", "-1", "below the minimum 0.1; used as 0"},
        {"Multiband Compressor 3", "Band coupling", "-1", "below the minimum 0; used as 0"},
        {"Multiband Compressor 3", "Band coupling - First band freedom", "-1", "below the minimum 0; used as 0"},
        {"Multiband Compressor 3", "Band coupling - First band freedom", "2", "above the maximum 1; used as 1"},
        {"Multiband Compressor 3", "Band coupling - Last band freedom", "-1", "below the minimum 0; used as 0"},
        {"Multiband Compressor 3", "Band coupling - Last band freedom", "3", "above the maximum 1; used as 1"},
        {"Multiband Compressor 3", "Flat frequency response", "-1", "below the minimum 0; used as 0"},
        {"Multiband Compressor 3", "Center frequency band 1", "-50", "below the minimum 0; used as 0"},
        {"Multiband Compressor 3", "Ratio band 3", "0", "below the minimum 1; used as 1"},
        {"Multiband Compressor 3", "Attack (time to drop 86% in ms) band 2", "-1", "below the minimum 0; used as 0"},
        {"Multiband Compressor 3", "Release (time to rise 10 dB in ms) band 2", "-1",
         "below the minimum 0.001; used as 0"},
        {"Multiband Compressor 3", "Soft release start band 2", "-1", "below the minimum 0; used as 0"},
        {"Multiband Compressor 3", "Threshold level band 2", "-1", "below the minimum 1; used as 0.001"},
        {"Multiband Compressor 3", "Gate level band 2", "-1", "below the minimum 0.1; used as 0"},
        {"Multiband Compressor 3", "Limit level band 2", "-20880000", "below the minimum 8192; " + limit_words},
        {"Multiband Compressor 3", "Fast Attack Ratio band 2", "-1", "below the minimum 1.25; used as 0"},
        {"Multiband Compressor 3", "Fast Attack band 2", "-1", "below the minimum 0; used as 0"},
        {"Multiband Compressor 3", "Fast Release speedup band 2", "-1", "below the minimum 1; used as an instant release"},
        {"Multiband Compressor 3", "Steepness left band 2", "-6", "below the minimum 6; used as 0"},
        {"Multiband Compressor 3", "Steepness right band 2", "-6", "below the minimum 6; used as 0"},
        {"Multiband Compressor 3", "Steepness right band 2", "3", "below the minimum 6; used as it is"},
        {"Multiband Compressor 3", "Channel separation band 2", "2", "above the maximum 1; used as 1"},
        {"Multiband Compressor 3", "Feedback band 2", "1e30",
         "above the maximum 1; used as 1 in the make-up, elsewhere as 11, as far as a setting reaches"},
        {"Multiband Compressor 3", "Look-ahead time band 2", "-1", "below the minimum 0; used as 0"},
        // The classic multiband compressor: its stereo boost and the bass
        // boost take the band volumes and speeds as they are.
        {"Multiband Compressor", "Maximum volume - Band 1", "0.5",
         "below the minimum 1; used as 1 in the compressor, elsewhere as it is"},
        {"Multiband Compressor", "Equalizer position - Band 1", "-1",
         "below the minimum 0.0001; used as 0 in the band's limit, elsewhere as it is"},
        {"Multiband Compressor", "Attack speed - Band 2", "11",
         "above the maximum 1; used as 1 in the compressor, elsewhere as it is"},
        {"Multiband Compressor", "Decay speed - Band 2", "-1",
         "below the minimum 0; used as 0 in the compressor, elsewhere as it is"},
        {"Multiband Compressor", "Band 1+2 locking strength", "-1", "below the minimum 0; used as 0"},
        {"Multiband Compressor", "Relative clip position - Band 2", "-1e30", "below the minimum 0.0001; used as 20"},
        // The other stages.
        {"AM Transmitter", "Asymmetry Strength", "0.5", "below the minimum 1; used as 1"},
        {"Common", "CPU usage - Quality (new style)", "0.1", "below the minimum 0.2; used as 0.2"},
        {"Common", "CPU usage - Quality (new style)", "5", "above the maximum 1; used as 1"},
        {"Common", "Bass protection - Deep bass boost", "-10", "below the minimum 0; used as 0"},
        {"Common", "Extra loudness - Non constant sound vibrations - Sensitivity (new)", "-1",
         "below the minimum 0; used as 0.0001 in the loudness it measures, elsewhere as it is"},
        {"Phase Rotator", "Start frequency", "-100", "below the minimum 0; used as 1"},
        {"Phase Rotator", "Start speed", "-1", "below the minimum 0; used as 1"},
        {"Phase Rotator", "Smoothness", "-1", "below the minimum 0.9; used as 0"},
        {"Phase Rotator", "Smoothness", "0.5", "below the minimum 0.9; used as it is"},
        {"Phase Rotator", "Smoothness", "3", "above the maximum 1; used as 1"},
        {"Stereo", "AZIMUTH limit", "-5", "below the minimum 0; used as 0"},
        {"Stereo", "Stereo Boost strength", "-1", "below the minimum 0; used as 0.001"},
        {"Stereo", "Stereo Boost maximum amplification", "-1", "below the minimum 0; used as no maximum"},
        {"Declipper", "MP3 margin", "-1", "below the minimum 0; used as 1e-07"},
        {"Declipper", "Reduction precision", "5", "above the maximum 0.99; used as 0.99"},
        {"Declipper", "Maximum expected distortion level", "0.001", "below the minimum 0.01; used as 0.01"},
        {"Declipper", "Maximum expected distortion level", "5", "above the maximum 0.25; used as 0.99"},
        {"Declipper", "Maximum expected distortion level", "0.5", "above the maximum 0.25; used as it is"},
        {"Pre Compressor", "Lock bass to band 2 strength", "-1", "below the minimum 0; used as 0"},
        {"Lossy compression output optimization", "Spike Protation pre-emphasis time", "-5",
         "below the minimum 0; used as 0"},
        {"FM Hiss", "FM median pos", "-5", "below the minimum 0; used as 0"},
        {"FM Hiss", "FM delay", "-1", "below the minimum 0; used as 0"},
        {"FM Hiss", "FM delay median", "-5", "below the minimum 0; used as 0"},
        // A setting whose stage has no such rule: as it is, or as far as a
        // setting reaches.
        {"Multiband Compressor 3", "Knee band 2", "-5", "below the minimum 0; used as it is"},
        {"Common", "Pre amplifier", "3e38", "above the maximum 40; used as 440, as far as a setting reaches"},
    };
    // Built once. The item edits of one row carry over to the next, so each row must name a
    // different element or set a fresh value for one already edited.
    Program p;
    for (const Row& row : rows) {
        // Each failure is labelled with the row's section, key and value, since the loop runs
        // every row in one test.
        SCOPED_TRACE(std::string(row.section) + " / " + row.key + "=" + row.value);
        const auto elements = beyond_elements(p.registry, row.section, row.key);
        // ASSERT stops the whole test at the first key that does not name exactly one element,
        // rather than reading elements[0] of an empty list.
        ASSERT_EQ(elements.size(), 1u);
        auto* item = dynamic_cast<FloatParam*>(elements[0].first);
        ASSERT_NE(item, nullptr);
        // The returned verdict alone, with the names and the text, decides the warning that
        // vxs_value_warning builds.
        const FileTextVerdict verdict = item->set_from_file_text(elements[0].second, row.value);
        EXPECT_EQ(vxs_value_warning(row.section, row.key, row.value, verdict),
                  std::string("Warning: [") + row.section + "] " + row.key + "=" + row.value + ": " + row.used + "\n");
        // The item must hold the parsed raw value (for example -3e38 or 1e-40) even where the
        // warning names another value in use.
        EXPECT_EQ(item->value, std::strtof(row.value, nullptr)) << "the item keeps what was read";
    }
}

namespace {

// A value beyond its limits whose stage takes it as another value, read
// from a settings file with the switches that bring its stage in.
struct BeyondRun {
    // The parameter's name, which the suite also uses as each case's name, so it must be unique
    // and fit for a test name.
    const char* name;      // the test's name
    // Written ahead of the edited line in the file, so that the stage under test is switched on
    // before its value is judged.
    std::string switches;  // lines (with their sections) that bring the stage in
    const char* section;
    const char* key;
    const char* value;
    std::string used;         // the warning after "<key>=<value>: "
    // The output with this value must equal, float for float, the output with the value beyond its
    // limits.
    const char* runs_as;      // a value the programme processes to the same bytes with
    // A value the output must differ with, showing the setting has an effect at all and the
    // equality above is not trivial.
    const char* runs_unlike;  // a value it processes otherwise with: the setting acts
};

// The file holds only the switches and the one edited line under its section header. Every other
// setting comes from the console defaults the Program starts with.
std::string beyond_run_file(const BeyondRun& r, const char* value) {
    return r.switches + "[" + r.section + "]\r\n" + r.key + "=" + value + "\r\n";
}

// A loud, partly clipped programme that falls quiet, for the compressors'
// attacks, releases and gates alike; its right channel a few samples late,
// for the azimuth correction.
std::vector<float> beyond_run_programme() {
    // 3 * 8192 = 24576 stereo frames.
    constexpr long frames = 3 * 8192;
    constexpr long right_late = 3;
    // The level given to music_programme is 9000 while its argument is below 0.28 and 400 after,
    // so the loud start drops to a quiet tail.
    const std::vector<float> m = music_programme(frames, [](double s) { return s < 0.28 ? 9000.0 : 400.0; });
    // Zero-filled, so the first right_late right-channel samples, with nothing earlier to copy,
    // stay silent.
    std::vector<float> x(m.size(), 0.0f);
    for (long f = 0; f < frames; ++f) {
        // Samples are interleaved: even indices hold the left channel, odd the right. The clamp
        // flattens the loud part's peaks at plus and minus 26214.
        x[2 * f] = std::clamp(m[2 * f], -26214.0f, 26214.0f);
        // The right channel takes the music's right sample from 3 frames earlier, delaying it
        // against the left.
        if (f >= right_late) x[2 * f + 1] = std::clamp(m[2 * (f - right_late) + 1], -26214.0f, 26214.0f);
    }
    return x;
}

// The programme through the program's start with the settings file read
// (console defaults, then the file), every block checked; its warnings.
std::vector<float> beyond_run_output(const std::string& text, std::string* warnings = nullptr) {
    // Each call makes its own folder and Program, so the three runs of one case share no state.
    TempFolder folder;
    const std::string path = folder.file("s.vxs");
    write_bytes(path, text);
    Program p;
    // Set before the file is loaded, so that load and all processing run with it at 0.
    p.engine.composite_worker_allowed = 0;
    testing::internal::CaptureStderr();
    p.load(path);
    // Every warning from the load is returned when asked for. The two comparison runs pass nullptr
    // and their warnings are dropped.
    const std::string said = testing::internal::GetCapturedStderr();
    if (warnings) *warnings = said;
    std::vector<float> x = beyond_run_programme();
    // An empty result from process_checked means no block failed its check. The samples returned
    // are x after process_checked has been given it.
    EXPECT_EQ(process_checked(p.engine, x), "");
    return x;
}

// One instance per entry of beyond_runs, named by the entry's name field.
class TableSettingsFileRuns : public testing::TestWithParam<BeyondRun> {};

// Each switch string opens its section header and turns the stage on, so the edited line can
// follow in its own section.
const std::string si2_on = "[Singleband Compressor 2]\r\nEnabled=1\r\n";
const std::string pac_on = "[Post Agc Compressor]\r\nEnabled=1\r\n";
const std::string mb3_on = "[Multiband Compressor 3]\r\nEnabled=1\r\n";
// A threshold below the programme (half an AGC target of 3000), so that the
// compressor acts.
const std::string pac_compressing =
    "[Pre Compressor]\r\nMaximum volume - Band 1=3000\r\n" + pac_on + "Relative threshold level=0.5\r\nRatio=20\r\n";
const std::string declipper_on = "[Declipper]\r\nEnabled=1\r\n";
// Same wording as limit_words inside the row test, kept again here at namespace scope for the run
// table.
const std::string least_limit = "used as the least positive limit, the deepest cut";

// Each entry runs the programme three times: with the value beyond the limits, with runs_as and
// with runs_unlike. For example, a band 2 limit of -100 must process like 0, the deepest cut, and
// unlike 8192, the minimum.
const BeyondRun beyond_runs[] = {
    // The FFT compressor.
    {"BandLimitAtOrBelowZero", mb3_on, "Multiband Compressor 3", "Limit level band 2", "-100",
     "below the minimum 8192; " + least_limit, "0", "8192"},
    {"SinglebandLimitAtOrBelowZero", si2_on, "Singleband Compressor 2", "Limit level", "-1",
     "below the minimum 0.1; " + least_limit, "0", "0.1"},
    {"PostAgcLimitFarBelow", pac_on, "Post Agc Compressor", "Limit level", "-1e30",
     "below the minimum 0.1; " + least_limit, "0", "0.1"},
    {"DensityBelowZero", si2_on, "Singleband Compressor 2", "Density", "-1", "below the minimum 0.5; used as 0", "0",
     "0.5"},
    {"AggressivenessBelowItsLeast", si2_on, "Singleband Compressor 2", "Aggressiveness", "0.001",
     "below the minimum 0.1; used as 0.01", "0.01", "1"},
    {"ThresholdBelowItsLeast", si2_on, "Singleband Compressor 2", "Threshold level", "-5",
     "below the minimum 1; used as 0.001", "0.001", "1"},
    {"RelativeThresholdBelowZero", pac_on, "Post Agc Compressor", "Relative threshold level", "-1",
     "below the minimum 0.5; used as the least threshold", "0", "1.5"},
    {"GateBelowItsLeast", mb3_on, "Multiband Compressor 3", "Gate level band 2", "-5",
     "below the minimum 0.1; used as 0", "0", "20000"},
    {"RatioBelowOne", mb3_on, "Multiband Compressor 3", "Ratio band 2", "0.5", "below the minimum 1; used as 1", "1",
     "3"},
    {"AttackBelowZero", si2_on, "Singleband Compressor 2", "Attack (time to drop 86%% in ms)", "-5",
     "below the minimum 0; used as 0", "0", "50"},
    {"ReleaseBelowZero", pac_compressing, "Post Agc Compressor", "Release (time to rise 10 dB in ms)", "-5",
     "below the minimum 0.001; used as 0", "0", "1000"},
    {"ReleaseHoldBelowZero", si2_on, "Singleband Compressor 2", "Soft release start", "-5",
     "below the minimum 0; used as 0", "0", "500"},
    {"AttackMultiplierBelowZero", mb3_on, "Multiband Compressor 3", "Attack multiplier", "-1",
     "below the minimum 0.1; used as 0", "0", "10"},
    {"ReleaseMultiplierBelowZero", mb3_on, "Multiband Compressor 3", "Release multiplier", "-1",
     "below the minimum 0.1; used as 0", "0", "1"},
    {"ReleaseHoldMultiplierBelowZero", mb3_on, "Multiband Compressor 3", "Release Hold multiplier", "-1",
     "below the minimum 0.1; used as 0", "0", "10"},
    {"ChannelSeparationAboveOne", si2_on, "Singleband Compressor 2", "Channel separation", "3",
     "above the maximum 1; used as 1", "1", "0"},
    {"LookAheadBelowZero", pac_compressing, "Post Agc Compressor", "Look-ahead time", "-2", "below the minimum 0; used as 0",
     "0", "4"},
    {"DynamicReleaseBelowZero", pac_compressing, "Post Agc Compressor", "Dynamic release speed", "-3",
     "below the minimum 0; used as 0", "0", "1"},
    {"DynamicReleaseAboveOne", pac_compressing, "Post Agc Compressor", "Dynamic release speed", "5",
     "above the maximum 1; used as 1", "1", "0"},
    {"ReleaseTargetPullAboveOne", si2_on, "Singleband Compressor 2", "Dynamic release to 0 dB", "3",
     "above the maximum 1; used as 1", "1", "0"},
    {"BandCouplingBelowZero", mb3_on, "Multiband Compressor 3", "Band coupling", "-1",
     "below the minimum 0; used as 0", "0", "0.4"},
    {"FirstBandFreedomBelowZero", mb3_on, "Multiband Compressor 3", "Band coupling - First band freedom", "-1",
     "below the minimum 0; used as 0", "0", "1"},
    {"LastBandFreedomAboveOne", mb3_on, "Multiband Compressor 3", "Band coupling - Last band freedom", "2",
     "above the maximum 1; used as 1", "1", "0"},
    {"FlatResponseBelowZero", mb3_on, "Multiband Compressor 3", "Flat frequency response", "-1",
     "below the minimum 0; used as 0", "0", "1"},
    {"SteepnessBelowZero", mb3_on, "Multiband Compressor 3", "Steepness right band 2", "-6",
     "below the minimum 6; used as 0", "0", "64"},
    {"BandFrequencyBelowZero", mb3_on, "Multiband Compressor 3", "Center frequency band 1", "-50",
     "below the minimum 0; used as 0", "0", "100"},
    // The classic multiband compressor, with the stereo boost and the bass
    // boost off (they take the volumes and speeds as they are).
    {"ClassicVolumeBelowOne", "", "Multiband Compressor", "Maximum volume - Band 3", "0.5",
     "below the minimum 1; used as 1 in the compressor, elsewhere as it is", "1", "5000"},
    {"ClassicAttackSpeedAboveOne", "", "Multiband Compressor", "Attack speed - Band 3", "11",
     "above the maximum 1; used as 1 in the compressor, elsewhere as it is", "1", "0.001"},
    {"ClassicDecaySpeedBelowZero", "", "Multiband Compressor", "Decay speed - Band 3", "-1",
     "below the minimum 0; used as 0 in the compressor, elsewhere as it is", "0", "0.5"},
    {"ClassicLockingBelowZero", "", "Multiband Compressor", "Band 1+2 locking strength", "-1",
     "below the minimum 0; used as 0", "0", "1"},
    {"ClassicClipPositionBelowZero", "", "Multiband Compressor", "Relative clip position - Band 2", "-1",
     "below the minimum 0.0001; used as 20", "20", "0.1"},
    // The other stages.
    {"AmAsymmetryBelowOne", "[AM Transmitter]\r\nAsymmetry Enabled=1\r\n[Common]\r\nExtra loudness - Enabled=1\r\n", "AM Transmitter", "Asymmetry Strength",
     "0.5", "below the minimum 1; used as 1", "1", "2"},
    {"QualityBelowItsLeast", "", "Common", "CPU usage - Quality (new style)", "0.1",
     "below the minimum 0.2; used as 0.2", "0.2", "1"},
    {"QualityAboveOne", "", "Common", "CPU usage - Quality (new style)", "5", "above the maximum 1; used as 1", "1",
     "0.5"},
    {"RotatorStartBelowOne", "[Phase Rotator]\r\nEnabled=1\r\n", "Phase Rotator", "Start frequency", "-100",
     "below the minimum 0; used as 1", "1", "700"},
    {"RotatorSpeedBelowOne", "[Phase Rotator]\r\nEnabled=1\r\n", "Phase Rotator", "Start speed", "-1",
     "below the minimum 0; used as 1", "1", "1400"},
    {"RotatorSmoothnessBelowZero", "[Phase Rotator]\r\nEnabled=1\r\n", "Phase Rotator", "Smoothness", "-1",
     "below the minimum 0.9; used as 0", "0", "0.98"},
    {"RotatorSmoothnessAboveOne", "[Phase Rotator]\r\nEnabled=1\r\n", "Phase Rotator", "Smoothness", "3",
     "above the maximum 1; used as 1", "1", "0.9"},
    {"StereoBoostStrengthBelowItsLeast", "[Stereo]\r\nStereo Boost Enabled=1\r\n", "Stereo", "Stereo Boost strength",
     "-1", "below the minimum 0; used as 0.001", "0.001", "1"},
    {"AzimuthLimitBelowZero", "[Stereo]\r\nAZIMUTH change speed=2\r\n", "Stereo", "AZIMUTH limit", "-5", "below the minimum 0; used as 0", "0", "100"},
    {"DeepBassBoostBelowZero", "[Common]\r\nExtra loudness - Enabled=1\r\nBass protection - Enabled=1\r\n", "Common",
     "Bass protection - Deep bass boost", "-10", "below the minimum 0; used as 0", "0", "100"},
    {"Mp3MarginBelowItsLeast", declipper_on + "MP3 input=1\r\nMP3 number of samples=10\r\n", "Declipper",
     "MP3 margin", "-1", "below the minimum 0; used as 1e-07", "1e-7", "0.925"},
    {"ReductionPrecisionAboveItsMost", declipper_on, "Declipper", "Reduction precision", "5",
     "above the maximum 0.99; used as 0.99", "0.99", "0.5"},
    {"ExpectedDistortionBelowItsLeast", declipper_on, "Declipper", "Maximum expected distortion level", "0.001",
     "below the minimum 0.01; used as 0.01", "0.01", "0.11"},
    {"ExpectedDistortionAboveItsMost", declipper_on, "Declipper", "Maximum expected distortion level", "5",
     "above the maximum 0.25; used as 0.99", "0.99", "0.25"},
    {"LossyPreemphasisTimeBelowZero", "[Lossy compression output optimization]\r\nEnabled=1\r\n",
     "Lossy compression output optimization", "Spike Protation pre-emphasis time", "-5",
     "below the minimum 0; used as 0", "0", "15"},
    {"HissDelayBelowZero", "[FM Hiss]\r\nEnabled=1\r\n", "FM Hiss", "FM delay", "-1", "below the minimum 0; used as 0",
     "0", "10"},
    {"HissMedianPositionBelowZero", "[FM Hiss]\r\nEnabled=1\r\n", "FM Hiss", "FM median pos", "-5",
     "below the minimum 0; used as 0", "0", "50"},
    {"HissDelayMedianBelowZero", "[FM Hiss]\r\nEnabled=1\r\nFM delay=0.1\r\n", "FM Hiss", "FM delay median", "-5",
     "below the minimum 0; used as 0", "0", "100"},
};

}  // namespace

// What the warning names is what the processing does: the value processes
// the programme to the same bytes as the value it is used as, and to other
// bytes than a value the setting holds within its limits.
TEST_P(TableSettingsFileRuns, ValuesBeyondTheirLimitsRunAsTheirWarningsSay) {
    // Each case checks the warning first, then that the output matches runs_as and differs from
    // runs_unlike.
    const BeyondRun& r = GetParam();
    std::string warnings;
    const std::vector<float> out = beyond_run_output(beyond_run_file(r, r.value), &warnings);
    // Only the run with the value beyond the limits has its warnings checked; the file holds one
    // edited line, so exactly one warning is expected.
    EXPECT_EQ(warnings, std::string("Warning: [") + r.section + "] " + r.key + "=" + r.value + ": " + r.used + "\n");
    // Vector equality compares every float exactly, so "the same bytes" means no sample differs at
    // all.
    EXPECT_TRUE(out == beyond_run_output(beyond_run_file(r, r.runs_as))) << "as " << r.runs_as;
    EXPECT_FALSE(out == beyond_run_output(beyond_run_file(r, r.runs_unlike))) << "unlike " << r.runs_unlike;
}

// The lambda names each instance from BeyondRun::name, so a failure reports as
// Rows/TableSettingsFileRuns.<test>/<name> rather than a number.
INSTANTIATE_TEST_SUITE_P(Rows, TableSettingsFileRuns, testing::ValuesIn(beyond_runs),
                         [](const testing::TestParamInfo<BeyondRun>& info) { return std::string(info.param.name); });
