// The whole table behind settings files: every saved item is exported (every
// curve with its points); values set on the processing pages travel through a
// settings file into the engine and come back out unchanged; and a push into
// the engine followed by a pull raises no change flag.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "params/table_values.h"
#include "table_fixture.h"
#include "test_registry.h"

using namespace test_registry;
using table_fixture::Program;
using table_values::randomize;
using table_values::saved_positions;

TEST(TableWholeSettings, ExportHoldsEverySavedItemAndEveryCurvePoint) {
    Program p;
    const std::string text = p.registry.vxs_text();
    size_t expected_lines = 0;
    int curves = 0;
    for (int32_t i : saved_positions(p.registry)) {
        ParamItem* item = p.registry.item_at_index(i);
        if (!item->value_text(0)) continue;  // displays that follow a stage store nothing
        for (int e = 0; e < item->rows(); ++e) {
            // Neighbouring curve points that share a name are written once.
            const std::string name = item->name(e);
            if (e > 0 && name == item->name(e - 1)) continue;
            ++expected_lines;
            const std::string line = "\r\n" + name + "=" + item->value_text(e) + "\r\n";
            EXPECT_NE(text.find(line), std::string::npos) << item->id << " " << line;
        }
        if (item->type_code == type_curve_param) ++curves;
    }
    size_t key_lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (text[at] != '[') ++key_lines;
        at = end + 2;
    }
    EXPECT_EQ(key_lines, expected_lines);
    EXPECT_EQ(curves, 5);
    for (const char* section : {"[Equalizer]", "[Phase Equalizer]", "[Pre Compressor]", "[Post Agc Compressor]",
                                "[Singleband Compressor 2]"}) {
        const size_t at = text.find(std::string(section) + "\r\n");
        ASSERT_NE(at, std::string::npos) << section;
        const size_t next = text.find("\r\n[", at + 1);
        const std::string body = text.substr(at, next == std::string::npos ? std::string::npos : next + 2 - at);
        EXPECT_NE(body.find("\r\nPEQ 10 Hz=0\r\n"), std::string::npos) << section;
        EXPECT_NE(body.find("\r\nPEQ " + std::to_string(CurveParam::point_frequency(255)) + " Hz=0\r\n"), std::string::npos)
            << section;
    }
    // Items beyond the settings range and unsaved ones never appear.
    for (const char* absent : {"Monitor=", "---AUDIO END---", "\r\nReset="}) EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST(TableWholeSettings, ProcessingValuesTravelThroughAFileIntoTheEngineAndBack) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        TempFolder folder;
        const std::string a = folder.file("a.vxs"), b = folder.file("b.vxs"), c = folder.file("c.vxs");
        std::mt19937 random(seed);
        std::string text_a;
        {
            Program first;
            randomize(first.registry, first.registry.index_of(10210), random);
            ASSERT_TRUE(first.registry.save_vxs_file(a.c_str(), vxs_format_version, true));
            text_a = read_bytes(a);
        }
        Program second;
        second.load(a);
        ASSERT_TRUE(second.registry.save_vxs_file(b.c_str(), vxs_format_version, true));
        EXPECT_EQ(read_bytes(b), text_a) << "a loaded file saves unchanged";
        // A registry built from the engine the file went into writes the same
        // file: every value reached its own engine field.
        ParameterRegistry from_engine(second.engine);
        ASSERT_TRUE(from_engine.save_vxs_file(c.c_str(), vxs_format_version, true));
        const std::string text_c = read_bytes(c);
        if (text_c != text_a) {
            // Name the first differing line.
            size_t at = 0;
            while (at < text_a.size() && at < text_c.size() && text_a[at] == text_c[at]) ++at;
            const size_t start = text_a.rfind("\r\n", at) + 2;
            ADD_FAILURE() << "first difference: " << text_a.substr(start, text_a.find("\r\n", at) - start) << " / "
                          << text_c.substr(start, text_c.find("\r\n", at) - start);
        }
    }
}

TEST(TableWholeSettings, PushThenPullRaisesNoChangeFlag) {
  for (bool random_values : {false, true}) {
    SCOPED_TRACE(random_values);
    Program p;
    std::mt19937 random(9);
    if (random_values) randomize(p.registry, p.registry.index_of(10210), random);
    p.registry.table_pass(p.engine, items_to_engine);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < p.registry.item_count(); ++i) {
        ParamItem* item = p.registry.item_at_index(i);
        for (int o = 0; o < observer_count; ++o) item->take_changed(o, 0.0f);
        auto* c = dynamic_cast<ChoiceParam*>(item);
        keys.push_back(c ? c->key() : 0);
    }
    p.registry.table_pass(p.engine, engine_to_items);
    for (int32_t i = 0; i < p.registry.item_count(); ++i) {
        ParamItem* item = p.registry.item_at_index(i);
        if (!item->automatable || item->type_code == type_command_button || item->type_code == type_preset_selector)
            continue;  // displays and layout items follow their own news
        if (auto* c = dynamic_cast<ChoiceParam*>(item)) {
            // A choice's key setter raises its flags at every match; the key stays.
            EXPECT_EQ(c->key(), keys[i]) << item->id;
            continue;
        }
        EXPECT_FALSE(item->take_changed(2, 0.0f)) << item->id << " " << item->name(0);
    }
  }
}
