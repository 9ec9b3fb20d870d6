// The registry's id lookups, settings range and text helpers, and the
// settings document's byte-wise order and lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/ini_document.h"
#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"

// With no items, item_range overwrites both -5 values with 0, and every id lookup gives -1 or
// null. This includes -1 and ids that exist in the full table, and index 0 is also out of range.
TEST(Registry, EmptyRegistryFindsNothing) {
    ParameterRegistry r;
    int32_t first = -5, end = -5;
    r.item_range(vxs_format_version, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 0);
    for (int32_t id : {-1, 0, 14, 10387}) {
        EXPECT_EQ(r.index_of(id), -1);
        EXPECT_EQ(r.item_at_id(id), nullptr);
    }
    EXPECT_EQ(r.item_at_index(0), nullptr);
}

TEST(Registry, IdLookups) {
    ParameterRegistry r;
    // The registry holds six items: bool 237, a separator with id -1, a group, an alias of 237 and
    // two IntParams, both with id 300.
    auto& first = r.create<BoolParam>(237, uint8_t{0}, "A", "S", "First", Labels{});
    r.create<SeparatorItem>(-1, 0, 1, 1);
    r.create<GroupItem>();
    r.create<AliasItem>(237, 0, 0, 100, 50, 0);
    auto& twice = r.create<IntParam>(300, 0, 9, 9, 1, "B", "S", "Twice", Labels{});
    auto& later = r.create<IntParam>(300, 0, 9, 9, 2, "C", "S", "Twice later", Labels{});
    EXPECT_EQ(r.item_count(), 6);
    EXPECT_EQ(r.index_of(237), 0);
    EXPECT_EQ(r.item_at_id(237), &first);  // the alias is never mapped
    EXPECT_EQ(r.index_of(300), 5);         // registered twice: the later wins
    EXPECT_EQ(r.item_at_id(300), &later);
    EXPECT_NE(r.item_at_id(300), &twice);
    EXPECT_EQ(r.index_of(-1), -1);         // items with id -1 only by position
    EXPECT_EQ(r.item_at_index(1)->type_code, type_separator_item);
    // Ids next to a registered one are not matched.
    EXPECT_EQ(r.index_of(299), -1);
    EXPECT_EQ(r.index_of(301), -1);
    EXPECT_EQ(r.item_by_id(301), nullptr);
    EXPECT_EQ(r.index_of(300), 5);  // lookups of absent ids inserted nothing
    // Typed lookups give null for another class.
    EXPECT_EQ(r.bool_item_at_id(237), &first);
    EXPECT_EQ(r.int_item_at_id(237), nullptr);
    EXPECT_EQ(r.float_item_at_id(300), nullptr);
    EXPECT_EQ(r.int_item_at_id(300), &later);
}

// With four items and a settings count of 3, the end is 3 for format version 1 and for the current
// version alike. A count of 99 is clamped to the 4 items.
TEST(Registry, SettingsRangeIgnoresTheVersionAndStaysWithinTheItems) {
    ParameterRegistry r;
    for (int i = 0; i < 4; ++i) r.create<BoolParam>(i, uint8_t{0}, "K", "S", "N", Labels{});
    int32_t first = 0, end = 0;
    r.set_settings_count(3);
    r.item_range(1, first, end);
    EXPECT_EQ(end, 3);
    r.item_range(vxs_format_version, first, end);
    EXPECT_EQ(end, 3);
    r.set_settings_count(99);
    r.item_range(vxs_format_version, first, end);
    EXPECT_EQ(end, 4);
}

// format_text returns a pointer into eight buffers used in turn, and format_text_s shares the same
// rotation. A returned pointer keeps its text for seven further calls, and the ninth call writes
// into the same buffer.
TEST(Registry, FormatTextRotatesEightBuffers) {
    ParameterRegistry r;
    const char* first = r.format_text("PresF%03d", 7);
    EXPECT_STREQ(first, "PresF007");
    for (int i = 1; i < 8; ++i) r.format_text_s("Recent %s", "x");
    EXPECT_STREQ(first, "PresF007");  // valid for the next seven calls
    r.format_text("Recent file %d", 9);
    EXPECT_STREQ(first, "Recent file 9");  // the ninth call reuses the first buffer
}

// value_text writes into the owner's single value_text buffer. A caller must copy the text before
// asking any item for another one.
TEST(Registry, ItemsShareTheRegistrysTextBuffers) {
    ParameterRegistry r;
    auto& a = r.create<IntParam>(1, 0, 9, 9, 3, "A", "S", "A", Labels{"A|%d"});
    auto& b = r.create<IntParam>(2, 0, 9, 9, 4, "B", "S", "B", Labels{"B|%d"});
    const char* text = a.value_text(0);
    EXPECT_STREQ(text, "3");
    b.value_text(0);
    EXPECT_STREQ(text, "4");  // the next value text of any item overwrites it
    EXPECT_EQ(text, r.owner()->value_text);
}

// This registry has no engine table, so the three passes given a null engine leave the item value
// and the registry's defaults unchanged. The push still clears agc_start_gain_pending.
TEST(Registry, PassesWithoutTheTableChangeNothing) {
    ParameterRegistry r;
    auto& b = r.create<BoolParam>(1, uint8_t{1}, "A", "S", "A", Labels{});
    r.agc_start_gain_pending = 1;
    r.refresh_parameters(nullptr);
    r.pull_engine_into_registry(nullptr);
    r.push_registry_into_engine(nullptr);
    EXPECT_EQ(r.agc_start_gain_pending, 0);  // the push takes the request
    EXPECT_EQ(b.value, 1);
    EXPECT_EQ(r.ui_level, -1);
    EXPECT_EQ(r.startup_top_page, 10177);
    EXPECT_EQ(r.startup_bottom_page, 10340);
    // Passing 123 to the constructor leaves verbose and reserved at 0.
    VxsLoadRequest request(123);
    EXPECT_EQ(request.verbose, 0);
    EXPECT_EQ(request.reserved, 0);
}

// get never inserts: after a missed lookup the document is still empty. Only entry creates
// sections and keys.
TEST(IniDocument, LookupsInsertNothing) {
    IniDocument d;
    EXPECT_EQ(d.get("Stereo", "Enabled", "dflt"), "dflt");
    EXPECT_TRUE(d.empty());
    d.entry("Stereo", "Enabled") = "";
    d.entry("Stereo", "Other") = "1";
    EXPECT_EQ(d.get("Stereo", "Enabled", "dflt"), "");  // stored empty, not the default
    // Keys match exactly, with case and trailing spaces significant.
    EXPECT_EQ(d.get("Stereo", "enabled", "dflt"), "dflt");
    EXPECT_EQ(d.get("Stereo", "Enabled ", "dflt"), "dflt");
    EXPECT_EQ(d.get("Stereo", "Enable", "dflt"), "dflt");  // a prefix is not a match
    EXPECT_EQ(d.get("Missing", "Enabled", "dflt"), "dflt");
    EXPECT_EQ(d.sections().size(), 1u);
    EXPECT_EQ(d.sections().at("Stereo").size(), 2u);
    d.entry("Stereo", "Other") = "2";
    EXPECT_EQ(d.get("Stereo", "Other", ""), "2");
    // Empty section and key names are stored and found like any other names.
    d.entry("", "") = "empty names";
    EXPECT_EQ(d.get("", "", "x"), "empty names");
}

// Sections are ordered by plain byte comparison. A space (0x20) sorts before letters, upper case
// before lower case, and the UTF-8 lead byte 0xC3 after all ASCII. "BS412" precedes "Bass Boost"
// because 'S' is 0x53 and 'a' is 0x61, and a name precedes any longer name it is a prefix of.
TEST(IniDocument, WalkIsByteWise) {
    IniDocument d;
    for (const char* s : {"Bass Boost", "BS412", "Multiband Compressor 3", "Multiband Compressor",
                          "a lower-case name", "\xC3\x84nderung", "Zebra", " blank first"})
        d.entry(s, "k") = "v";
    d.entry("Equalizer", "PEQ 11 Hz") = "a";
    d.entry("Equalizer", "PEQ 101 Hz") = "b";
    std::vector<std::string> order;
    for (const auto& [name, section] : d.sections()) order.push_back(name);
    const std::vector<std::string> expected = {
        " blank first", "BS412", "Bass Boost", "Equalizer", "Multiband Compressor",
        "Multiband Compressor 3", "Zebra", "a lower-case name", "\xC3\x84nderung"};
    EXPECT_EQ(order, expected);
    // Keys follow the same byte order: "PEQ 101 Hz" comes before "PEQ 11 Hz" because '0' is less
    // than ' ' is not the case here but '0' (0x30) is less than '1' (0x31) at the sixth character.
    EXPECT_EQ(d.sections().at("Equalizer").begin()->first, "PEQ 101 Hz");
}
