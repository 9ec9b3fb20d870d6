// Setting requests: a browser changes settings by asking for a path that
// carries id=value pairs ("/525=8080&10170=1"). Each pair is applied to its
// item, the table's follow-up passes bring dependent items and the engine up
// to date, and the reply is the change list: one record for every item shown
// on a settings page whose web change flags are raised.
//
// Change record: "id|enabled|update type|style|widget text"; records are
// joined by "|" in ascending id order. Update type 0: only the enabled state
// changed (style and widget text empty); 1: the widget is rebuilt from the
// widget call; 2: a slider the request has just set gets its new value text
// only. In the widget text every "|" is sent as "%7C" and every "%" as "%25".
#pragma once

#include <cstdint>

#include "web/web_server.h"

namespace web {

// Sent in front of the change list for a pair that failed.
inline constexpr const char* web_format_message = "String should have form INT=VALUE\n";
inline constexpr const char* web_not_found_message = "Requested element not found\n";

// How many pairs `query` names: its "&"-separated pieces, empty ones included.
int count_pairs(const char* query);

// Applies every "&"-separated pair of `query` (changed in place), then
// writes the change list. Writes no header. The table's follow-up passes
// run once for the request, and the frequency-order pass also after the
// first pair applied and after every pair that sets a frequency kept in
// order: the settings come out as if the passes ran after every pair. With
// `hold`, the engine is handed to the audio thread now and then between pairs.
void handle_query(WebServer& server, WebSink& out, char* query, EngineHold* hold = nullptr);

// Applies one pair (changed in place) and runs the follow-up passes; the id
// applied, or -1 after writing one of the two messages above.
int32_t set_from_request(WebServer& server, WebSink& out, char* pair);

// Writes the change list of every on-page item whose web flags are raised,
// consuming them; `just_set_id` is the id the request applied last.
void send_change_list(WebServer& server, WebSink& out, int32_t just_set_id);

// The text of a text setting from its request form: "%" and two characters
// give one byte (a non-hex character counts 0), "%" and one last character
// give "?" and end the text, a "%" at the very end stays. At most
// `capacity` - 1 bytes and a terminator; a decoded zero byte ends the text.
void percent_decode(const char* value, char* decoded, std::size_t capacity);

}  // namespace web
