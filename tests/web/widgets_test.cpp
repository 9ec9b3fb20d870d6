// Widget emission: the widget call of every item class in page mode (a
// script block that writes the box) and in update mode (the last three
// fields of a change record), and the escaping of setting texts.
#include <gtest/gtest.h>

#include <string>

#include "support/audio_files.h"
#include "page_capture.h"
#include "params/choice_params.h"
#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "params/text_param.h"
#include "web/page_head.h"
#include "web/widgets.h"

namespace {

using namespace web;
using page_capture::CapturingSink;

const ChoiceOption three_options[] = {
    {0, "low", "Low", 0},
    {1, "mid", "Mid's \"range\"", 0},
    {2, "high", "High", 0},
};

struct Widgets : ::testing::Test {
    ParameterRegistry registry;
    WebServer server;

    // Renders the item as a full page would, with no id marked as just set, and returns exactly
    // what the widget code wrote to the sink.
    std::string page(ParamItem& item) {
        CapturingSink sink;
        emit_widget(server, sink, item, WidgetMode::page, -1);
        return sink.text;
    }
    // In update mode the id the request has just set changes the record: a slider with that id
    // gets the short form starting with 2, while a button (test at 144) keeps the full form
    // starting with 1.
    std::string update(ParamItem& item, int32_t just_set_id) {
        CapturingSink sink;
        emit_widget(server, sink, item, WidgetMode::update, just_set_id);
        return sink.text;
    }
    // Builds the expected page-mode text: one script block whose document.write joins the box
    // opening call, the widget call and BoxOut().
    static std::string box(const std::string& box_call, const std::string& widget_call) {
        return "<script type=\"text/javascript\">document.write(" + box_call + " + " + widget_call +
               " + BoxOut());</script>";
    }
    // The label text before the bar becomes the box title, as in 'Stereo' below.
    BoolParam& yes_no(int32_t id, uint8_t value, const char* label = "Stereo|%s") {
        return registry.create<BoolParam>(id, value, "Key", "Section", "Name", Labels{label});
    }
    FloatParam& real(int32_t id, float maximum, float value, int32_t decimals, const char* label) {
        return registry.create<FloatParam>(id, 0.0f, maximum, 1.0f, value, decimals, 1.0f, "Key", "Section", "Name",
                                           Labels{label}, 1.0f);
    }
};

// The button's second argument is the value a click would store, so value 1 gives 0 and value 0
// gives 1. The box class follows the value, gains "-disabled" when enabled is 0, and the last
// BoxIn number is the width (100 by default, 50 after setting it).
TEST_F(Widgets, YesNoButtonCarriesTheValueAClickSets) {
    BoolParam& on = yes_no(40, 1);
    EXPECT_EQ(page(on), box("BoxIn(40, 'on', 'Stereo', 'enabled', false, 100)", "WidgetButton(40, 0)"));
    EXPECT_EQ(update(on, -1), "1|on|WidgetButton(40, 0)");
    on.enabled = 0;
    EXPECT_EQ(page(on), box("BoxIn(40, 'on-disabled', 'Stereo', 'disabled', false, 100)", "WidgetButton(40, 0)"));
    BoolParam& off = yes_no(41, 0);
    off.width = 50;
    EXPECT_EQ(page(off), box("BoxIn(41, 'off', 'Stereo', 'enabled', false, 50)", "WidgetButton(41, 1)"));
    off.enabled = 0;
    EXPECT_EQ(update(off, 41), "1|off-disabled|WidgetButton(41, 1)");
}

// The position is value over range, 2.5 / 10 = 0.25. The step 0.01 fits one tenth (one decimal)
// over a range of 10, and the last argument is 1 while the item is enabled.
TEST_F(Widgets, SlidersGivePositionStepAndTexts) {
    FloatParam& gain = real(6, 10.0f, 2.5f, 1, "Gain|%.1f dB");
    const std::string call = "WidgetSlider(6, 0.250000, 0.010000, '2.5 dB', 'Gain', 1)";
    EXPECT_EQ(page(gain), box("BoxIn(6, 'panel2', 'Gain', 'enabled', false, 100)", call));
    // The slider the request has just set gets its value text only; moved by
    // anything else it is rebuilt.
    EXPECT_EQ(update(gain, 6), "2|panel2|function f() {return '2.5 dB';} f();");
    EXPECT_EQ(update(gain, -1), "1|panel2|" + call);
    EXPECT_EQ(update(gain, 7), "1|panel2|" + call);

    // With range 1..5 and value 3 the position is (3 - 1) / 4 = 0.5. The last argument drops to 0
    // because the item is disabled.
    IntParam& bands = registry.create<IntParam>(254, 1, 5, 4, 3, "Key", "Section", "Name", Labels{"Bands|%d"});
    bands.enabled = 0;
    EXPECT_EQ(update(bands, -1), "1|panel2|WidgetSlider(254, 0.500000, 0.250000, '3', 'Bands', 0)");
}

// When minimum equals maximum, position and step come out as plain zeros, so the script still
// parses plain numbers.
TEST_F(Widgets, SliderWithoutRangeStillGivesNumbersTheScriptReads) {
    FloatParam& fixed = real(7, 0.0f, 0.0f, 1, "Fixed|%.1f");
    EXPECT_EQ(update(fixed, -1), "1|panel2|WidgetSlider(7, 0.000000, 0.000000, '0.0', 'Fixed', 1)");
    IntParam& single = registry.create<IntParam>(8, 3, 3, 1, 3, "Key", "Section", "Name", Labels{"One|%d"});
    EXPECT_EQ(update(single, -1), "1|panel2|WidgetSlider(8, 0.000000, 0.000000, '3', 'One', 1)");
}

// In a change record, % becomes %25 and | becomes %7C so the record's own bar separators stay
// unambiguous. The page-mode call keeps both characters raw; %% in the format yields a single %.
TEST_F(Widgets, PercentAndBarAreEncodedOnlyInRecords) {
    FloatParam& mix = real(9, 100.0f, 50.0f, 0, "Mix|%.0f %% | wet");
    EXPECT_EQ(update(mix, 9), "2|panel2|function f() {return '50 %25 %7C wet';} f();");
    EXPECT_NE(page(mix).find("'50 % | wet', 'Mix'"), std::string::npos);
}

TEST_F(Widgets, EntryFields) {
    // The value 10 formatted with %04X gives '000A'; the trailing 4 is the item's digit count.
    HexIntParam& pi = registry.create<HexIntParam>(119, 4, 10, "Key", "Section", "Name", Labels{"PI code|%04X"});
    EXPECT_EQ(update(pi, -1), "1|panel2|WidgetHex(119, '000A', 4)");
    IntTextParam& port = registry.create<IntTextParam>(525, 5, 8080, "Key", "Section", "Name", Labels{"Port|%d"});
    EXPECT_EQ(page(port), box("BoxIn(525, 'panel2', 'Port', 'enabled', false, 100)", "WidgetDec(525, '8080', 5)"));
    // The field takes the item's digit count whatever its value, 0 included.
    port.value = 0;
    EXPECT_EQ(update(port, -1), "1|panel2|WidgetDec(525, '0', 5)");
    // Inside widget strings, apostrophes and double quotes become &#39; and &#34;.
    TextParam& ps = registry.create<TextParam>(2218, 64, "It's \"on\"", "Key", "Section", "Name", Labels{"PS|%s"});
    EXPECT_EQ(update(ps, -1), "1|panel2|WidgetString(2218, 'It&#39;s &#34;on&#34;')");
}

// An index of 7 is clamped to the last option (2, High) and -3 to the first. With custom_active
// set, an extra option 3 carrying custom_text is added and index 3 selects it.
TEST_F(Widgets, ChoiceListsSelectTheClampedIndex) {
    ChoiceParam& choice = registry.create<ChoiceParam>(700, three_options, 0, 3, 2, 0, "Key", "Section", "Name",
                                                       Labels{"Range|%s"});
    choice.index = 7;
    const std::string options = "<option value=\"0\">Low</option>"
                                "<option value=\"1\">Mid&#39;s &#34;range&#34;</option>"
                                "<option value=\"2\" selected>High</option>";
    EXPECT_EQ(update(choice, -1), "1|panel2|WidgetEnum(700, '" + options + "')");
    choice.index = -3;
    EXPECT_NE(update(choice, -1).find("<option value=\"0\" selected>Low</option>"), std::string::npos);
    choice.custom_active = 1;
    choice.custom_text = "Mine";
    choice.index = 3;
    EXPECT_NE(update(choice, -1).find("<option value=\"2\">High</option><option value=\"3\" selected>Mine</option>')"),
              std::string::npos);
}

// A closed section shows class 'closed' and an open button with 0. A group emits an empty widget,
// and a page item uses class 'empty' with a single space.
TEST_F(Widgets, SectionsDisplaysAndItemsWithoutControl) {
    SectionButton& section = registry.create<SectionButton>(300, "Levels", 0, 2, -1);
    EXPECT_EQ(page(section), box("BoxIn(300, 'closed', 'Levels', 'enabled', false, 100)", "WidgetOpenButton(300, 0)"));
    GroupItem& group = registry.create<GroupItem>();
    EXPECT_EQ(update(group, -1), "1|panel2|''");
    PageItem& page_item = registry.create<PageItem>(10177, 0, Labels{"Processing"});
    EXPECT_EQ(update(page_item, -1), "1|empty|' '");
}

// A label format with no bar writes the fully formatted text to stderr, yet the text widget is
// still emitted with its value.
TEST_F(Widgets, DescriptionWithoutSplitIsReportedAndShownWithoutValue) {
    TextParam& text = registry.create<TextParam>(2219, 64, "abc", "Key", "Section", "Name", Labels{"No split %s"});
    testing::internal::CaptureStderr();
    std::string sent = update(text, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Missing split in entry \"No split abc\"\n");
    EXPECT_EQ(sent, "1|panel2|WidgetString(2219, 'abc')");
}

TEST_F(Widgets, LongLabelsAndValuesAreCut) {
    TextParam& text = registry.create<TextParam>(2220, 200, std::string(60, 'v').c_str(), "Key", "Section", "Name",
                                                 Labels{"An unusually long label for a box|%s"});
    // widget_texts cuts the label to 31 characters and the value to 32, while the text field keeps
    // all 60.
    WidgetTexts texts = widget_texts(text);
    EXPECT_EQ(std::string(texts.label), std::string("An unusually long label for a box").substr(0, 31));
    EXPECT_EQ(std::string(texts.value), std::string(32, 'v'));
    // The text field itself carries the whole text.
    EXPECT_NE(update(text, -1).find(std::string(60, 'v')), std::string::npos);
}

// Each apostrophe escapes to the five bytes &#39;. The body must stay within 8192 bytes and end on
// a whole entity, so at most 1638 entities (8190 bytes) fit.
TEST_F(Widgets, VeryLongTextIsCutAtAWholeCharacter) {
    TextParam& text = registry.create<TextParam>(2221, 20000, std::string(9000, '\'').c_str(), "Key", "Section",
                                                 "Name", Labels{"Long|%s"});
    std::string sent = update(text, -1);
    const std::string start = "1|panel2|WidgetString(2221, '";
    ASSERT_EQ(sent.rfind(start, 0), 0u);
    // Strips the record prefix and the closing "')" so that only the escaped text is left.
    std::string body = sent.substr(start.size(), sent.size() - start.size() - 2);
    EXPECT_EQ(sent.substr(sent.size() - 2), "')");
    EXPECT_EQ(body.size() % 5, 0u);
    EXPECT_LE(body.size(), 8192u);
    // A count of entities times five equal to the length means the body holds nothing but whole
    // &#39; entities.
    EXPECT_EQ(page_capture::count(body, "&#39;") * 5, static_cast<int>(body.size()));
}

// A label, a value and a text that try to inject script arrive as text.
TEST_F(Widgets, InjectedScriptShowsAsText) {
    // The label mixes an HTML tag, an apostrophe and a backslash ahead of the bar.
    const char* label = "<img src=x onerror=alert(1)>'\\|%s";
    BoolParam& bad_label = yes_no(42, 1, label);
    TextParam& bad_text = registry.create<TextParam>(2222, 200, "</script><script>alert(2)</script>'\"\\\n",
                                                     "Key", "Section", "Name", Labels{"Text|%s"});
    // For both items, the only script tags in the output must be the block's own pair, and neither
    // the raw tag nor a closing script after alert(2) may survive.
    for (ParamItem* item : {static_cast<ParamItem*>(&bad_label), static_cast<ParamItem*>(&bad_text)}) {
        std::string sent = page(*item);
        EXPECT_EQ(sent.find("<img"), std::string::npos) << sent;
        EXPECT_EQ(page_capture::count(sent, "<script"), 1) << sent;
        EXPECT_EQ(page_capture::count(sent, "</script>"), 1) << sent;
        EXPECT_EQ(sent.find("alert(2)</"), std::string::npos) << sent;
    }
    // Angle brackets become &lt;/&gt;, the apostrophe becomes &#39;, and the backslash is doubled
    // for the script string literal.
    EXPECT_NE(page(bad_label).find("'&lt;img src=x onerror=alert(1)&gt;&#39;\\\\'"), std::string::npos);

    if (!page_capture::have_node()) GTEST_SKIP() << "node is not installed";
    // What the page's script writes for these boxes: the texts as text.
    test_support::TempDir dir;
    CapturingSink head;
    // The page head's script blocks define BoxIn, the widget functions and BoxOut, and they are
    // saved so node can load them before evaluating each box.
    send_page_head(server, head, false);
    const std::string script = dir.file("script.js");
    page_capture::write_file(script, page_capture::script_blocks(head.text));
    struct Case {
        ParamItem* item;
        const char* shown;
    };
    // These are the HTML the script should produce once the string literals are parsed: entities
    // left as text, a single backslash, and for the text item a real newline.
    const Case cases[] = {
        {&bad_label, "<div class=\"box-text\">&lt;img src=x onerror=alert(1)&gt;&#39;\\</div>"},
        {&bad_text, "value=\"&lt;/script&gt;&lt;script&gt;alert(2)&lt;/script&gt;&#39;&#34;\\\n\""},
    };
    for (const Case& c : cases) {
        std::string sent = page(*c.item);
        const std::string open = "document.write(";
        // Takes just the argument of document.write, the joined expression, and writes it to a
        // file for the harness to evaluate.
        std::size_t from = sent.find(open) + open.size();
        std::string expression = sent.substr(from, sent.rfind(");</script>") - from);
        const std::string file = dir.file("expression.js");
        page_capture::write_file(file, expression);
        auto result = page_capture::run_command("node " + page_capture::harness_path() + " " + script + " eval " +
                                                file);
        // A nonzero exit from node means the expression or the script failed, so the output checks
        // below would mean nothing.
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find(c.shown), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("<img src=x"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("<script"), std::string::npos) << result.output;
    }
}

}  // namespace
