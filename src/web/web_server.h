// The settings web server: a small HTTP/1.0 server on a thread of its own
// that shows the parameter table's pages to a browser and applies the id=value
// requests of the pages' script. One request and one reply per connection; a
// reply ends when the server closes the connection. Connections are served
// side by side without waiting on any of them, so an idle or slow client
// never holds up another, and a request is acted on only once it has
// arrived whole (a request cut at the receive limit is refused).
//
// Every reply body is written through a `WebSink`, so each page writer can be
// run into a string in tests. The server gathers a reply in memory while it
// holds the engine (see `EngineHold`) and sends it after handing the engine
// back, so a slow or stalled browser never holds up the audio.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
// The most one request may carry; anything beyond is not read. A request
// whose header lines have not ended within it is refused (431).
inline constexpr std::size_t web_receive_limit = 8192;
// Connections served side by side at most. Under a flood of silent
// connections (each held open a while by a peer that sends nothing), a
// connection keeps its slot for about this many over the arrival rate:
// 1,024 over 2,000 a second is half a second, five times what a browser
// needs to send its request after connecting. An idle connection costs the
// server some 200 bytes and one handle.
inline constexpr std::size_t web_max_connections = 1024;
// Handles left to the rest of the process (audio and settings files,
// pipes, the threads' signals) when the handle limit caps the connections.
inline constexpr std::size_t web_handles_kept_back = 256;
// The fewest connections served side by side, whatever the handle limit.
inline constexpr std::size_t web_min_connections = 16;
// What the system may buffer of a reply on one connection. Left to itself
// it grows the buffer to megabytes on a fast link, and a peer that reads
// nothing then pins that much of the system's memory for network buffers
// (shared by every connection of the computer) per connection: 1,024 of
// them, gigabytes. 64 kB still sends the largest page (some 300 kB) to a
// browser 10 ms away in a few round trips.
inline constexpr std::size_t web_send_buffer = 64 * 1024;
// Replies gathered and not yet sent whole, at most, by default: each holds
// its page in memory (the largest some 330 kB) until its peer has taken it,
// so peers that ask and never read hold at most some 21 MB; further whole
// requests wait their turn (see `web_unread_limit`). As many as the
// connections were before they could outnumber the replies.
inline constexpr std::size_t web_pending_replies = 64;
// A reply whose peer has taken none of it for this long gives up its slot
// when a whole request, or a newcomer at a full server, waits for one. A
// browser takes a page in a few round trips; a peer that does not read then
// costs a reply slot about as long as the server takes to write 64 of the
// largest pages (some 10 ms each), so peers that ask and never read hold up
// a newcomer hardly longer than as many that read. Well under the 10 s a
// reply may wait for its peer while nobody else waits.
inline constexpr std::chrono::milliseconds web_unread_limit{1000};
// The most id=value pairs one request may name.
inline constexpr int web_max_pairs = 256;
inline constexpr std::size_t web_format_buffer_size = 32769;
inline constexpr std::size_t web_item_buffer_size = 8193;

// The reply headers, each sent as one block; no reply carries a length.
// Every reply but an image's says that only a page of this server may show
// it in a frame (the old header and its newer form, for every browser): a
// page of another site could otherwise lay the settings under its own and
// turn a click there into a change here.
inline constexpr std::string_view web_page_header =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n"
    "X-Frame-Options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'self'\r\n\r\n";
inline constexpr std::string_view web_image_header = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n";
inline constexpr std::string_view web_not_found_reply =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=ISO-8859-1\r\n"
    "X-Frame-Options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'self'\r\n\r\nPage not found!";
// The heads of refused requests; one line saying why follows.
inline constexpr std::string_view web_refused_header =
    "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
    "X-Frame-Options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'self'\r\n\r\n";
inline constexpr std::string_view web_malformed_header =
    "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
    "X-Frame-Options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'self'\r\n\r\n";
inline constexpr std::string_view web_too_many_pairs_reply =
    "HTTP/1.0 414 Request-URI Too Long\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
    "X-Frame-Options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'self'\r\n\r\n"
    "Too many settings in one request: at most 256 id=value pairs\n";
// A request cut at the receive limit: what it carried beyond is unknown
// (an Origin, say), so it is not answered from the part that arrived.
inline constexpr std::string_view web_cut_request_reply =
    "HTTP/1.0 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
    "X-Frame-Options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'self'\r\n\r\n"
    "The request line and header lines must end within 8192 bytes\n";

// How `emit_widget` writes an item: a script block that builds the box while
// the settings page loads, or the last three fields of a change record.
enum class WidgetMode : int32_t { page = 0, update = 1 };

// Plain object: the page writers read and write its fields directly. A host
// fills `registry`, `engine`, `port` (and, to be reached from other
// computers, `bind_address`), usually `gate`, then runs `serve` on a thread
// of its own (`WebServerThread` in web_server_thread.h does all of it).
struct WebServer {
    ParameterRegistry* registry = nullptr;  // the items shown and changed; not owned
    Engine* engine = nullptr;               // handed to the table passes; not owned
    uint16_t port = 8080;                   // host byte order; 0 asks the system for a free port
    // Nonzero asks the server to stop; written by other threads (through
    // `request_stop`, which also wakes the server at once).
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
    // The address to listen on (IPv4 or IPv6 text; "0.0.0.0" for every
    // IPv4 interface); empty: this computer only, 127.0.0.1 and, where the
    // system has it, ::1.
    std::string bind_address;
    // When set, requests that read or change the registry or the engine are
    // answered with the engine held (the audio thread lets it go between its
    // calls). Null: no audio thread runs.
    platform::HandOverGate* gate = nullptr;
    // Where the server's own notices go (an item type it cannot set).
    std::FILE* messages = stderr;
    // Serve only while "Enable web interface" is on: after answering a
    // request that leaves the engine's switch off, stop listening.
    bool serve_only_while_switched_on = false;
    // Connections served side by side; 0: as many as the process's handle
    // limit leaves room for, at most `web_max_connections` (see
    // `connection_slots`). When a new one comes to a full server, the one
    // silent longest without a whole request makes room; failing that, a
    // reply whose peer has not read for `unread_limit` (the newcomer waits
    // to be accepted meanwhile).
    std::size_t connection_limit = 0;
    // Replies going out at once, at most (see `web_pending_replies`); a
    // whole request beyond them is answered when one has gone out, or when
    // one whose peer has taken none of it for `unread_limit` has given way
    // (the one read least recently: its connection is reset, its reply
    // dropped).
    std::size_t reply_limit = web_pending_replies;
    std::chrono::milliseconds unread_limit = web_unread_limit;
    std::vector<platform::TcpListener> listeners;
    // The addresses listened on, in the order bound.
    std::vector<std::string> listening_addresses;
    // Why listening failed (empty while it has not).
    std::string start_error;
    // This side of the connection whose request is answered: every request
    // must name it in its Host header (see request_guard.h).
    platform::Endpoint served{"127.0.0.1", 8080, true};
    // Wakes the server when a stop is asked for.
    platform::WakeSignal wake;

    // Asks the server to stop (from any thread): it closes every connection
    // and stops listening at once, or after the request it is answering.
    void request_stop();

    // Thread entry: runs `serve` on the server the argument points to; 0.
    static uint32_t thread_main(void* server);
    // Listens, then serves connections; returns at once when listening fails.
    void serve();
    // Binds the address (or addresses) and `port` and listens; false (the
    // reason in `start_error`) when it cannot listen on the address (on
    // 127.0.0.1 by default). A host calls it on its own thread to learn the
    // outcome, then runs `serve_connections` on the server thread.
    bool start_listening();
    // How many connections are served side by side: `connection_limit`,
    // or when it is 0 the process's handle limit less the handles kept back,
    // between `web_min_connections` and `web_max_connections`.
    std::size_t connection_slots() const;
    // The port listened on (the system's choice when `port` was 0), or 0.
    uint16_t bound_port() const { return listeners.empty() ? 0 : listeners.front().port(); }
    // Serves connections side by side until a stop is asked for or the
    // switch goes off (see above); then closes every connection and stops
    // listening.
    void serve_connections();
    // One request as received (`size` bytes in `text`, terminated at
    // `text[size]`): the whole reply, header included, into `out`. Holds the
    // engine where the reply needs it; tests and the fuzz target call it
    // directly.
    void answer(char* text, std::size_t size, WebSink& out);
};

// Holds the engine for one request through the server's gate (nothing
// without one), with every block the audio thread has begun finished: the
// audio thread waits meanwhile. A long request gives way now and then.
class EngineHold {
public:
    explicit EngineHold(WebServer& server);
    ~EngineHold();
    EngineHold(const EngineHold&) = delete;
    EngineHold& operator=(const EngineHold&) = delete;
    // After a few milliseconds held: lets the audio thread have its turn,
    // then holds the engine again.
    void give_way();

private:
    void take();
    WebServer& server_;
    std::chrono::steady_clock::time_point since_;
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
