/*
 * Writes the interface's frameset and its left index frame. send_index_page resolves the current
 * page, builds its path to the root and hands it to send_page_menu. That function walks from the
 * root downward, recursing one level whenever the next path entry turns up among a page's
 * children. The other top-level root, configuration or processing, is shown as one closed line.
 */
#include "web/frameset_page.h"

#include <cstdio>

#include "params/layout_items.h"
#include "params/parameter_registry.h"
#include "web/page_tree.h"
#include "web/text_escaping.h"
#include "web/web_server.h"

namespace web {

namespace {

// Depth indentation of a menu line is three blanks per level; the tree is at
// most four levels deep, more is not indented further.
constexpr int max_indent_levels = 3;

// Forty non-breaking spaces after a title, so that the link (and the white bar
// of the current page) reaches across the frame.
constexpr std::string_view menu_line_padding =
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";

void send_number(WebSink& out, int32_t n) {
    char digits[16];
    // Sixteen bytes hold any int32_t in decimal, sign included, and a failed format sends nothing.
    int length = std::snprintf(digits, sizeof digits, "%d", n);
    if (length > 0) out.text(std::string_view(digits, static_cast<std::size_t>(length)));
}

void send_menu_line(WebSink& out, PageItem& page, int32_t current_page) {
    const bool current = page.id == current_page;
    // The current page sits in a full-width white block with black text, unlike the white-on-black
    // lines. Its closing div also breaks the line, where every other line ends with a br.
    if (current) out.text("<div style=\"background-color:#FFFFFF; width:100%;\">");
    out.text("<a href=\"/left/");
    send_number(out, page.id);
    // The link reloads this index frame with the page as current, while the click handler points
    // the frame named right, from send_frameset, at the page's settings.
    out.text("\" onClick=\"parent.right.location='/right/");
    send_number(out, page.id);
    out.text("'\"><font color=#");
    out.text(current ? "000000 style=\"background-color:#FFFFFF;\">" : "FFFFFF>");
    // Three non-breaking spaces per level, so a depth-2 page gets six and any depth of 3 or more
    // gets nine.
    for (int level = 0; level < page.depth && level < max_indent_levels; ++level) out.text("&nbsp;&nbsp;&nbsp;");
    char title[item_text_size * 6];
    BoundedText escaped(title, sizeof title - 1);
    const char* description = page.description(0);
    escaped.append_html(description ? description : "");
    out.text(escaped.view());
    out.text(menu_line_padding);
    out.text("</font></a>");
    out.text(current ? "</div>\n" : "<br/>\n");
}

}  // namespace

void send_frameset(WebServer&, WebSink& out) {
    out.text("<html>\n");
    out.text("<head>\n");
    out.text("<title>Aurivox web interface</title>\n");
    out.text("</head>\n");
    out.text("<FRAMESET ID=\"LeftSet\" cols=\"128,*\" border=\"0\" framespacing=\"0\">\n");
    out.text("<FRAME src=\"/left/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"left\" "
             "scrolling=\"no\" noresize>\n");
    out.text("<FRAME src=\"/right/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"right\" "
             "scrolling=\"auto\" noresize>\n");
    out.text("</FRAMESET>\n");
    out.text("<NOFRAMES><body>Please use a browser with frames support.</body></NOFRAMES>\n");
    out.text("</html>\n");
}

void send_page_menu(WebServer& server, WebSink& out, const PagePath& path, int level, int32_t current_page) {
    // level counts from the current page (0) up to the root (path.count - 1). The first call
    // passes the root, and each recursion steps one level toward the current page.
    if (level < 0 || level >= path.count) return;
    PageItem* page = path.entries[level];
    // An unlisted page hides its whole branch, including the rest of the path below it.
    if (!page_listed(*page)) return;
    send_menu_line(out, *page, current_page);
    const ParameterRegistry& registry = *server.registry;
    // True while a path level below this one remains to be shown. At lowest_listed it is false, so
    // the children become plain lines, and a childless current page then appears among its
    // siblings.
    const bool on_path_below = level > path.lowest_listed;
    if (!path.expand[level]) {
        // A closed level leads straight into the path below it, showing none of its other
        // children.
        if (on_path_below) send_page_menu(server, out, path, level - 1, current_page);
        return;
    }
    for (PageItem* child = next_child_page(registry, page->id, page->id); child;
         child = next_child_page(registry, page->id, child->id)) {
        if (!page_listed(*child)) continue;
        // The path child is written by the recursion, its line and its menu together, in its place
        // among the siblings.
        if (on_path_below && child == path.entries[level - 1]) {
            send_page_menu(server, out, path, level - 1, current_page);
        } else {
            send_menu_line(out, *child, current_page);
        }
    }
}

void send_index_page(WebServer& server, WebSink& out) {
    out.text("<html>\n");
    out.text("<head>\n");
    out.text("<title>Aurivox web interface - index</title>\n");
    out.text("<style type=\"text/css\">\n");
    out.text("a { text-decoration:none; }\n");
    out.text("</style>\n");
    out.text("</head>\n");
    out.text("<body style=\"font-size:10pt; white-space:nowrap; color:#FFFFFF; background-color:#000000; \">\n");

    if (!server.registry) {
        out.text("</body>\n");
        out.text("</html>\n");
        return;
    }
    const ParameterRegistry& registry = *server.registry;
    int32_t current_page = server.current_page;
    // An unknown current page falls back to the processing root, which is then also the
    // highlighted line.
    if (!page_at_id(registry, current_page)) current_page = processing_root_page;
    const PagePath path = page_path(registry, current_page);
    const int32_t root = path.count > 0 ? path.entries[path.count - 1]->id : -1;

    if (root == processing_root_page) {
        if (PageItem* configuration = page_at_id(registry, configuration_root_page)) {
            send_menu_line(out, *configuration, current_page);
        }
        out.text("<font size=1><br/></font>\n");
    }
    send_page_menu(server, out, path, path.count - 1, current_page);
    if (root == configuration_root_page) {
        out.text("<font size=0><br/></font>\n");
        if (PageItem* processing = page_at_id(registry, processing_root_page)) {
            send_menu_line(out, *processing, current_page);
        }
    }
    out.text("</body>\n");
    out.text("</html>\n");
}

}  // namespace web
