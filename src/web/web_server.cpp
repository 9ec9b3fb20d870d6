#include "web/web_server.h"

#include <cctype>
#include <cstring>

#include "engine/engine.h"
#include "params/param_item.h"
#include "params/parameter_registry.h"
#include "platform/hand_over_gate.h"
#include "web/setting_requests.h"

namespace web {

namespace {

constexpr int listen_backlog = 4;
// How long the server waits for a connection before it looks at
// `stop_requested` again.
constexpr int stop_poll_ms = 100;
// A browser sends its request at once; these only keep a silent or stalled
// peer from holding the server (and a stop) forever.
constexpr int receive_limit_ms = 5000;
constexpr int send_limit_ms = 10000;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The method word in either case, followed by a blank or a tab.
bool has_method(const char* text, const char* word) {
    std::size_t n = std::strlen(word);
    for (std::size_t k = 0; k < n; ++k) {
        if (std::toupper(static_cast<unsigned char>(text[k])) != word[k]) return false;
    }
    return is_blank(text[n]);
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The leading decimal integer (optional sign, digits up to the first other
// character), saturated far outside the id range; 0 without digits.
int64_t page_number(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n < (INT64_C(1) << 40)) n = n * 10 + (*p - '0');
    }
    return negative ? -n : n;
}

}  // namespace

uint32_t WebServer::thread_main(void* server) {
    static_cast<WebServer*>(server)->serve();
    return 0;
}

void WebServer::serve() {
    if (!start_listening()) return;
    serve_connections();
}

bool WebServer::start_listening() {
    start_error.clear();
    return listener.open(bind_address, port, listen_backlog, start_error);
}

void WebServer::serve_connections() {
    while (!stop_requested.load(std::memory_order_acquire)) {
        platform::TcpConnection connection;
        if (listener.accept_within(stop_poll_ms, connection) != platform::TcpListener::Wait::connected) continue;
        connection.set_time_limits(receive_limit_ms, send_limit_ms);
        const long received = connection.receive_once(request, web_receive_limit);
        if (received < 3) continue;
        const std::size_t size = static_cast<std::size_t>(received);
        request[size] = '\0';
        reply.clear();
        bool switched_off = false;
        {
            // Items and engine values change here while the audio thread
            // may be processing: the reply is gathered with the engine held
            // and sent after it has been handed back.
            platform::HandOverGate::Hold hold(gate);
            answer(request, size, reply);
            switched_off = serve_only_while_switched_on && engine && !engine->WebEnab;
        }
        connection.send_all(reply.bytes.data(), reply.bytes.size());
        connection.finish();
        if (switched_off) break;
    }
    listener.close();
}

void WebServer::answer(char* text, std::size_t size, WebSink& out) {
    if (size < 3) return;
    char* path;
    if (has_method(text, "GET")) {
        path = text + 4;
    } else if (has_method(text, "POST")) {
        path = text + 5;
    } else {
        return;
    }
    while (is_blank(*path)) ++path;
    char* end = path;
    while (*end && !is_blank(*end) && *end != '\r' && *end != '\n') ++end;
    *end = '\0';
    const std::size_t length = static_cast<std::size_t>(end - path);

    // A page number selects that page; 0, no number or an id that names no
    // page selects the top page (the index page cannot show anything else).
    auto select_page = [this](const char* number) {
        const int64_t n = page_number(number);
        ParamItem* page = nullptr;
        if (registry && n >= INT32_MIN && n <= INT32_MAX) page = registry->item_by_id(static_cast<int32_t>(n));
        current_page = page && page->type_code == type_page_item ? static_cast<int32_t>(n) : web_default_page;
    };

    if (std::strcmp(path, "/") == 0) {
        out.text(web_page_header);
        send_frameset(*this, out);
    } else if (starts_with(path, "/left/")) {
        if (length > 6) select_page(path + 6);
        out.text(web_page_header);
        send_index_page(*this, out);
    } else if (starts_with(path, "/right/")) {
        if (length > 7) select_page(path + 7);
        out.text(web_page_header);
        send_settings_page(*this, out);
    } else if (!starts_with(path, "/image/") && length > 1) {
        out.text(web_page_header);
        handle_query(*this, out, path + 1);
    } else if (starts_with(path, "/image/") && length > 7) {
        out.text(web_image_header);
        send_builtin_image(out, path + 7);
    } else {
        out.text(web_not_found_reply);
    }
}

}  // namespace web
