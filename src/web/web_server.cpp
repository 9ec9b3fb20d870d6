#include "web/web_server.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/engine.h"
#include "params/param_item.h"
#include "params/parameter_registry.h"
#include "platform/hand_over_gate.h"
#include "web/request_guard.h"
#include "web/setting_requests.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Connections that may wait to be accepted while the server is busy: enough
// for a burst of idle sockets not to keep a browser's connection out. A
// reconnect flood of some 20,000 a second fills a queue of 512 whenever the
// server loses the processor for a few milliseconds, and every connection
// turned away then retries only a second later. The system may cap it lower.
constexpr int listen_backlog = 4096;
// The longest wait for sockets: `stop_requested` is looked at after it,
// also when it was set without a wake-up.
constexpr milliseconds stop_poll{100};
// A browser sends its whole request at once; a request still incomplete
// after this long is dropped without being acted on.
constexpr milliseconds receive_limit{5000};
// A reply that makes no progress for this long is dropped.
constexpr milliseconds send_limit{10000};
// A whole request waits its turn at most this long, then is closed without
// a reply. A full server's connections (1,024 at most) turn over in 16 s
// when no peer reads (64 replies giving way a second): twice that, for the
// pages being made on a busy machine.
constexpr milliseconds queue_limit{32000};
// After the reply, what the peer still sends is read and dropped for at
// most this long, so that closing does not reset the connection before the
// peer has read the reply.
constexpr milliseconds drain_limit{500};
// When accepting fails (no free handles), the listeners rest this long.
constexpr milliseconds accept_pause{100};
// Connections taken from one listener before the others have their turn
// (and the open connections are looked at again). Taken until its queue
// was empty, a listener flooded faster than connections can be taken in
// (12,000 a second on 127.0.0.1) kept every other one (::1, where a
// browser opening "localhost" may connect) waiting for good. With 64, the
// poll over every open connection between two turns comes once in 64
// accepts at most, and a turn of each listener ends within a few ms.
constexpr int accepts_per_turn = 64;
// A request holds the engine at most about this long before it gives way.
constexpr milliseconds hold_slice{2};

// The method word in either case, followed by a blank or a tab.
bool has_method(const char* text, const char* word) {
    std::size_t n = std::strlen(word);
    for (std::size_t k = 0; k < n; ++k) {
        if (std::toupper(static_cast<unsigned char>(text[k])) != word[k]) return false;
    }
    return is_blank(text[n]);
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A status reply (403, 400): its head, then the one line that says why.
void write_status_reply(WebSink& out, std::string_view header, std::string_view why) {
    out.text(header);
    out.text(why);
    out.text("\n");
}

void write_refused_reply(WebSink& out, std::string_view why) { write_status_reply(out, web_refused_header, why); }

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

// The request line and the header lines have arrived: an empty line ends them.
bool request_complete(const std::string& received) {
    return received.find("\n\r\n") != std::string::npos || received.find("\n\n") != std::string::npos;
}

// One client connection: its request as it arrives, then its reply. An
// idle one holds no buffer: what arrives is kept in a string that grows
// with it, and each is let go once it has served.
struct Connection {
    // Receiving: its request is awaited or arriving; queued: its request
    // is whole and waits until fewer replies are going out; sending: its
    // reply is going out; draining: the reply has gone out and the peer is
    // given time to read it before the connection closes.
    enum class Stage { receiving, queued, sending, draining };
    platform::TcpConnection socket;
    platform::Endpoint local;
    Stage stage = Stage::receiving;
    std::string received;
    std::string reply;
    std::size_t sent = 0;
    // Receiving: when the peer last sent something; queued: when its request
    // became whole; sending: when the peer last took part of its reply (or
    // the reply began).
    Clock::time_point last_activity;
    Clock::time_point deadline;
    bool done = false;  // to be closed
    // A connection still without a whole request may make room for a
    // newcomer.
    bool may_make_room() const { return stage == Stage::receiving && !done; }
    // A reply whose peer has taken none of it for `unread` may give up its
    // slot to a request or a newcomer that waits; one being read never does.
    bool may_give_way(Clock::time_point now, Clock::duration unread) const {
        return stage == Stage::sending && !done && now - last_activity >= unread;
    }
};

}  // namespace

EngineHold::EngineHold(WebServer& server) : server_(server) { take(); }

EngineHold::~EngineHold() {
    if (server_.gate) server_.gate->release();
}

void EngineHold::take() {
    if (server_.gate) server_.gate->acquire();
    // Blocks the audio thread has begun may still run on the chain's
    // threads: they finish before anything is read or changed.
    if (server_.engine) server_.engine->settle_pipeline();
    since_ = Clock::now();
}

void EngineHold::give_way() {
    if (!server_.gate || Clock::now() - since_ < hold_slice) return;
    server_.gate->release();
    take();
}

uint32_t WebServer::thread_main(void* server) {
    static_cast<WebServer*>(server)->serve();
    return 0;
}

void WebServer::request_stop() {
    stop_requested.store(1, std::memory_order_release);
    wake.raise();
}

std::size_t WebServer::connection_slots() const {
    if (connection_limit > 0) return connection_limit;
    const std::size_t handles = platform::open_handle_limit();
    const std::size_t room = handles > web_handles_kept_back ? handles - web_handles_kept_back : 0;
    return std::clamp(room, web_min_connections, web_max_connections);
}

void WebServer::serve() {
    if (!start_listening()) return;
    serve_connections();
}

bool WebServer::start_listening() {
    start_error.clear();
    listeners.clear();
    listening_addresses.clear();
    const bool this_computer_only = bind_address.empty();
    const std::string first = this_computer_only ? "127.0.0.1" : bind_address;
    platform::TcpListener listener;
    if (!listener.open(first, port, listen_backlog, start_error)) return false;
    const uint16_t bound = listener.port();
    listeners.push_back(std::move(listener));
    listening_addresses.push_back(first);
    if (this_computer_only) {
        // The IPv6 loopback on the same port, where the system has one.
        platform::TcpListener v6;
        std::string ignored;
        if (v6.open("::1", bound, listen_backlog, ignored)) {
            listeners.push_back(std::move(v6));
            listening_addresses.push_back("::1");
        }
    }
    return true;
}

void WebServer::serve_connections() {
    constexpr std::size_t not_watched = static_cast<std::size_t>(-1);
    const std::size_t slots_total = connection_slots();
    std::vector<Connection> open;
    open.reserve(slots_total);
    platform::SocketWait wait;
    platform::SocketWait probe;  // one connection, looked at before it makes room
    platform::SocketWait sweep;  // every connection, looked at before a silent one makes room
    std::vector<std::size_t> slots;
    std::vector<std::size_t> listener_slots;
    Clock::time_point listen_after{};
    bool switched_off = false;

    // A reply cut short ends with a reset: closed as usual, the part the
    // system holds would still reach the peer and pass for the whole page.
    auto close = [](Connection& c) {
        if (c.stage == Connection::Stage::sending) {
            c.socket.reset();
        } else {
            c.socket.close();
        }
        c.done = true;
    };
    auto drop_closed = [&open] { std::erase_if(open, [](const Connection& c) { return c.done; }); };
    // A whole request (or one cut at the size limit, or ended by its
    // sender): its reply is gathered, then sent as the peer takes it.
    auto respond = [&](Connection& c) {
        StringSink out;
        served = c.local;
        answer(c.received.data(), c.received.size(), out);
        std::string().swap(c.received);
        if (serve_only_while_switched_on && engine && !engine->WebEnab) switched_off = true;
        if (out.bytes.empty()) {
            close(c);
            return;
        }
        c.reply = std::move(out.bytes);
        c.stage = Connection::Stage::sending;
        c.last_activity = Clock::now();
        c.deadline = c.last_activity + send_limit;
    };
    // A whole request is answered at once while fewer than `reply_limit`
    // replies are going out and none waits before it; else it waits its
    // turn. (At once, so that a peer that has gone frees its slot at once:
    // a flood of them must not crowd out a browser's silent connection.)
    const std::size_t limit = std::max<std::size_t>(reply_limit, 1);
    auto replies_going_out = [&open] {
        return static_cast<std::size_t>(std::count_if(
            open.begin(), open.end(), [](const Connection& c) { return c.stage == Connection::Stage::sending; }));
    };
    auto any_queued = [&open] {
        return std::any_of(open.begin(), open.end(),
                           [](const Connection& c) { return c.stage == Connection::Stage::queued && !c.done; });
    };
    auto answer_or_queue = [&](Connection& c, Clock::time_point now) {
        if (!any_queued() && replies_going_out() < limit) {
            respond(c);
            return;
        }
        c.stage = Connection::Stage::queued;
        c.last_activity = now;
        c.deadline = now + queue_limit;
    };
    auto step = [&](Connection& c, Clock::time_point now) {
        char chunk[4096];
        std::size_t count = 0;
        switch (c.stage) {
        case Connection::Stage::receiving: {
            const std::size_t room = web_receive_limit - c.received.size();
            const platform::IoStatus got = c.socket.receive(chunk, std::min(room, sizeof chunk), count);
            if (got == platform::IoStatus::done) {
                c.received.append(chunk, count);
                c.last_activity = now;
                if (request_complete(c.received) || c.received.size() == web_receive_limit) answer_or_queue(c, now);
            } else if (got == platform::IoStatus::closed) {
                // The peer has said all it will.
                answer_or_queue(c, now);
            } else if (got == platform::IoStatus::failed) {
                close(c);
            }
            break;
        }
        case Connection::Stage::queued:
            // Not watched: what the peer sends after its request waits.
            break;
        case Connection::Stage::sending: {
            const platform::IoStatus put = c.socket.send(c.reply.data() + c.sent, c.reply.size() - c.sent, count);
            if (put == platform::IoStatus::done) {
                c.sent += count;
                c.last_activity = now;
                c.deadline = now + send_limit;
                if (c.sent == c.reply.size()) {
                    c.socket.end_sending();
                    std::string().swap(c.reply);
                    c.stage = Connection::Stage::draining;
                    c.deadline = now + drain_limit;
                }
            } else if (put != platform::IoStatus::would_block) {
                close(c);
            }
            break;
        }
        case Connection::Stage::draining: {
            const platform::IoStatus got = c.socket.receive(chunk, sizeof chunk, count);
            if (got == platform::IoStatus::closed || got == platform::IoStatus::failed) close(c);
            break;
        }
        }
    };
    const Clock::duration unread = unread_limit;
    // A reply whose peer has taken none of it for `unread` gives up its slot
    // to a request or a newcomer that waits: the one read least recently
    // goes (every socket has just been looked at, so what a peer has taken
    // counts). False when none may.
    auto cut_unread_reply = [&] {
        const Clock::time_point now = Clock::now();
        auto least = open.end();
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (it->may_give_way(now, unread) && (least == open.end() || it->last_activity < least->last_activity))
                least = it;
        }
        if (least == open.end()) return false;
        close(*least);
        drop_closed();
        return true;
    };
    auto answer_queued = [&] {
        for (;;) {
            auto first = open.end();
            for (auto it = open.begin(); it != open.end(); ++it) {
                if (it->stage == Connection::Stage::queued && !it->done &&
                    (first == open.end() || it->last_activity < first->last_activity))
                    first = it;
            }
            if (first == open.end()) return;
            if (replies_going_out() < limit) {
                respond(*first);
            } else if (!cut_unread_reply()) {
                return;
            }
        }
    };
    auto may_take_one_more = [&] {
        const Clock::time_point now = Clock::now();
        return open.size() < slots_total || std::any_of(open.begin(), open.end(), [&](const Connection& c) {
                   return c.may_make_room() || c.may_give_way(now, unread);
               });
    };
    // What has arrived on every connection, taken in: peers that have gone
    // free their slots, requests arriving count as activity.
    auto take_in_everything = [&] {
        sweep.clear();
        for (const Connection& c : open)
            sweep.watch(c.socket, c.stage == Connection::Stage::sending);
        sweep.wait(0);
        const Clock::time_point now = Clock::now();
        for (std::size_t k = 0; k < open.size(); ++k) {
            if (open[k].stage != Connection::Stage::queued && sweep.ready(k)) step(open[k], now);
        }
        drop_closed();
    };
    // Room for one more: the connection silent longest without a whole
    // request goes. Unless something of it has arrived meanwhile: that is
    // read first (a request arriving right now is never the one that goes,
    // and a peer that has gone frees its slot by itself), and the next in
    // line is looked at. When every connection is owed a reply, a reply
    // whose peer has not read for a while gives way. False when none may.
    auto make_room = [&] {
        // A connection heard from since is spared.
        const Clock::time_point began = Clock::now();
        bool taken_in = false;
        while (open.size() >= slots_total) {
            auto longest = open.end();
            for (auto it = open.begin(); it != open.end(); ++it) {
                if (it->may_make_room() && it->last_activity < began &&
                    (longest == open.end() || it->last_activity < longest->last_activity))
                    longest = it;
            }
            if (longest == open.end()) {
                if (taken_in) {
                    if (!cut_unread_reply()) return false;
                    continue;
                }
                take_in_everything();
                taken_in = true;
                continue;
            }
            probe.clear();
            probe.watch(longest->socket, false);
            probe.wait(0);
            if (probe.ready(0)) step(*longest, Clock::now());
            if (longest->may_make_room() && longest->last_activity < began) {
                // Silent: before it goes, the peers of a flood that have
                // gone make their own room (it may be a browser about to ask).
                if (!taken_in) {
                    take_in_everything();
                    taken_in = true;
                    continue;
                }
                close(*longest);
            }
            drop_closed();
        }
        return true;
    };

    while (!stop_requested.load(std::memory_order_acquire)) {
        Clock::time_point now = Clock::now();
        for (Connection& c : open) {
            if (now >= c.deadline) close(c);
        }
        drop_closed();
        if (switched_off) {
            // Switched off from its own page: nothing listens any more, and
            // the server ends once the replies still owed have gone out.
            listeners.clear();
            for (Connection& c : open) {
                if (c.stage == Connection::Stage::receiving || c.stage == Connection::Stage::queued) close(c);
            }
            drop_closed();
            if (open.empty()) break;
        }

        wait.clear();
        wait.watch(wake);
        listener_slots.clear();
        // While every slot is owed a reply being read, newcomers wait in
        // the listeners' queues until one is free.
        const bool listening = now >= listen_after && may_take_one_more();
        if (listening) {
            for (const platform::TcpListener& l : listeners) listener_slots.push_back(wait.watch(l));
        }
        slots.clear();
        Clock::time_point wake_at = now + stop_poll;
        for (const Connection& c : open) {
            // A queued request's connection is left alone until its turn.
            slots.push_back(c.stage == Connection::Stage::queued
                                ? not_watched
                                : wait.watch(c.socket, c.stage == Connection::Stage::sending));
            wake_at = std::min(wake_at, c.deadline);
        }
        const auto timeout = std::chrono::duration_cast<milliseconds>(wake_at - now).count() + 1;
        wait.wait(static_cast<int>(timeout));
        if (stop_requested.load(std::memory_order_acquire)) break;

        now = Clock::now();
        for (std::size_t k = 0; k < open.size(); ++k) {
            if (slots[k] != not_watched && wait.ready(slots[k])) step(open[k], now);
        }
        drop_closed();
        if (!switched_off) answer_queued();
        drop_closed();
        if (!listening || switched_off) continue;
        // The listeners take turns, each a bounded number of accepts; a
        // listener with more waiting is ready again at once, so a burst
        // still never fills its queue.
        for (std::size_t k = 0; k < listener_slots.size(); ++k) {
            if (!wait.ready(listener_slots[k])) continue;
            for (int taken = 0; taken < accepts_per_turn && may_take_one_more(); ++taken) {
                Connection c;
                const platform::IoStatus accepted = listeners[k].accept(c.socket);
                if (accepted == platform::IoStatus::failed) listen_after = now + accept_pause;
                if (accepted != platform::IoStatus::done) break;
                if (!make_room()) break;  // the newcomer is closed: every slot is owed a reply being read
                // Its own time, so that the connections of one burst keep their order.
                const Clock::time_point accepted_at = Clock::now();
                c.socket.limit_send_buffer(web_send_buffer);
                c.local = c.socket.local_end();
                c.last_activity = accepted_at;
                c.deadline = accepted_at + receive_limit;
                open.push_back(std::move(c));
            }
        }
    }
    open.clear();
    listeners.clear();
}

void WebServer::answer(char* text, std::size_t size, WebSink& out) {
    if (size < 3) return;
    // Read before the path is cut out of the request line in place.
    const RequestHeaders headers = read_request_headers(std::string_view(text, size));
    char* path;
    if (has_method(text, "GET")) {
        path = text + 4;
    } else if (has_method(text, "POST")) {
        path = text + 5;
    } else {
        return;
    }
    // Cut at the receive limit before its header lines ended: what it
    // carried beyond (an Origin, a Referer) could have refused it.
    if (!headers.whole && size >= web_receive_limit) {
        out.text(web_cut_request_reply);
        return;
    }
    if (!headers.malformed.empty()) {
        write_status_reply(out, web_malformed_header, headers.malformed);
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

    // Refused whatever it asks for: a request that names another server.
    const std::string_view refusal = host_refusal(headers, served);
    if (!refusal.empty()) {
        write_refused_reply(out, refusal);
        return;
    }
    if (std::strcmp(path, "/") == 0) {
        out.text(web_page_header);
        send_frameset(*this, out);
    } else if (starts_with(path, "/left/") || starts_with(path, "/right/")) {
        // They select the page every viewer is shown and mark the items
        // shown: not for a page of another site, which could not read the
        // reply anyway, nor from a request that has not arrived whole.
        const std::string_view refused = page_selection_refusal(headers);
        if (!refused.empty()) {
            write_refused_reply(out, refused);
            return;
        }
        EngineHold hold(*this);
        const bool index = starts_with(path, "/left/");
        const std::size_t prefix = std::strlen(index ? "/left/" : "/right/");
        if (length > prefix) select_page(path + prefix);
        out.text(web_page_header);
        if (index) {
            send_index_page(*this, out);
        } else {
            send_settings_page(*this, out);
        }
    } else if (!starts_with(path, "/image/") && length > 1) {
        char* query = path + 1;
        const std::string_view change = change_refusal(headers);
        if (!change.empty()) {
            write_refused_reply(out, change);
        } else if (count_pairs(query) > web_max_pairs) {
            out.text(web_too_many_pairs_reply);
        } else {
            EngineHold hold(*this);
            out.text(web_page_header);
            handle_query(*this, out, query, &hold);
        }
    } else if (starts_with(path, "/image/") && length > 7) {
        out.text(web_image_header);
        send_builtin_image(out, path + 7);
    } else {
        out.text(web_not_found_reply);
    }
}

}  // namespace web
