// The two frames of the interface and the index frame: the frameset ("/"),
// and the index page ("/left/"), the page tree as an indented list of links
// that load a page's settings into the right frame and the index again with
// that page as the current one.
#pragma once

#include <cstdint>

#include "web/web_server.h"

namespace web {

struct PagePath;

void send_frameset(WebServer& server, WebSink& out);

// The index for the server's current page. A current page that names no
// settings page shows the index of the processing root.
void send_index_page(WebServer& server, WebSink& out);

// The menu of one level of the path and, within it, of the levels below.
void send_page_menu(WebServer& server, WebSink& out, const PagePath& path, int level, int32_t current_page);

}  // namespace web
