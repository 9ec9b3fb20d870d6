/*
 * Writes one settings page as HTML: the engine's values are first copied into the items, then the
 * page head goes out, then the items that follow the selected page's PageItem, laid out in columns
 * and sections. The server's column, section and filter flags record which containers are open, so
 * each close call writes its end tags once and only after a matching open. A stop request ends the
 * output at once and leaves the page unfinished. Every widget written here marks its id as on the
 * page, and the change list later reports only marked items.
 */
#include "web/settings_page.h"

#include <cstdio>

#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "web/page_head.h"
#include "web/page_tree.h"
#include "web/text_escaping.h"
#include "web/web_server.h"
#include "web/widgets.h"

namespace web {

namespace {

bool stop_requested(const WebServer& server) {
    return server.stop_requested != 0;
}

void send_formatted(WebServer& server, WebSink& out, const char* format, int32_t a, int32_t b = 0) {
    // A negative result from the format writes nothing; a format with a single %d simply ignores
    // b.
    int n = std::snprintf(server.format_buffer, sizeof server.format_buffer, format, a, b);
    if (n > 0) out.text(std::string_view(server.format_buffer, static_cast<std::size_t>(n)));
}

void open_column(WebServer& server, WebSink& out, int32_t columns) {
    send_formatted(server, out, "<div class=\"column-%d-cols\">", columns);
    server.column_open = 1;
}

void mark_on_page(WebServer& server, int32_t id) {
    // Ids outside the on_page array are dropped without a mark, so such an item never shows up in
    // a change list.
    if (id >= 0 && static_cast<std::size_t>(id) < sizeof server.on_page) server.on_page[id] = 1;
}

// Item classes that the page shows as a widget box.
bool shown_as_widget(int32_t code) {
    constexpr int32_t reserved_display = 30;
    return (code >= type_group_item && code <= type_choice_param) || code == type_text_param ||
           (code >= type_mono_meter_display && code <= type_timed_display) ||
           (code >= type_mpx_spectrum_display && code <= type_azimuth_display) ||
           code == type_bs412_graph_display || code == type_rds_status_display || code == type_fm_hiss_display ||
           code == reserved_display;
}

// The section's title: its description without the closing "|".
std::string_view section_title(ParamItem& button, char* buffer, std::size_t size) {
    const char* description = button.description(0);
    // The description is cut to size - 1 bytes before one trailing "|" is removed: "Filters|"
    // gives "Filters", while a cut-off description keeps whatever its last byte is.
    int n = std::snprintf(buffer, size, "%s", description ? description : "");
    std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (length >= size) length = size - 1;
    if (length > 0 && buffer[length - 1] == '|') --length;
    return {buffer, length};
}

// Layout state of one page walk.
struct PageWalk {
    // The page's own level; a PageItem deeper than this is a sub-page, one at this level or above
    // ends the page.
    int32_t depth = 0;
    bool first_column = true;
    // Never cleared: after the first sub-page the walk goes on but shows nothing until the page
    // ends.
    bool inside_sub_page = false;
    bool page_done = false;
};

void show_section_button(WebServer& server, WebSink& out, PageWalk& walk, SectionButton& button) {
    // A button that comes before any separator opens a one-column group, so the section always
    // sits inside a column.
    if (walk.first_column) {
        open_column(server, out, 1);
        walk.first_column = false;
    }
    // Closes the section before this one so that sections never nest.
    close_section(server, out);
    char title[item_text_size];
    send_section_header(server, out, button.section_flag != 0, button.id,
                        section_title(button, title, sizeof title), button.column_count, &button);
}

void show_separator(WebServer& server, WebSink& out, PageWalk& walk, const SeparatorItem& separator) {
    // option_2 starts a new column group; without it, option_1 chooses a plain line break over one
    // with empty space below.
    const bool opens_column_group = separator.option_2 != 0;
    const bool plain_line_break = separator.option_1 != 0;
    if (!opens_column_group) {
        out.text(plain_line_break ? "<div class=\"br-jumptonewline\"></div>"
                                  : "<div class=\"br-jumptonewline-emptyspace\"></div>");
        return;
    }
    // The first group has no section or column open yet, so there is nothing to close.
    if (!walk.first_column) {
        close_section(server, out);
        close_column(server, out);
    }
    open_column(server, out, separator.column_count);
    walk.first_column = false;
}

void show_item(WebServer& server, WebSink& out, PageWalk& walk, ParamItem& item) {
    const int32_t code = item.type_code;
    if (shown_as_widget(code)) {
        emit_widget(server, out, item, WidgetMode::page, -1);
        mark_on_page(server, item.id);
    } else if (code == type_section_button) {
        if (auto* button = dynamic_cast<SectionButton*>(&item)) show_section_button(server, out, walk, *button);
    } else if (code == type_separator_item) {
        if (auto* separator = dynamic_cast<SeparatorItem*>(&item)) show_separator(server, out, walk, *separator);
    }
}

// Walks the items after the page's own PageItem up to its first sub-page (or
// the next page of its level or above). False when a stop request cut it off.
bool walk_page_items(WebServer& server, WebSink& out, const PageItem& page) {
    ParameterRegistry& registry = *server.registry;
    PageWalk walk;
    walk.depth = page.depth;
    for (int32_t i = registry.index_of(page.id) + 1; i < registry.item_count(); ++i) {
        if (stop_requested(server)) return false;
        ParamItem* item = registry.item_at_index(i);
        if (!item) continue;
        // A deeper PageItem begins a sub-page; any other PageItem marks the end of this page, but
        // it still passes through the show step before the loop breaks.
        if (item->type_code == type_page_item) {
            auto* sub_page = dynamic_cast<PageItem*>(item);
            if (sub_page && sub_page->depth > walk.depth) {
                walk.inside_sub_page = true;
            } else {
                walk.page_done = true;
            }
        }
        ParamItem* shown = item;
        // An alias is looked up in the registry by its id; the found item's own shown and visible
        // flags then decide whether it appears.
        if (item->shown && item->visible && item->type_code == type_alias_item) {
            // The item placed again; an alias of no registered item shows nothing.
            shown = registry.find_item(item->id);
        }
        // Items that are hidden, and all items inside a sub-page, write nothing, yet the walk
        // still has to reach the marker that ends the page.
        if (shown && shown->shown && shown->visible && !walk.inside_sub_page) show_item(server, out, walk, *shown);
        if (stop_requested(server)) return false;
        if (walk.page_done) break;
    }
    return true;
}

bool small_buttons_on(const ParameterRegistry& registry) {
    const BoolParam* small = registry.bool_item_at_id(small_buttons_setting);
    return small && small->value != 0;
}

}  // namespace

void open_filter_container(WebServer& server, WebSink& out) {
    server.filter_open = 1;
    out.text("<div class=\"filter-container\">");
    out.text("<div class=\"filter-content\">");
}

void close_filter_container(WebServer& server, WebSink& out) {
    if (!server.filter_open) return;
    server.filter_open = 0;
    out.text("</div></div>\n");
}

void close_column(WebServer& server, WebSink& out) {
    if (!server.column_open) return;
    server.column_open = 0;
    out.text("</div>\n");
    out.text("<div class=\"column-horizontal-separator\">&nbsp;</div>\n");
}

void close_section(WebServer& server, WebSink& out) {
    if (!server.section_open) return;
    server.section_open = 0;
    out.text("</div>\n");
    out.text("<div class=\"hr-empty-space-below\"></div>\n");
}

void send_section_header(WebServer& server, WebSink& out, bool collapsible, int32_t section_id,
                         std::string_view title, int32_t columns, ParamItem* item) {
    // Six times the item text size leaves room for the title to grow as it is escaped for HTML;
    // the bounded text keeps one byte spare.
    char escaped_title[item_text_size * 6];
    BoundedText heading(escaped_title, sizeof escaped_title - 1);
    heading.append_html(title);
    // A collapsible section writes two containers: a closed one holding the button's widget (which
    // marks the section id on the page) and an open one whose heading calls clck_openclose with
    // that id.
    if (collapsible) {
        send_formatted(server, out, "<div id=\"hr-closed-%d\" class=\"hr-container-closed\">", section_id);
        out.text("<div class=\"hr-top\"></div>");
        if (item) {
            emit_widget(server, out, *item, WidgetMode::page, -1);
            mark_on_page(server, section_id);
        }
        out.text("</div>\n");
        send_formatted(server, out, "<div id=\"hr-open-%d\" class=\"hr-container-open-%d-cols\">", section_id,
                       columns);
        out.text("<div class=\"hr-top\">");
        send_formatted(server, out, "<div class=\"hr-heading\" onclick=\"clck_openclose(%d);\">&nbsp;", section_id);
        out.text(heading.view());
        out.text("</div></div>\n");
        out.text("<div class=\"filter-subcontainer\"></div>\n");
    } else {
        send_formatted(server, out, "<div id=\"hr-open-%d\" class=\"hr-separatorcontainer\">", section_id);
        out.text("<div class=\"hr-separatortop\"></div>");
        if (item) {
            out.text("<div class=\"hr-separatorheading\">&nbsp;");
            out.text(heading.view());
            out.text("</div>\n");
        }
        out.text("<div class=\"filter-subcontainer\"></div>\n");
    }
    // Set even when no item was given, so the next close_section writes this section's end tags.
    server.section_open = 1;
}

void send_settings_page(WebServer& server, WebSink& out) {
    if (stop_requested(server) || !server.registry) return;
    ParameterRegistry& registry = *server.registry;
    // Copying the engine into the items first makes the page show the values the engine holds now.
    if (server.engine) {
        registry.table_pass(*server.engine, engine_to_items);
        registry.refresh_parameters(server.engine);
    }
    if (stop_requested(server)) return;
    send_page_head(server, out, small_buttons_on(registry));
    if (stop_requested(server)) return;

    // Cleared here because a page cut off by a stop can leave these flags set.
    server.column_open = 0;
    server.section_open = 0;
    server.filter_open = 0;
    PageItem* page = page_at_id(registry, server.current_page);
    // An unknown or unset current page falls back to the processing root.
    if (!page) page = page_at_id(registry, processing_root_page);
    open_filter_container(server, out);
    // When a stop cut the walk short, the open containers and the body are left unclosed.
    if (page && !walk_page_items(server, out, *page)) return;
    close_section(server, out);
    close_column(server, out);
    close_filter_container(server, out);
    out.text("</BODY>\n");
    out.text("</HTML>\n");
}

}  // namespace web
