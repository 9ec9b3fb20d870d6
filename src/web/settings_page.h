// The settings page (the right frame): the page whose PageItem id is the
// server's current page, every shown and visible item on it as a widget box,
// laid out in column groups and collapsible sections. Every item it shows is
// marked in the server's on_page table, which decides what later change
// lists report.
#pragma once

#include <cstdint>
#include <string_view>

#include "web/web_server.h"

class ParamItem;

namespace web {

// The id of the "Small buttons" setting, which selects the small box size.
inline constexpr int32_t small_buttons_setting = 10170;

// Brings the items up to date from the engine, then writes the head and the
// page. A current page that names no settings page shows the processing
// root. A stop request abandons the page where it stands.
void send_settings_page(WebServer& server, WebSink& out);

// One section header, collapsible (a closed division with the open button and
// an open division with the heading) or as a separator heading; the section's
// division stays open for its items.
void send_section_header(WebServer& server, WebSink& out, bool collapsible, int32_t section_id,
                         std::string_view title, int32_t columns, ParamItem* item);

void open_filter_container(WebServer& server, WebSink& out);
void close_filter_container(WebServer& server, WebSink& out);
void close_column(WebServer& server, WebSink& out);
void close_section(WebServer& server, WebSink& out);

}  // namespace web
