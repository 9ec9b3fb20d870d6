// The settings page head: golden texts of the head (style sheet and script
// included) for both box sizes, with and without a skin; the metrics each
// size puts into the style sheet and the script; the script read by node and
// run through its behaviour cases.
#include <gtest/gtest.h>

#include <string>

#include "support/audio_files.h"
#include "page_capture.h"
#include "web/page_head.h"
#include "web/widget_script.h"

namespace {

using namespace web;
using page_capture::CapturingSink;
using page_capture::count;

struct HeadCase {
    const char* golden;
    bool small_buttons;
    const char* skin;
};

const HeadCase head_cases[] = {
    {"page_head_normal.html", false, ""},
    {"page_head_small.html", true, ""},
    {"page_head_normal_skin.html", false, "http://skins.example/dark/"},
    {"page_head_small_skin.html", true, "http://skins.example/dark/"},
};

// Writes the head into a fresh server with only the skin location set, so every call starts from
// the same state. `send_page_head` sets the column pitch and box width reduction on the server it
// writes for. Only those two fields are copied to `out_server`, so callers can check them.
std::string head(bool small_buttons, const char* skin, WebServer* out_server = nullptr) {
    WebServer server;
    CapturingSink sink;
    server.skin_location = skin;
    send_page_head(server, sink, small_buttons);
    if (out_server) {
        out_server->column_pitch = server.column_pitch;
        out_server->box_width_reduction = server.box_width_reduction;
    }
    return sink.text;
}

// `SCOPED_TRACE` adds the golden file's name to any failure, so the loop shows which of the four
// combinations differs.
TEST(PageHead, MatchesGoldenTexts) {
    for (const HeadCase& c : head_cases) {
        SCOPED_TRACE(c.golden);
        page_capture::expect_golden(c.golden, head(c.small_buttons, c.skin));
    }
}

// Expected fragments of the style sheet and the script for each box size, plus the two metrics
// left on the server. In both rows the pitch equals the box width plus the reduction: 150 + 0 =
// 150 and 126 + 2 = 128.
TEST(PageHead, NormalAndSmallBoxMetrics) {
    struct Metrics {
        bool small_buttons;
        const char* three_columns;
        const char* box;
        const char* label_size;
        const char* value_align;
        bool title_rule;
        int pitch;
        int reduction;
        const char* width_line;
    };
    const Metrics cases[] = {
        {false, "div.column-3-cols { width:  460px;", "width: 150px; height:  54px;", "font-size:  11px;",
         "text-align: center; }", false, 150, 0, "      w = 150 * width_prc / 100;\n"},
        {true, "div.column-3-cols { width:  388px;", "width: 126px; height:  38px;", "font-size:  10px;",
         "text-align: right; }", true, 128, 2, "      w = 126 * width_prc / 100;\n"},
    };
    for (const Metrics& m : cases) {
        SCOPED_TRACE(m.small_buttons ? "small" : "normal");
        WebServer server;
        // Passing `&server` is the only way to read back the pitch and reduction, because `head()`
        // builds its own server internally.
        std::string text = head(m.small_buttons, "", &server);
        EXPECT_NE(text.find(m.three_columns), std::string::npos);
        EXPECT_NE(text.find(std::string("div.box { position: relative; left: 5px; top: 0px; ") + m.box),
                  std::string::npos);
        // The label font size must appear exactly twice, once in each of the two rules named in
        // the message, and nowhere else.
        EXPECT_EQ(count(text, m.label_size), 2) << "div.enabled and div.disabled";
        EXPECT_NE(text.find(std::string("div.content-slider-value-text {")), std::string::npos);
        EXPECT_NE(text.find(std::string("z-index:4; overflow:hidden; ") + m.value_align), std::string::npos);
        // The title-text rule and the script markup that writes the title both appear only in the
        // small head. The 2px spacer checked next follows the same rule.
        EXPECT_EQ(text.find("div.content-slider-title-text") != std::string::npos, m.title_rule);
        EXPECT_EQ(text.find("content-slider-title-text\">' + title") != std::string::npos, m.title_rule);
        EXPECT_EQ(text.find("width: 2px;\">&nbsp;</div>'") != std::string::npos, m.small_buttons);
        EXPECT_EQ(server.column_pitch, m.pitch);
        EXPECT_EQ(server.box_width_reduction, m.reduction);
        // The script scales the box width (150 or 126) by `width_prc` percent. A box given 50 in
        // the normal head is therefore 150 * 50 / 100 = 75 wide.
        EXPECT_NE(text.find(m.width_line), std::string::npos);
    }
}

// With an empty skin location, neither skin file is linked. Every `url(` in the style sheet then
// points at the built-in `/image/web__` files, and the script's image base is `/image/`.
TEST(PageHead, ImageBaseFollowsTheSkin) {
    std::string plain = head(false, "");
    EXPECT_EQ(plain.find("skin.js"), std::string::npos);
    EXPECT_EQ(plain.find("skin.css"), std::string::npos);
    EXPECT_EQ(count(plain, "url(/image/web__"), count(plain, "url("));
    EXPECT_NE(plain.find("var img_base_url = \"/image/\";\n"), std::string::npos);

    const std::string skin = "http://skins.example/dark/";
    std::string skinned = head(true, skin.c_str());
    // Once skinned, every `url(` takes the skin location as its prefix, and the image base
    // variable follows it.
    EXPECT_EQ(count(skinned, "url(" + skin + "web__"), count(skinned, "url("));
    EXPECT_NE(skinned.find("var img_base_url = \"" + skin + "\";\n"), std::string::npos);
    // The skin comes after the built-in style and script, so it overrides them.
    std::size_t skin_js = skinned.find("<script type=\"text/javascript\" src=\"" + skin + "skin.js\"></script>\n");
    std::size_t skin_css = skinned.find("<link rel=\"stylesheet\" type=\"text/css\" href=\"" + skin +
                                        "skin.css\" />\n");
    ASSERT_NE(skin_js, std::string::npos);
    ASSERT_NE(skin_css, std::string::npos);
    // The skin script must come after the last timer line of the built-in script and after the
    // style sheet closes. The skin style sheet must still come before the head closes.
    EXPECT_GT(skin_js, skinned.find("setInterval(\"tick2()\",30);"));
    EXPECT_GT(skin_js, skinned.find("</style>"));
    EXPECT_LT(skin_css, skinned.find("</HEAD>\n"));
    // The minimum-width line always uses the built-in spacer.
    EXPECT_NE(skinned.find("<img border=1 src=\"/image/web__s.gif\" width=776 height=1><BR>"), std::string::npos);
    EXPECT_NE(skinned.find("var img_empty = \"/image/web__s.gif\";\n"), std::string::npos);
}

// The skin location carries a quote, angle brackets, an apostrophe and a parenthesis. It must come
// out percent-encoded inside the `skin.js` URL, and no raw script tag may survive anywhere in the
// head.
TEST(PageHead, SkinLocationCannotBreakOutOfItsContexts) {
    std::string text = head(false, "http://x/\"><script>alert(1)</script>'(/");
    EXPECT_EQ(text.find("<script>alert"), std::string::npos);
    EXPECT_NE(text.find("http://x/%22%3E%3Cscript%3Ealert%281%29%3C/script%3E%27%28/skin.js"), std::string::npos);
}

TEST(PageHead, BannersAndOrder) {
    std::string text = head(false, "");
    // `rfind` from position 0 only matches at the start, so comparing the result with 0 checks
    // that the head begins with this text.
    EXPECT_EQ(text.rfind("<HTML>\n<HEAD>\n<TITLE>Aurivox settings overview</TITLE>\n", 0), 0u);
    // Each banner is five lines of 66 characters each, newline included: a rule, an empty line, a
    // title, an empty line and a rule. The size checks below hold every line to that width.
    const char* titles[] = {
        "<!--        CSS definitions - override to make new skin       -->\n",
        "<!--    Widget generation code - override to make new skin    -->\n",
        "<!--      Remaining JavaScript code. Controls behavior.       -->\n",
        "<!--                    Generated code                        -->\n",
    };
    const std::string rule = "<!-- -------------------------------------------------------- -->\n";
    const std::string empty = "<!--                                                          -->\n";
    // `previous` carries the position of the last banner found, so each banner must come after the
    // one before it.
    std::size_t previous = 0;
    for (const char* title : titles) {
        EXPECT_EQ(std::string(title).size(), 66u);
        std::size_t at = text.find(rule + empty + title + empty + rule);
        ASSERT_NE(at, std::string::npos) << title;
        EXPECT_GT(at, previous);
        previous = at;
    }
    EXPECT_EQ(rule.size(), 66u);
    EXPECT_EQ(empty.size(), 66u);
    // The page body follows the last banner directly.
    EXPECT_EQ(text.size() - previous, 5 * 66u);
    // The two 30 ms timers are the last lines of the built-in script, followed by the script's
    // closing tag and a blank line.
    EXPECT_NE(text.find("setInterval(\"tick()\",30);\nsetInterval(\"tick2()\",30);\n</script>\n\n"),
              std::string::npos);
}

// Writes the page's script to a file for node.
std::string script_file(const test_support::TempDir& dir, bool small_buttons, const char* name) {
    // The script blocks of the unskinned head for the given size, written to one file in `dir`.
    std::string script = page_capture::script_blocks(head(small_buttons, ""));
    std::string path = dir.file(name);
    page_capture::write_file(path, script);
    return path;
}

TEST(WidgetScript, NodeReadsTheScript) {
    // Tests that need node are skipped, not failed, on machines without it.
    if (!page_capture::have_node()) GTEST_SKIP() << "node is not installed";
    test_support::TempDir dir;
    for (bool small_buttons : {false, true}) {
        std::string path = script_file(dir, small_buttons, small_buttons ? "small.js" : "normal.js");
        // `node --check` only parses the file, so this catches syntax errors in either size's
        // script without running it.
        auto result = page_capture::run_command("node --check " + path);
        EXPECT_EQ(result.status, 0) << result.output;
    }
}

TEST(WidgetScript, BehaviourCases) {
    if (!page_capture::have_node()) GTEST_SKIP() << "node is not installed";
    test_support::TempDir dir;
    std::string path = script_file(dir, false, "script.js");
    // The harness runs its behaviour cases against the normal script. A pass needs both a zero
    // exit status and the "cases passed" line.
    auto result = page_capture::run_command("node " + page_capture::harness_path() + " " + path + " cases");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("cases passed"), std::string::npos) << result.output;
}

TEST(WidgetScript, ConstructorsBuildTheBoxes) {
    if (!page_capture::have_node()) GTEST_SKIP() << "node is not installed";
    test_support::TempDir dir;
    struct Case {
        bool small_buttons;
        const char* expression;
        std::vector<const char*> expected;
    };
    // Worked numbers for the cases: width 50 in the normal head gives 150 * 50 / 100 = 75, and
    // width 100 in the small head gives 126. A slider at 0.25 draws its bar at 25%. The text `A
    // &#39;b&#39;` stays entity-encoded in the value attribute.
    const Case cases[] = {
        {false, "BoxIn(7, 'panel2', 'Gain', 'enabled', false, 50) + WidgetSlider(7, 0.25, 0.01, '3 dB', 'Gain', 1)"
                " + BoxOut()",
         {"<div class=\"box\" width=\"75\" style=\"width:75\">", "<div id=\"external_7\" class=\"enabled\">",
          "src=\"/image/web__widget_panel2.png\"", "<div class=\"box-text\">Gain</div>",
          "<div class=\"content\" id=\"content_7\">", "id=\"sliderbar_7\" src=\"/image/web__sliderbar.png\"",
          "style=\"width:25%;\"", "<div id=\"text_7\" class=\"content-slider-value-text\">3 dB</div>"}},
        {true, "BoxIn(7, 'panel2', 'Gain', 'disabled', true, 100) + WidgetSlider(7, 1, 0.5, '9', 'Gain', 0)"
               " + BoxOut()",
         {"<div class=\"box-half\" width=\"126\"", "class=\"disabled\"", "style=\"visibility: hidden;\"",
          "style=\"top:-20px;\"", "src=\"/image/web__sliderbar-disabled.png\"",
          "src=\"/image/web__sliderback-disabled.png\"", "class=\"content-slider-title-text\">Gain</div>",
          "width: 2px;\">&nbsp;</div>"}},
        {false, "WidgetButton(12, 1) + WidgetOpenButton(30, 0)",
         {"onclick=\"clck(12, 1);\"", "id=\"img_hropen_30\"", "onclick=\"clck_openclose(30);\""}},
        {false, "WidgetHex(119, '000A', 4) + WidgetDec(525, '0', 5) + WidgetString(2218, 'A &#39;b&#39;')",
         {"class=\"content-hex-gui\" id=\"slider_119\" value=\"000A\" maxlength=\"4\"",
          "class=\"content-dec-gui\" id=\"slider_525\" value=\"0\" maxlength=\"5\"", "value=\"A &#39;b&#39;\""}},
        {false, "WidgetEnum(700, '<option value=\"0\">a</option>')",
         {"<select class=\"content-enum-gui\" id=\"slider_700\" onchange=\"clck_slider(700);\">"
          "<option value=\"0\">a</option></select>"}},
    };
    // One node run per box size, each case in a fresh page.
    for (bool small_buttons : {false, true}) {
        std::string script = script_file(dir, small_buttons, small_buttons ? "small.js" : "normal.js");
        std::string command = "node " + page_capture::harness_path() + " " + script + " eval";
        // `run` keeps the cases in the same order as their expression files on the command line.
        // The harness outputs can then be matched to cases by position.
        std::vector<const Case*> run;
        for (const Case& c : cases) {
            if (c.small_buttons != small_buttons) continue;
            // Expression files are numbered by their position within one size's run. Files from
            // the normal run are overwritten by the small run only after the normal node run has
            // finished.
            std::string expression = dir.file("expression" + std::to_string(run.size()) + ".js");
            page_capture::write_file(expression, c.expression);
            command += " " + expression;
            run.push_back(&c);
        }
        auto result = page_capture::run_command(command);
        ASSERT_EQ(result.status, 0) << result.output;
        std::size_t from = 0;
        for (const Case* c : run) {
            // The harness ends each case's HTML with a line of four dashes. The separator is six
            // characters, hence `end + 6` to reach the next case.
            std::size_t end = result.output.find("\n----\n", from);
            ASSERT_NE(end, std::string::npos) << result.output;
            std::string html = result.output.substr(from, end - from);
            from = end + 6;
            for (const char* piece : c->expected) {
                EXPECT_NE(html.find(piece), std::string::npos) << piece << "\n" << html;
            }
        }
    }
}

}  // namespace
