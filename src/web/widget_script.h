// The settings page's script: widget constructors that turn the widget calls
// of the page body and of the change records into HTML, and the behaviour of
// the controls (clicks, drags, right-button stepping, touch), which batches
// changes into id=value requests posted at most every 30 ms and applies the
// change records of each reply.
#pragma once

#include <string_view>

#include "web/web_server.h"

namespace web {

// Sends both script blocks. The box width comes from the metrics that
// send_skin_css stored in the server just before; small buttons add a spacer
// after each box and a title over each slider; the images come from the
// server's skin location when one is set.
void send_widget_script(WebServer& server, WebSink& out, bool small_buttons);

}  // namespace web
