// The settings page: the walk from a page's PageItem to its first sub-page
// with its columns, sections and line breaks; what gets marked on_page; the
// stop request; and every page of the real parameter table, run through the
// page's own script.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/audio_files.h"
#include "engine/engine.h"
#include "page_capture.h"
#include "params/display_items.h"
#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "web/page_head.h"
#include "web/page_tree.h"
#include "web/settings_page.h"
#include "web/widgets.h"

namespace {

using namespace web;
using page_capture::CapturingSink;
using page_capture::count;

// Pages are written for `server`, whose `on_page` marks and counters the tests inspect. `box()`
// and `head()` write into a scratch server instead, so building the expected text changes nothing
// on `server`.
struct SettingsPage : ::testing::Test {
    ParameterRegistry registry;
    WebServer server;

    SettingsPage() { server.registry = &registry; }

    // Creates a switch under the given id with a single label. The labels used here all have the
    // form `text|%s`.
    BoolParam& yes_no(int32_t id, const char* label) {
        return registry.create<BoolParam>(id, uint8_t{1}, "Key", "Section", "Name", Labels{label});
    }
    std::string box(ParamItem& item) {
        CapturingSink sink;
        WebServer scratch;
        emit_widget(scratch, sink, item, WidgetMode::page, -1);
        return sink.text;
    }
    std::string head() {
        CapturingSink sink;
        WebServer scratch;
        send_page_head(scratch, sink, false);
        return sink.text;
    }
    std::string page(int32_t current) {
        server.current_page = current;
        CapturingSink sink;
        send_settings_page(server, sink);
        return sink.text;
    }
};

// The expected text follows the creation order. The first box sits outside any column. Section 300
// opens a two-column container holding the gain box, and the separator after it closes the column.
// The second switch opens the next column. A line break then follows, and the alias repeats the
// first switch's box. Items 3 and 4 and the warning add nothing. Sub page 10400 ends the root
// page's walk, so items 5 and 7 are not drawn.
TEST_F(SettingsPage, WalksColumnsSectionsAndLineBreaks) {
    registry.create<PageItem>(10177, 0, Labels{"Processing"});
    BoolParam& first = yes_no(1, "First|%s");
    SectionButton& section = registry.create<SectionButton>(300, "Levels", 0, 2, -1);
    FloatParam& gain = registry.create<FloatParam>(6, 0.0f, 10.0f, 1.0f, 2.5f, 1, 1.0f, "Key", "Section", "Name",
                                                   Labels{"Gain|%.1f"}, 1.0f);
    registry.create<SeparatorItem>(-1, uint8_t{0}, uint8_t{1}, 2);
    BoolParam& second = yes_no(2, "Second|%s");
    registry.create<SeparatorItem>(-1, uint8_t{1}, uint8_t{0}, 0);
    registry.create<SeparatorItem>(-1, uint8_t{0}, uint8_t{0}, 0);
    registry.create<AliasItem>(1, uint8_t{0}, uint8_t{0}, 100, 50, 0);
    yes_no(3, "Hidden|%s").shown = 0;
    yes_no(4, "Above level|%s").visible = 0;
    registry.create<WarningItem>(10200, uint8_t{0}, uint8_t{0}, 300, 100, "Title", "Message", uint8_t{0});
    registry.create<PageItem>(10400, 1, Labels{"Sub page"});
    yes_no(5, "On the sub page|%s");
    registry.create<PageItem>(10178, 0, Labels{"Configuration"});
    yes_no(7, "Next root|%s");

    std::string text = page(10177);
    const std::string expected =
        head() + "<div class=\"filter-container\"><div class=\"filter-content\">" + box(first) +
        "<div class=\"column-1-cols\">"
        "<div id=\"hr-closed-300\" class=\"hr-container-closed\"><div class=\"hr-top\"></div>" + box(section) +
        "</div>\n<div id=\"hr-open-300\" class=\"hr-container-open-2-cols\"><div class=\"hr-top\">"
        "<div class=\"hr-heading\" onclick=\"clck_openclose(300);\">&nbsp;Levels</div></div>\n"
        "<div class=\"filter-subcontainer\"></div>\n" + box(gain) +
        "</div>\n<div class=\"hr-empty-space-below\"></div>\n"
        "</div>\n<div class=\"column-horizontal-separator\">&nbsp;</div>\n"
        "<div class=\"column-2-cols\">" + box(second) +
        "<div class=\"br-jumptonewline\"></div><div class=\"br-jumptonewline-emptyspace\"></div>" + box(first) +
        "</div>\n<div class=\"column-horizontal-separator\">&nbsp;</div>\n"
        "</div></div>\n</BODY>\n</HTML>\n";
    EXPECT_EQ(text, expected);

    std::set<int> marked;
    // `on_page` is a byte array indexed by id; `sizeof` gives its length. Only the drawn items 1,
    // 2, 6 and the section button 300 are marked; the alias adds no new id.
    for (int id = 0; id < static_cast<int>(sizeof server.on_page); ++id) {
        if (server.on_page[id]) marked.insert(id);
    }
    EXPECT_EQ(marked, (std::set<int>{1, 2, 6, 300}));
    // All three open counters are back at zero, so every container the walk opened was closed
    // before the page ended.
    EXPECT_EQ(server.column_open, 0);
    EXPECT_EQ(server.section_open, 0);
    EXPECT_EQ(server.filter_open, 0);

    // The sub page shows its own items only.
    std::string sub_page = page(10400);
    // The sub page draws exactly one box, that of item 5, which follows it in the registry.
    EXPECT_EQ(count(sub_page, "document.write(BoxIn("), 1);
    EXPECT_NE(sub_page.find("BoxIn(5, "), std::string::npos);
}

TEST_F(SettingsPage, SeparatorSectionHeading) {
    registry.create<PageItem>(10177, 0, Labels{"Processing"});
    // With `section_flag` cleared, the section is drawn as a plain separator heading. Its name is
    // HTML-escaped and gets no open/close button.
    registry.create<SectionButton>(301, "Plain <b>", 0, 1, -1).section_flag = 0;
    yes_no(1, "First|%s");
    std::string text = page(10177);
    EXPECT_NE(text.find("<div class=\"column-1-cols\"><div id=\"hr-open-301\" class=\"hr-separatorcontainer\">"
                        "<div class=\"hr-separatortop\"></div><div class=\"hr-separatorheading\">&nbsp;"
                        "Plain &lt;b&gt;</div>\n<div class=\"filter-subcontainer\"></div>\n"
                        "<script type=\"text/javascript\">document.write(BoxIn(1, "),
              std::string::npos)
        << text;
    EXPECT_EQ(server.on_page[301], 0) << "a separator heading has no button";
}

TEST_F(SettingsPage, UnknownPageShowsTheProcessingRoot) {
    registry.create<PageItem>(10177, 0, Labels{"Processing"});
    yes_no(1, "First|%s");
    const std::string root = page(10177);
    // An id that is not a page, or no such id at all, falls back to the Processing root 10177,
    // giving the same text.
    EXPECT_EQ(page(99999), root);
    EXPECT_EQ(page(1), root) << "an id that is not a page";
    ParameterRegistry empty;
    server.registry = &empty;
    // An empty registry still gives the head and the empty filter frame.
    EXPECT_EQ(page(10177), head() + "<div class=\"filter-container\"><div class=\"filter-content\">"
                                    "</div></div>\n</BODY>\n</HTML>\n");
}

TEST_F(SettingsPage, StopRequestEndsThePage) {
    registry.create<PageItem>(10177, 0, Labels{"Processing"});
    yes_no(1, "First|%s");
    server.stop_requested = 1;
    // With a stop requested, nothing is written and no item is marked.
    EXPECT_EQ(page(10177), "");
    EXPECT_EQ(server.on_page[1], 0);
}

TEST_F(SettingsPage, SmallButtonsSettingSelectsTheSmallHead) {
    registry.create<PageItem>(10177, 0, Labels{"Processing"});
    // The mere presence of item 10170 in the registry selects the small head here, as its style
    // sheet width and the pitch of 128 show.
    yes_no(10170, "Small buttons|%s");
    std::string text = page(10177);
    EXPECT_NE(text.find("div.column-3-cols { width:  388px;"), std::string::npos);
    EXPECT_EQ(server.column_pitch, 128);
}

// Every page of the program's table, written from a fresh engine and run
// through the page's script: each box is built without a script error.
TEST(SettingsPageTable, EveryPageOfTheTableBuildsItsBoxes) {
    // The registry built from a real engine holds the program's full table, so every one of its
    // pages is tested.
    Engine engine{1};
    ParameterRegistry registry{engine};
    WebServer server;
    server.registry = &registry;
    server.engine = &engine;

    test_support::TempDir dir;
    std::string script_path;
    std::vector<std::string> files;
    std::vector<int> expected_boxes;
    int pages = 0;
    // Standard error is captured for the whole loop so the unlabelled-item messages can be counted
    // afterwards.
    testing::internal::CaptureStderr();
    for (int32_t i = 0; i < registry.item_count(); ++i) {
        ParamItem* item = registry.item_at_index(i);
        if (item->type_code != type_page_item) continue;
        ++pages;
        server.current_page = item->id;
        CapturingSink sink;
        send_settings_page(server, sink);
        const std::string& text = sink.text;
        SCOPED_TRACE(item->id);
        // Each page must end with the body and HTML close tags, and its opening and closing `div`
        // tags must balance.
        ASSERT_EQ(text.substr(text.size() - 16), "</BODY>\n</HTML>\n");
        EXPECT_EQ(count(text, "<div"), count(text, "</div>")) << "divisions balance";
        // The script is taken from the first page only. Every page is written through the same
        // server, and each page file is later run against this one script.
        if (script_path.empty()) {
            script_path = dir.file("script.js");
            page_capture::write_file(script_path, page_capture::script_blocks(text));
        }
        // The body's boxes as statements, for node.
        std::string statements;
        const std::string open = "<script type=\"text/javascript\">document.write(";
        int boxes = 0;
        // Each `document.write(...)` call in the body is copied out as a statement, searching for
        // its end from its own start. `boxes` counts them, and the harness must report the same
        // number for the page.
        for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            std::size_t end = text.find(");</script>", at);
            statements += "document.write(" + text.substr(at + open.size(), end - at - open.size()) + ");\n";
            ++boxes;
        }
        files.push_back(dir.file("page" + std::to_string(item->id) + ".js"));
        page_capture::write_file(files.back(), statements);
        expected_boxes.push_back(boxes);
    }
    // Only the few items without any label (section buttons and counters of
    // the frame pages) are reported; every labelled item splits.
    const std::string messages = testing::internal::GetCapturedStderr();
    const std::string unlabelled = "Missing split in entry \"\"\n";
    // The captured messages must consist only of repeated copies of the unlabelled-entry line. The
    // count times the line's length must equal the total length.
    EXPECT_EQ(count(messages, unlabelled) * unlabelled.size(), messages.size()) << messages;
    EXPECT_GT(pages, 20);
    int marked = 0;
    // Summing the bytes counts marked ids when each mark is 1.
    for (uint8_t b : server.on_page) marked += b;
    EXPECT_GT(marked, 300) << "settings shown somewhere";

    if (!page_capture::have_node()) GTEST_SKIP() << "node is not installed";
    // The harness's "pages" mode takes the shared script and then each page file. It prints one
    // line per file with its path and the number of boxes it built.
    std::string command = "node " + page_capture::harness_path() + " " + script_path + " pages";
    for (const std::string& f : files) command += " " + f;
    auto result = page_capture::run_command(command);
    EXPECT_EQ(result.status, 0) << result.output;
    for (std::size_t k = 0; k < files.size(); ++k) {
        EXPECT_NE(result.output.find(files[k] + " " + std::to_string(expected_boxes[k]) + "\n"), std::string::npos)
            << files[k] << "\n" << result.output;
    }
}

}  // namespace
