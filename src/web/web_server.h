// The settings web server: a small HTTP/1.0 server on a thread of its own
// that shows the parameter table's pages to a browser and applies the id=value
// requests of the pages' script. One connection at a time, one request and
// one reply per connection; a reply ends when the server closes the
// connection.
//
// Every reply body is written through a `WebSink`, so each page writer can be
// run into a string in tests. The server itself gathers a reply in memory
// while it holds the engine (see `platform::HandOverGate`) and sends it after
// handing the engine back, so a slow or stalled browser never holds up the
// audio.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/tcp_socket.h"

class Engine;
class ParameterRegistry;
class ParamItem;

namespace platform {
class HandOverGate;
}

namespace web {

// Where the pieces of one reply go.
class WebSink {
public:
    virtual ~WebSink() = default;
    // One piece of the reply: exactly `size` bytes (zero bytes included).
    virtual void write(const char* data, std::size_t size) = 0;
    // A zero-terminated text, without its terminator.
    void text(const char* s) { write(s, std::strlen(s)); }
    void text(std::string_view s) { write(s.data(), s.size()); }
};

// Keeps everything written, in order. The server reuses one for every reply,
// so after the first large page a reply allocates nothing.
class StringSink final : public WebSink {
public:
    void write(const char* data, std::size_t size) override { bytes.append(data, size); }
    void clear() { bytes.clear(); }
    std::string bytes;
};

// Parameter ids run from 0 to 10544.
inline constexpr int32_t web_id_count = 10545;
// The page "Processing": shown when a page number is 0 or not a number.
inline constexpr int32_t web_default_page = 10177;
// The page "Configuration".
inline constexpr int32_t web_configuration_page = 10178;
// The change-flag column (observer) of the web interface.
inline constexpr int web_observer = 2;
// The most one request may carry; anything beyond is not read.
inline constexpr std::size_t web_receive_limit = 8192;
inline constexpr std::size_t web_format_buffer_size = 32769;
inline constexpr std::size_t web_item_buffer_size = 8193;

// The reply headers, each sent as one block; no reply carries a length.
inline constexpr std::string_view web_page_header =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n";
inline constexpr std::string_view web_image_header = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n";
inline constexpr std::string_view web_not_found_reply =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\nPage not found!";

// How `emit_widget` writes an item: a script block that builds the box while
// the settings page loads, or the last three fields of a change record.
enum class WidgetMode : int32_t { page = 0, update = 1 };

// Plain object: the page writers read and write its fields directly. A host
// fills `registry`, `engine`, `port` (and, for a choice of interface,
// `bind_address`), usually `gate`, then runs `serve` on a thread of its own
// (`WebServerThread` in web_server_thread.h does all of it).
struct WebServer {
    ParameterRegistry* registry = nullptr;  // the items shown and changed; not owned
    Engine* engine = nullptr;               // handed to the table passes; not owned
    uint16_t port = 8080;                   // host byte order; 0 asks the system for a free port
    // Nonzero asks the server to stop; written by other threads.
    std::atomic<uint8_t> stop_requested{0};
    // Every formatted piece of page text, the widget call, the head of a
    // change record, the decoded text of a text setting.
    char format_buffer[web_format_buffer_size] = {};
    // The widget emitter's second buffer: the box call, the record prefix,
    // one option of a choice list, an escaped text.
    char item_buffer[web_item_buffer_size] = {};
    // One byte per parameter id: 1 once a settings page has shown the item
    // of that id (its changes are reported in every later change list).
    uint8_t on_page[web_id_count] = {};
    // Open divisions while a settings page is written.
    uint8_t column_open = 0;
    uint8_t section_open = 0;
    uint8_t filter_open = 0;
    // The page the index and the settings page show; kept between requests.
    // The routes store only ids of registered pages (else the default page).
    int32_t current_page = web_default_page;
    // Skin metrics written by the style sheet of every settings page.
    int32_t column_pitch = 150;
    int32_t box_width_reduction = 0;
    // Where an optional skin and its images live (a URL prefix ending in "/");
    // empty: the built-in images. Nothing in this program sets it.
    std::string skin_location;

    // ---- Host and run state (not read by the page writers) ----
    // Dotted IPv4 address to listen on; empty: every interface.
    std::string bind_address;
    // When set, every request is answered with the engine held (the audio
    // thread lets it go between its calls). Null: no audio thread runs.
    platform::HandOverGate* gate = nullptr;
    // Where the server's own notices go (an item type it cannot set).
    std::FILE* messages = stderr;
    // Serve only while "Enable web interface" is on: after answering a
    // request that leaves the engine's switch off, stop listening.
    bool serve_only_while_switched_on = false;
    platform::TcpListener listener;
    // Why listening failed (empty while it has not).
    std::string start_error;
    // The request as received, with room for a terminator.
    char request[web_receive_limit + 1] = {};
    // The reply being gathered.
    StringSink reply;

    // Thread entry: runs `serve` on the server the argument points to; 0.
    static uint32_t thread_main(void* server);
    // Listens, then serves connections; returns at once when listening fails.
    void serve();
    // Binds `bind_address`:`port` and listens; false (the reason in
    // `start_error`) when a step fails. A host calls it on its own thread to
    // learn the outcome, then runs `serve_connections` on the server thread.
    bool start_listening();
    // The port listened on (the system's choice when `port` was 0), or 0.
    uint16_t bound_port() const { return listener.port(); }
    // Serves connections one after the other until `stop_requested` is set
    // (looked at while waiting for a connection, too, so a stop never waits
    // for a browser) or the switch goes off (see above); then stops listening.
    void serve_connections();
    // One request as received (`size` bytes in `text`, terminated at
    // `text[size]`): the whole reply, header included, into `out`. The
    // server runs it with the engine held; tests and the fuzz target call it
    // directly.
    void answer(char* text, std::size_t size, WebSink& out);
};

// ---- Written by the page writers (defined in their own files) ----
// The frameset page (path "/").
void send_frameset(WebServer& server, WebSink& out);
// The index page for `current_page` (path "/left/...").
void send_index_page(WebServer& server, WebSink& out);
// The settings page for `current_page` (path "/right/..."); it looks at
// `stop_requested` and ends early when it is set.
void send_settings_page(WebServer& server, WebSink& out);
// The bytes of every built-in image whose name equals `name` exactly;
// nothing for an unknown name.
void send_builtin_image(WebSink& out, const char* name);
// One item as a widget: in page mode the script block that writes its box,
// in update mode the last three fields of a change record, "type|style|"
// and the widget call with its "|" and "%" sent as "%7C" and "%25".
// `just_set_id` is the id the current request set last (-1: none).
void emit_widget(WebServer& server, WebSink& out, ParamItem& item, WidgetMode mode, int32_t just_set_id);

}  // namespace web
