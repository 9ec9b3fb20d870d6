// The frameset, the index page and the page tree it is built from: which
// pages the index lists for a current page, highlighted and indented, and
// how far it unfolds within its line budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "page_capture.h"
#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "web/frameset_page.h"
#include "web/page_tree.h"

namespace {

using namespace web;
using page_capture::CapturingSink;

// Fixture giving each test an empty registry and a server that reads it. Pages are added in table
// order, and that order together with each page's depth forms the tree: a depth-1 page falls under
// the depth-0 page created before it.
struct Index : ::testing::Test {
    ParameterRegistry registry;
    WebServer server;

    Index() { server.registry = &registry; }

    // Adds a page after those already made. Passing listed as false clears shown, and such a page
    // (Hidden below) never appears in the expected index lines. The switch at id + 20000 gives the
    // tests a non-page id next to each page.
    PageItem& page(int32_t id, int32_t depth, const std::string& title, bool listed = true) {
        PageItem& p = registry.create<PageItem>(id, depth, Labels{title.c_str()});
        p.shown = listed ? 1 : 0;
        // A setting between pages, as on every real page.
        registry.create<BoolParam>(id + 20000, uint8_t{0}, "Key", "Section", "Name", Labels{"Switch|%s"});
        return p;
    }
    // Renders the index for `current` into a sink that gathers every write, so the result is the
    // whole page text as the left frame would receive it.
    std::string index(int32_t current) {
        server.current_page = current;
        CapturingSink sink;
        send_index_page(server, sink);
        return sink.text;
    }
    // The titles of the index's lines in order, each with its indentation
    // steps and a "*" for the highlighted one.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> found;
        for (std::size_t at = text.find("<font color=#"); at != std::string::npos;
             at = text.find("<font color=#", at + 1)) {
            // The title starts after the tag's closing '>' and ends where the padding begins;
            // every title is followed by 40 &nbsp;, found here as its first run of ten.
            std::size_t start = text.find('>', at) + 1;
            std::string rest = text.substr(start, text.find("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                                                            "&nbsp;&nbsp;", start) - start);
            int steps = 0;
            // Each indentation step is three &nbsp; entities, 18 characters. For example,
            // "&nbsp;&nbsp;&nbsp;Levels" yields one step and ">Levels".
            while (rest.rfind("&nbsp;&nbsp;&nbsp;", 0) == 0) {
                rest.erase(0, 18);
                ++steps;
            }
            // Only the highlighted line uses a black font, and "<font color=#000000" is 19
            // characters long.
            bool current = text.compare(at, 19, "<font color=#000000") == 0;
            found.push_back(std::string(static_cast<std::size_t>(steps), '>') + rest + (current ? "*" : ""));
        }
        return found;
    }
    // Three roots: Configuration with Web; Processing with Levels (and its child Levels detail),
    // Stereo, and the unlisted Hidden with its child; and BUTTONS with Row.
    void build_two_roots() {
        page(10178, 0, "Configuration");
        page(10300, 1, "Web");
        page(10177, 0, "Processing");
        page(10400, 1, "Levels");
        page(10401, 2, "Levels detail");
        page(10410, 1, "Stereo");
        page(10420, 1, "Hidden", false);
        page(10421, 2, "Under hidden");
        page(10500, 0, "BUTTONS");
        page(10501, 1, "Row");
    }
};

TEST(Frameset, TenLines) {
    CapturingSink sink;
    WebServer server;
    send_frameset(server, sink);
    EXPECT_EQ(sink.text,
              "<html>\n<head>\n<title>Aurivox web interface</title>\n</head>\n"
              "<FRAMESET ID=\"LeftSet\" cols=\"128,*\" border=\"0\" framespacing=\"0\">\n"
              "<FRAME src=\"/left/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"left\" "
              "scrolling=\"no\" noresize>\n"
              "<FRAME src=\"/right/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"right\" "
              "scrolling=\"auto\" noresize>\n"
              "</FRAMESET>\n"
              "<NOFRAMES><body>Please use a browser with frames support.</body></NOFRAMES>\n"
              "</html>\n");
    // Each of the ten lines above reaches the sink in a write of its own.
    EXPECT_EQ(sink.pieces.size(), 10u);
}

TEST_F(Index, PageAndLinesAsSent) {
    build_two_roots();
    std::string text = index(10177);
    const std::string padding = [] {
        std::string p;
        for (int i = 0; i < 40; ++i) p += "&nbsp;";
        return p;
    }();
    // A search from position 0 with rfind can only match at 0, so this checks that the page begins
    // with exactly this header and these lines. They are the folded Configuration root, a size-1
    // spacer, Processing highlighted in a white div with black text, and then its first child
    // indented one step.
    EXPECT_EQ(text.rfind("<html>\n<head>\n<title>Aurivox web interface - index</title>\n<style type=\"text/css\">\n"
                         "a { text-decoration:none; }\n</style>\n</head>\n<body style=\"font-size:10pt; "
                         "white-space:nowrap; color:#FFFFFF; background-color:#000000; \">\n"
                         "<a href=\"/left/10178\" onClick=\"parent.right.location='/right/10178'\">"
                         "<font color=#FFFFFF>Configuration" + padding + "</font></a><br/>\n"
                         "<font size=1><br/></font>\n"
                         "<div style=\"background-color:#FFFFFF; width:100%;\"><a href=\"/left/10177\" "
                         "onClick=\"parent.right.location='/right/10177'\"><font color=#000000 "
                         "style=\"background-color:#FFFFFF;\">Processing" + padding + "</font></a></div>\n"
                         "<a href=\"/left/10400\" onClick=\"parent.right.location='/right/10400'\">"
                         "<font color=#FFFFFF>&nbsp;&nbsp;&nbsp;Levels" + padding + "</font></a><br/>\n", 0),
              0u) << text;
    // The page ends with the 16 characters of the closing body and html tags.
    EXPECT_EQ(text.substr(text.size() - 16), "</body>\n</html>\n");
}

TEST_F(Index, ListsThePathAndItsNeighbours) {
    build_two_roots();
    struct Case {
        int32_t current;
        std::vector<std::string> expected;
    };
    // Hidden (10420) is never listed. Ids that name no page, such as 99999 or the switch created
    // beside Processing, fall back to Processing as the current page.
    const Case cases[] = {
        {10177, {"Configuration", "Processing*", ">Levels", ">Stereo"}},
        // A page with child pages shows them under it, its siblings too.
        {10400, {"Configuration", "Processing", ">Levels*", ">>Levels detail", ">Stereo"}},
        // A page without child pages: its parent's children, itself highlighted.
        {10410, {"Configuration", "Processing", ">Levels", ">Stereo*"}},
        {10401, {"Configuration", "Processing", ">Levels", ">>Levels detail*", ">Stereo"}},
        {10178, {"Configuration*", ">Web", "Processing"}},
        {10300, {"Configuration", ">Web*", "Processing"}},
        // Another root shows its own tree alone.
        {10500, {"BUTTONS*", ">Row"}},
        // An id that names no page shows the processing root.
        {99999, {"Configuration", "Processing*", ">Levels", ">Stereo"}},
        {10177 + 20000, {"Configuration", "Processing*", ">Levels", ">Stereo"}},
    };
    for (const Case& c : cases) {
        std::string text = index(c.current);
        EXPECT_EQ(lines(text), c.expected) << c.current << "\n" << text;
    }
    // When Configuration is unfolded, the spacer before the next root is size 0, not the size 1
    // seen when it is folded.
    EXPECT_NE(index(10178).find("<font size=0><br/></font>\n<a href=\"/left/10177\""), std::string::npos);
}

TEST_F(Index, BudgetKeepsHighLevelsFolded) {
    // A leaf of depth 3 whose parent has 5 listed children, grandparent 10,
    // root 20: 1 + 5 + 3 = 9 lines, 9 + 9 = 18 unfolds the grandparent,
    // 18 + 19 = 37 leaves the root folded.
    int32_t id = 11000;
    int32_t leaf = -1;
    page(id++, 0, "Root");
    for (int r = 0; r < 20; ++r) {
        page(id++, 1, "R" + std::to_string(r));
        if (r != 4) continue;
        for (int g = 0; g < 10; ++g) {
            page(id++, 2, "G" + std::to_string(g));
            if (g != 7) continue;
            for (int p = 0; p < 5; ++p) {
                // The id is taken before the page is created, so leaf holds P2's id.
                if (p == 2) leaf = id;
                page(id++, 3, "P" + std::to_string(p));
            }
        }
    }
    // Because the root stays folded, only R4 of its twenty children shows. All ten G pages and the
    // five P pages under G7 do show.
    std::vector<std::string> expected = {"Root", ">R4"};
    for (int g = 0; g < 10; ++g) {
        expected.push_back(">>G" + std::to_string(g));
        if (g != 7) continue;
        for (int p = 0; p < 5; ++p) expected.push_back(">>>P" + std::to_string(p) + (p == 2 ? "*" : ""));
    }
    EXPECT_EQ(lines(index(leaf)), expected);

    PagePath path = page_path(registry, leaf);
    ASSERT_EQ(path.count, 4);
    EXPECT_EQ(path.lowest_listed, 1);
    // The path runs from the page up to its root, so expand reads leaf, G7, R4, Root. The two
    // middle pages unfold, the root does not, and the leaf has nothing to unfold.
    EXPECT_EQ(std::vector<int>(path.expand, path.expand + 4), (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(Index, BudgetAtItsLimit) {
    // Leaf under a parent with 5 children under a root with k children:
    // 1 + 5 + 2 = 8 lines, then k - 1 more; 32 unfolds the root, 33 does not.
    for (int k : {25, 26}) {
        // Each k gets a fresh registry, without the switches that page() adds. The server points
        // at it for this round and is pointed back at the fixture's registry before fresh is
        // destroyed.
        ParameterRegistry fresh;
        server.registry = &fresh;
        int32_t id = 12000;
        fresh.create<PageItem>(id++, 0, Labels{"Root"});
        int32_t leaf = -1;
        for (int r = 0; r < k; ++r) {
            fresh.create<PageItem>(id++, 1, Labels{"R"});
            if (r != 0) continue;
            for (int p = 0; p < 5; ++p) {
                if (p == 0) leaf = id;
                fresh.create<PageItem>(id++, 2, Labels{"P"});
            }
        }
        PagePath path = page_path(fresh, leaf);
        EXPECT_EQ(path.expand[2], k == 25 ? 1 : 0) << k;
        // With k = 25 the count is 8 + 24 = 32, so the root unfolds and the index has 1 + 25 + 5 =
        // 31 lines. With k = 26 it is 33, leaving only Root, R0 and the five P pages: 7 lines.
        EXPECT_EQ(static_cast<int>(lines(index(leaf)).size()), k == 25 ? 1 + k + 5 : 1 + 1 + 5) << k;
        server.registry = &registry;
    }
}

// next_child_page(parent, after) yields the next child of parent that follows `after` in the
// table, or null. parent_page yields null for roots, unknown ids and non-page items. The path of
// an unknown id is empty.
TEST_F(Index, TreeOperations) {
    build_two_roots();
    EXPECT_EQ(next_child_page(registry, 10410, 10410), nullptr) << "no children";
    EXPECT_EQ(next_child_page(registry, 10501, 10501), nullptr) << "last page";
    EXPECT_EQ(next_child_page(registry, 10401, 10401), nullptr) << "next page is an uncle";
    EXPECT_EQ(next_child_page(registry, 10177, 10177)->id, 10400);
    EXPECT_EQ(next_child_page(registry, 10177, 10400)->id, 10410) << "deeper pages are passed over";
    // After Hidden come only its deeper child and then a root, so Processing has no further child.
    EXPECT_EQ(next_child_page(registry, 10177, 10420), nullptr);
    EXPECT_EQ(next_child_page(registry, 4242, 10177), nullptr);
    EXPECT_EQ(parent_page(registry, 10177), nullptr);
    EXPECT_EQ(parent_page(registry, 4242), nullptr);
    EXPECT_EQ(parent_page(registry, 10177 + 20000), nullptr) << "not a page";
    EXPECT_EQ(parent_page(registry, 10401)->id, 10400);
    EXPECT_EQ(parent_page(registry, 10300)->id, 10178);
    EXPECT_EQ(page_path(registry, 4242).count, 0);
}

}  // namespace

namespace {

using namespace web;

// The index of every page of the program's table: a page whose path is
// listed up to its root stands highlighted exactly once, under its root.
TEST(IndexTable, EveryPageOfTheTable) {
    // A registry built on an engine holds the program's full table, pages included, unlike the
    // fixture's hand-built trees.
    Engine engine{1};
    ParameterRegistry registry{engine};
    WebServer server;
    server.registry = &registry;
    int listed_pages = 0;
    for (int32_t i = 0; i < registry.item_count(); ++i) {
        ParamItem* item = registry.item_at_index(i);
        // Only page items are visited, and each one in turn becomes the current page.
        if (item->type_code != type_page_item) continue;
        server.current_page = item->id;
        page_capture::CapturingSink sink;
        send_index_page(server, sink);
        SCOPED_TRACE(item->id);
        ASSERT_EQ(sink.text.substr(sink.text.size() - 16), "</body>\n</html>\n");
        PagePath path = page_path(registry, item->id);
        bool path_listed = true;
        // A page counts only if it and every page above it are listed. Otherwise it need not
        // appear, and only the closing tags are checked for it.
        for (int k = 0; k < path.count; ++k) path_listed = path_listed && page_listed(*path.entries[k]);
        if (!path_listed) continue;
        ++listed_pages;
        EXPECT_EQ(page_capture::count(sink.text, "<font color=#000000"), 1);
        EXPECT_NE(sink.text.find("<a href=\"/left/" + std::to_string(item->id) + "\""), std::string::npos);
    }
    // Guards against the loop passing while checking almost nothing, for example if hardly any
    // page of the table counted as listed.
    EXPECT_GT(listed_pages, 20);
}

}  // namespace
