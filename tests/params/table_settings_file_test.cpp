// Settings files through the parameter table, as the console program uses
// them: export, load and export again; and an edited value reaching the
// engine and its stages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "clipper/declipper_lane_container.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/noise_gate.h"
#include "engine/engine.h"
#include "table_fixture.h"
#include "table_values.h"
#include "test_registry.h"

using namespace test_registry;
using table_fixture::Program;

namespace {

// Settings-file lines of the saved items whose value lies outside their own
// limits: the reader brings them within, so their first load changes them.
std::set<std::string> out_of_limits_lines(ParameterRegistry& r) {
    std::set<std::string> lines;
    for (int32_t i : table_values::saved_positions(r)) {
        ParamItem* item = r.item_at_index(i);
        bool outside = false;
        if (auto* f = dynamic_cast<FloatParam*>(item)) outside = f->value < f->minimum || f->value > f->maximum;
        if (auto* n = dynamic_cast<IntParam*>(item)) outside = n->value < n->minimum || n->value > n->maximum;
        if (outside) lines.insert(item->name(0) + std::string("=") + item->value_text(0));
    }
    return lines;
}

std::string replace_line(std::string text, const std::string& from, const std::string& to) {
    size_t p = text.find("\r\n" + from + "\r\n");
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) text.replace(p + 2, from.size(), to);
    return text;
}

// The value of the file's line for `key` (the first such line), or "none".
std::string line_value(const std::string& text, const std::string& key) {
    const size_t p = text.find("\r\n" + key + "=");
    if (p == std::string::npos) return "none";
    const size_t from = p + 2 + key.size() + 1;
    return text.substr(from, text.find("\r\n", from) - from);
}

}  // namespace

TEST(TableSettingsFile, ExportLoadExportGivesTheSameFile) {
    TempFolder folder;
    std::string a = folder.file("a.vxs"), b = folder.file("b.vxs"), c = folder.file("c.vxs");
    std::set<std::string> outside;
    {
        Program first;
        first.save(a);
        outside = out_of_limits_lines(first.registry);
    }
    // Only the active preset (-1, "none", below its minimum 0) starts
    // outside its limits; as its own default it loads back unchanged.
    EXPECT_EQ(outside, (std::set<std::string>{"Preset active=-1"}));
    {
        Program second;
        second.load(a);
        second.save(b);
    }
    {
        Program third;
        third.load(b);
        third.save(c);
    }
    std::string text_a = read_bytes(a), text_b = read_bytes(b);
    EXPECT_GT(lines_of(text_a).size(), 150u);
    EXPECT_EQ(read_bytes(c), text_b) << "a loaded file saves unchanged";
    EXPECT_EQ(text_a, text_b) << "an exported file loads and saves unchanged";
    EXPECT_NE(text_a.find("[FM Transmitter]\r\nEnabled=0\r\n"), std::string::npos);
    EXPECT_NE(text_a.find("\r\nRDS Alternative frequency 25=0\r\n"), std::string::npos);
    EXPECT_NE(text_a.find("\r\nDisplay synchronization - External delay before audio is played ()=0\r\n"),
              std::string::npos);
    EXPECT_NE(text_a.find("\r\nPre amplifier=4\r\n"), std::string::npos) << "the console's +12 dB";
    for (const char* absent : {"Winamp bugfix", "Synchronize display with", "---AUDIO"})
        EXPECT_EQ(text_a.find(absent), std::string::npos) << absent;
}

TEST(TableSettingsFile, EditedValuesReachTheEngine) {
    TempFolder folder;
    std::string a = folder.file("a.vxs"), edited = folder.file("edited.vxs");
    {
        Program first;
        first.save(a);
    }
    std::string text = read_bytes(a);
    text = replace_line(text, "Noise level=1", "Noise level=2.5");
    text = replace_line(text, "RDS PI=65535", "RDS PI=4660");
    text = replace_line(text, "Quality=25", "Quality=30");
    text = replace_line(text, "Max MPX deviation=75", "Max MPX deviation=100");
    text = replace_line(text, "RDS Alternative frequency 3=0", "RDS Alternative frequency 3=153");
    text = replace_line(text, "Pilot signal volume=9", "Pilot signal volume=nan");
    text = replace_line(text, "Pre amplifier=4", "Pre amplifier=3e38");
    text = replace_line(text, "Extra loudness=1", "Extra loudness=3e38");
    write_bytes(edited, text);

    Program second;
    second.load(edited);
    Engine& e = second.engine;
    EXPECT_FLOAT_EQ(e.NoisLevl, 2.5f);
    EXPECT_FLOAT_EQ(e.noise_gate->noise_threshold[1], 102.4f);
    EXPECT_EQ(e.rds_encoder->get_pi(), 0x1234);
    EXPECT_EQ(e.declipper_lanes->DcQual, 30.0f);
    EXPECT_EQ(e.rds_encoder->get_af(2), 215);
    // A real beyond the item's limits is used as it is; a NaN is refused.
    EXPECT_EQ(static_cast<FloatParam*>(second.registry.item_at_id(454))->value, 100.0f);
    EXPECT_EQ(e.FmPilVol, 9.0f);
    // Far beyond (a gain of 3e38 made the chain overflow): the engine takes
    // ten spans (0 .. 40) above the maximum, the item and an export what was read.
    EXPECT_EQ(e.MainPreA, 440.0f);
    const std::string exported = folder.file("exported.vxs");
    second.save(exported);
    const std::string pre_amplifier = std::string("\r\nPre amplifier=") + second.registry.item_at_id(6)->value_text(0);
    EXPECT_NE(read_bytes(exported).find(pre_amplifier), std::string::npos);
    EXPECT_EQ(static_cast<FloatParam*>(second.registry.item_at_id(6))->value, 3e38f);
    // The same for extra loudness, whose drive (3e38 made the clipper's
    // gain infinite) the engine keeps less 1, ten spans (0.25 .. 4) above:
    // reading the engine back leaves the item what the file held.
    EXPECT_EQ(e.clip_drive_extra, 40.5f);
    EXPECT_EQ(static_cast<FloatParam*>(second.registry.item_at_id(8))->value, 3e38f);
    EXPECT_EQ(std::strtof(line_value(read_bytes(exported), "Extra loudness").c_str(), nullptr), 3e38f);
}

// Values that are not used as written say what is used, and the engine,
// the items and an export all hold that: a schedule text as long as the
// encoder gives back (8191 characters), a text up to a carriage return,
// and a negative band clip position as 20, "no clipping".
TEST(TableSettingsFile, ValuesNotUsedAsWrittenRunAsTheirWarningsSay) {
    TempFolder folder;
    const std::string a = folder.file("a.vxs"), edited = folder.file("edited.vxs"), b = folder.file("b.vxs");
    {
        Program first;
        first.save(a);
    }
    const std::string long_text(RdsGroupSource::text_buffer_size, 'p');
    std::string text = read_bytes(a);
    text = replace_line(text, "RDS PS text=" + line_value(text, "RDS PS text"), "RDS PS text=" + long_text);
    text = replace_line(text, "RDS RadioText text=" + line_value(text, "RDS RadioText text"),
                        "RDS RadioText text=News\rWeather");
    text = replace_line(text, "Relative clip position - Band 2=2", "Relative clip position - Band 2=-1");
    write_bytes(edited, text);

    Program second;
    testing::internal::CaptureStderr();
    second.load(edited);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: [FM Transmitter] RDS PS text=" + std::string(64, 'p') +
                  "...: longer than 8191 characters; the first 8191 are used\n"
                  "Warning: [FM Transmitter] RDS RadioText text=News\\x0dWeather: a carriage return ends the text; "
                  "what stands before it is used (4 characters)\n"
                  "Warning: [Multiband Compressor] Relative clip position - Band 2=-1: below the minimum 0.0001; "
                  "used as 20\n");
    const Engine& e = second.engine;
    EXPECT_EQ(e.rds_encoder->group_source->text(0), std::string(8191, 'p'));
    EXPECT_EQ(e.rds_encoder->group_source->text(1), "News");
    EXPECT_EQ(e.classic_multiband->band_clip_factor[3], 20.0f);
    second.save(b);
    const std::string exported = read_bytes(b);
    EXPECT_EQ(line_value(exported, "RDS PS text"), std::string(8191, 'p'));
    EXPECT_EQ(line_value(exported, "RDS RadioText text"), "News");
    EXPECT_EQ(line_value(exported, "Relative clip position - Band 2"), "20");
}
