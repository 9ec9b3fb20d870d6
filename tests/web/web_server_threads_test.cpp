// The server on its own thread over real sockets: exact reply bytes, requests
// the loop closes without a reply, requests acted on only once whole, idle
// connections that hold up nobody, floods on one loopback address that keep
// out no request over the other, the choice of the connection that makes
// room, replies whose peers do not read (and one that reads slowly),
// stopping, a port that is taken, and requests answered while audio runs
// through the engine on another thread.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hand_over_gate.h"
#include "raw_http_client.h"
#include "stage/fft_plans.h"
#include "web/web_server_thread.h"
#include "web_test_registry.h"

namespace {

using web::StringSink;

class WebServerSockets : public ::testing::Test {
protected:
    void SetUp() override {
        web::WebServer& s = web.server();
        s.registry = &table.registry;
        s.bind_address = bind_address;
        s.port = 0;
        s.messages = nullptr;
        s.connection_limit = connection_limit;
        s.gate = gate;
        std::string error;
        ASSERT_TRUE(web.start(error)) << error;
        port = web.port();
        ASSERT_NE(port, 0);
    }

    std::string change(const std::string& path) const { return raw_http::change_request(port, path); }
    // How long a page request takes to be answered.
    std::chrono::steady_clock::duration page_time() const {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(raw_http::exchange(port, raw_http::page_request(port, "x")), std::string(web::web_not_found_reply));
        return std::chrono::steady_clock::now() - started;
    }

    // The loopback addresses the server listens on: 127.0.0.1, and ::1
    // where the system has it.
    std::vector<const char*> loopbacks() {
        std::vector<const char*> addresses = {"127.0.0.1"};
        if (web.server().listening_addresses.size() == 2) addresses.push_back("::1");
        return addresses;
    }

    web_test::SmallTable table;
    web::WebServerThread web;
    uint16_t port = 0;
    std::size_t connection_limit = 0;  // 0: as the handle limit allows
    std::string bind_address;          // empty: this computer only, as the program listens
    platform::HandOverGate* gate = nullptr;
};

// A server that keeps few connections, so that a test can fill it.
class WebServerFewSlots : public WebServerSockets {
protected:
    WebServerFewSlots() { connection_limit = 16; }
};

TEST_F(WebServerSockets, RepliesCarryTheirExactBytes) {
    EXPECT_EQ(raw_http::exchange(port, raw_http::page_request(port, "/image/")), std::string(web::web_not_found_reply));
    EXPECT_EQ(raw_http::exchange(port, raw_http::page_request(port, "/image/WEB__S.GIF")),
              std::string(web::web_image_header));
    StringSink frameset;
    web::send_frameset(web.server(), frameset);
    EXPECT_EQ(raw_http::exchange(port, raw_http::page_request(port, "/")),
              std::string(web::web_page_header) + frameset.bytes);
    // Any other Host, also for reading: a name of another site pointed here.
    const std::string refused = raw_http::exchange(port, "GET / HTTP/1.0\r\nHost: rebound.example:" +
                                                             std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(refused.rfind(std::string(web::web_refused_header), 0), 0u) << refused;
    web.server().on_page[web_test::id_switch] = 1;
    StringSink expected;
    expected.text(web::web_page_header);
    expected.text("String should have form INT=VALUE\n");
    EXPECT_EQ(raw_http::exchange(port, change("/left")), expected.bytes);
    // Over IPv6 too, where the system has it.
    if (web.server().listening_addresses.size() == 2) {
        const std::string v6 = "POST /left HTTP/1.1\r\nHost: [::1]:" + std::to_string(port) +
                               "\r\nX-Aurivox-Change: 1\r\n\r\n";
        EXPECT_EQ(raw_http::exchange(port, v6, "::1"), expected.bytes);
    }
}

TEST_F(WebServerSockets, UnservedRequestsAreClosedWithoutAReply) {
    for (const std::string& request : {raw_http::page_request(port, "/").replace(0, 3, "HEAD"),
                                       raw_http::page_request(port, "/").replace(0, 3, "GETX"), std::string("GE"),
                                       std::string()}) {
        EXPECT_EQ(raw_http::exchange(port, request), "") << request;
    }
    // A peer that connects, sends nothing and closes its side.
    const int s = raw_http::connect_local(port);
    ASSERT_GE(s, 0);
    shutdown(s, SHUT_WR);
    EXPECT_EQ(raw_http::read_all(s), "");
    close(s);
    // The server goes on serving.
    EXPECT_EQ(raw_http::exchange(port, raw_http::page_request(port, "x")), std::string(web::web_not_found_reply));
}

TEST_F(WebServerSockets, OnlyTheFirst8192BytesOfARequestAreReadAndACutRequestIsRefused) {
    // Requests whose header lines run past the limit get 431 as soon as
    // 8192 bytes have come, the rest unread: a page request, a setting
    // request, and an index request whose address a page of another site
    // padded so that its Origin and Sec-Fetch-Site fall beyond the limit;
    // and a request of exactly 8192 bytes, after which nothing comes.
    const std::string filler = "X-Filler: " + std::string(9000, 'f') + "\r\n\r\n";
    const std::string page_start = raw_http::page_request(port, "/image/");
    const std::string page_cut = page_start.substr(0, page_start.size() - 2) + filler;
    const std::string at_limit = page_cut.substr(0, web::web_receive_limit);
    std::string cut = change("/2=1");
    cut.insert(cut.size() - 2, filler.substr(0, filler.size() - 2));
    const std::string padded = "GET /left/" + std::to_string(web_test::id_page) + "?" + std::string(8100, 'A') +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\nOrigin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n\r\n";
    for (const std::string& request : {page_cut, cut, padded, at_limit}) {
        // Sent and left open: the reply comes once the limit is reached.
        const int s = raw_http::connect_local(port);
        ASSERT_GE(s, 0);
        raw_http::send_text(s, request);
        const std::string reply = raw_http::read_all(s, 10000);
        EXPECT_EQ(reply, std::string(web::web_cut_request_reply)) << request.substr(0, 40);
        EXPECT_EQ(reply.rfind("HTTP/1.0 431 Request Header Fields Too Large\r\n", 0), 0u) << reply;
        close(s);
    }
    EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 0);
    EXPECT_EQ(web.server().current_page, web::web_default_page);
}

// A request split over two segments is acted on once it is whole, or not at
// all when its sender stops before its end.
TEST_F(WebServerSockets, ARequestIsActedOnOnlyWhenWhole) {
    const std::string request = change("/2=1");
    const size_t split = std::string("POST /2=").size();
    const int s = raw_http::connect_local(port);
    ASSERT_GE(s, 0);
    raw_http::send_text(s, request.substr(0, split));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 0);
    raw_http::send_text(s, request.substr(split));
    const std::string reply = raw_http::read_all(s);
    close(s);
    EXPECT_EQ(reply.rfind(std::string(web::web_page_header), 0), 0u) << reply;
    EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 1);

    // "2=" with an empty value would switch it off: the sender ends there.
    const std::string refused = raw_http::exchange(port, request.substr(0, split));
    EXPECT_EQ(refused.rfind(std::string(web::web_refused_header), 0), 0u) << refused;
    EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 1);
}

// Idle connections hold up no other request; 200 of them (more than the
// server keeps open) leave the pages reachable, and an open connection does
// not delay a stop.
TEST_F(WebServerSockets, IdleConnectionsHoldUpNobody) {
    using std::chrono::milliseconds;
    std::vector<int> idle;
    for (int k = 0; k < 3; ++k) idle.push_back(raw_http::connect_local(port));
    raw_http::send_text(idle[0], "GET /right/");  // a request begun and never ended
    EXPECT_LT(page_time(), std::chrono::seconds(1));
    for (int k = 0; k < 200; ++k) idle.push_back(raw_http::connect_local(port));
    EXPECT_LT(page_time(), std::chrono::seconds(1));
    const auto started = std::chrono::steady_clock::now();
    web.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(200));
    for (int s : idle) {
        if (s >= 0) close(s);
    }
}

// A request whose lines end in bare line feeds is whole at its empty line
// and answered then, with the sending side still open: not when the wait
// for the rest of it runs out.
TEST_F(WebServerSockets, ARequestEndedByBareLineFeedsIsAnsweredAtOnce) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\n";
    struct Case {
        std::string request;
        std::string reply_begins;
    };
    const Case cases[] = {
        {"GET x HTTP/1.0\n" + host + "\n", std::string(web::web_not_found_reply)},
        {"POST /2=1 HTTP/1.1\n" + host + "X-Aurivox-Change: 1\n\n", std::string(web::web_page_header)},
    };
    for (const Case& c : cases) {
        const int s = raw_http::connect_local(port);
        ASSERT_GE(s, 0);
        const auto started = std::chrono::steady_clock::now();
        raw_http::send_text(s, c.request);
        const std::string reply = raw_http::read_all(s, 10000);
        const auto took = std::chrono::steady_clock::now() - started;
        close(s);
        EXPECT_EQ(reply.substr(0, c.reply_begins.size()), c.reply_begins) << c.request;
        EXPECT_LT(took, std::chrono::seconds(1)) << c.request;
    }
    EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 1);
}

using raw_http::dropped_without_reply;

// With every slot taken, a newcomer takes the place of the connection silent
// longest, never that of one whose request is arriving.
TEST_F(WebServerFewSlots, AFullServerDropsTheLongestSilentConnectionNotTheOneSending) {
    using std::chrono::milliseconds;
    std::vector<int> silent;
    for (std::size_t k = 0; k + 1 < connection_limit; ++k) {
        silent.push_back(raw_http::connect_local(port));
        ASSERT_GE(silent.back(), 0);
    }
    std::this_thread::sleep_for(milliseconds(100));
    // The last slot: a request under way, its first line read by the server
    // after every silent connection was taken in.
    const int sending = raw_http::connect_local(port);
    ASSERT_GE(sending, 0);
    raw_http::send_text(sending, "GET x HTTP/1.0\r\n");
    std::this_thread::sleep_for(milliseconds(100));
    const int newcomer = raw_http::connect_local(port);
    ASSERT_GE(newcomer, 0);
    raw_http::send_text(sending, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(raw_http::read_all(sending), std::string(web::web_not_found_reply));
    // The first connection taken in made room (well before its 5 s wait for a request ends).
    EXPECT_TRUE(dropped_without_reply(silent.front(), 2000));
    raw_http::send_text(newcomer, raw_http::page_request(port, "x"));
    EXPECT_EQ(raw_http::read_all(newcomer), std::string(web::web_not_found_reply));
    for (int s : silent) close(s);
    close(sending);
    close(newcomer);
}

// A reconnect flood (connections opened and closed at once, from several
// threads; at least 2,000 of them, and on while the clients ask) takes
// no slot from clients that send their requests within 100 ms of connecting:
// every page and setting request is answered.
TEST_F(WebServerSockets, RequestsAreAnsweredWhileThousandsOfConnectionsComeAndGo) {
    using std::chrono::milliseconds;
    constexpr int flood_minimum = 2000;
    constexpr int flood_maximum = 10000;  // the loopback's ports, held a while after each connection
    constexpr int flood_threads = 4;
    constexpr int clients = 6;
    const milliseconds send_delays[] = {milliseconds(0), milliseconds(10), milliseconds(40), milliseconds(90)};
    std::atomic<int> asking{clients};
    std::atomic<int> flooded{0};
    std::atomic<int> answered{0};
    std::mutex failures_lock;
    std::vector<std::string> failures;

    std::vector<std::thread> threads;
    for (int t = 0; t < flood_threads; ++t) {
        threads.emplace_back([&] {
            while ((asking.load() > 0 && flooded.load() < flood_maximum) || flooded.load() < flood_minimum) {
                const int s = raw_http::connect_local(port);
                if (s >= 0) close(s);
                flooded.fetch_add(1);
            }
        });
    }
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (std::size_t k = 0; k < std::size(send_delays); ++k) {
                const bool setting = (c + k) % 2 == 1;
                const std::string request = setting ? change("/2=1") : raw_http::page_request(port, "x");
                const std::string expected(setting ? web::web_page_header : web::web_not_found_reply);
                const int s = raw_http::connect_local(port);
                std::this_thread::sleep_for(send_delays[k]);
                raw_http::send_text(s, request);
                shutdown(s, SHUT_WR);
                const std::string reply = raw_http::read_all(s);
                if (s >= 0) close(s);
                if (reply.compare(0, expected.size(), expected) == 0) {
                    answered.fetch_add(1);
                } else {
                    const std::lock_guard<std::mutex> hold(failures_lock);
                    failures.push_back(request.substr(0, request.find(' ', 5)) + " got \"" + reply.substr(0, 20) + '"');
                }
            }
            asking.fetch_sub(1);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_GE(flooded.load(), flood_minimum);
    EXPECT_EQ(answered.load(), clients * static_cast<int>(std::size(send_delays)));
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// A flood of silent connections on 127.0.0.1 (2,000 a second, each held open
// 100 ms by a peer that sends nothing, then reset) keeps some 200 open at
// once: a client that sends its request up to 100 ms after connecting, over
// 127.0.0.1 or over ::1, is answered every time.
TEST_F(WebServerSockets, RequestsSentWithin100MsAreAnsweredUnderAFloodOfSilentConnections) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    constexpr microseconds flood_spacing{500};  // 2,000 a second
    constexpr milliseconds silent_for{100};
    constexpr milliseconds flood_minimum{1000};
    constexpr int clients = 4;
    const milliseconds send_delays[] = {milliseconds(30), milliseconds(50), milliseconds(90), milliseconds(100)};
    std::atomic<int> asking{clients};
    std::atomic<int> answered{0};
    std::atomic<long> flooded{0};
    std::mutex failures_lock;
    std::vector<std::string> failures;

    std::thread flood([&] {
        struct Held {
            int socket;
            Clock::time_point until;
        };
        std::deque<Held> held;
        const auto started = Clock::now();
        auto next = started;
        while (asking.load() > 0 || Clock::now() - started < flood_minimum) {
            std::this_thread::sleep_until(next);
            next += flood_spacing;
            const auto now = Clock::now();
            while (!held.empty() && held.front().until <= now) {
                raw_http::reset_and_close(held.front().socket);
                held.pop_front();
            }
            const int s = raw_http::connect_local(port);
            if (s >= 0) held.push_back({s, now + silent_for});
            flooded.fetch_add(1);
        }
        for (const Held& h : held) raw_http::reset_and_close(h.socket);
    });
    std::this_thread::sleep_for(milliseconds(300));  // the flood under way
    const std::vector<const char*> addresses = loopbacks();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const char* address = addresses[static_cast<std::size_t>(c) % addresses.size()];
            for (int round = 0; round < 2; ++round) {
                for (std::size_t k = 0; k < std::size(send_delays); ++k) {
                    const int s = raw_http::connect_local(port, address);
                    std::this_thread::sleep_for(send_delays[(k + c) % std::size(send_delays)]);
                    raw_http::send_text(s, raw_http::page_request(port, "x"));
                    const std::string reply = raw_http::read_all(s, 10000);
                    if (s >= 0) close(s);
                    if (reply == web::web_not_found_reply) {
                        answered.fetch_add(1);
                    } else {
                        const std::lock_guard<std::mutex> hold(failures_lock);
                        failures.push_back(std::string("over ") + address + ", sent after " +
                                           std::to_string(send_delays[(k + c) % std::size(send_delays)].count()) +
                                           " ms: got \"" + reply.substr(0, 20) + '"');
                    }
                }
            }
            asking.fetch_sub(1);
        });
    }
    for (std::thread& t : threads) t.join();
    flood.join();
    EXPECT_GE(flooded.load(), 1000);
    EXPECT_EQ(answered.load(), clients * 2 * static_cast<int>(std::size(send_delays)));
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// A server with few slots that a test can hold up: a change request of the
// test's own waits for the engine while the test holds the gate, and
// meanwhile the test lays out what the server finds when it goes on
// (connections waiting in the listeners' queues, requests arrived, peers
// gone), all at once, as a server that lost the processor for a while does.
class WebServerHeldUp : public WebServerSockets {
protected:
    WebServerHeldUp() {
        connection_limit = 16;
        gate = &engine_gate;
    }
    void TearDown() override { web.stop(); }  // before the gate goes

    // Holds the server up at a request on a connection of its own (one slot).
    void hold_up() {
        engine_gate.audio_enter();
        held = raw_http::connect_local(port);
        ASSERT_GE(held, 0);
        raw_http::send_text(held, change("/" + std::to_string(web_test::id_second_linear) + "=0.5"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // read, and waiting for the engine
    }
    // Lets the server go on. The held request is answered; its connection
    // keeps its slot until `held_answered` (or the server's wait for the
    // peer's end runs out).
    void let_go() { engine_gate.audio_leave(); }
    void held_answered() {
        const std::string reply = raw_http::read_all(held);
        EXPECT_EQ(reply.rfind(std::string(web::web_page_header), 0), 0u) << reply;
        close(held);
    }

    platform::HandOverGate engine_gate;
    int held = -1;
};

// The listeners take turns: a flood on 127.0.0.1 that comes faster than the
// server takes connections in (here 600 waiting at once) keeps no request
// over ::1 waiting behind it. The request over ::1, and one at the end of the
// queue on 127.0.0.1, both change the switch: the one over ::1 is answered
// first, before the last of the flood is taken in. (Taken while any waited,
// 127.0.0.1's queue went first whole, and under a steady flood for good.)
TEST_F(WebServerHeldUp, AFloodOn127001KeepsNoRequestOverIpv6Waiting) {
    if (loopbacks().size() < 2) GTEST_SKIP() << "no IPv6 loopback here";
    constexpr int flood_size = 600;
    hold_up();
    std::vector<int> flood;
    for (int k = 0; k < flood_size; ++k) {
        const int s = raw_http::connect_local(port);
        if (s >= 0) flood.push_back(s);
    }
    const int over_v6 = raw_http::connect_local(port, "::1");
    ASSERT_GE(over_v6, 0);
    raw_http::send_text(over_v6, "POST /2=1 HTTP/1.1\r\nHost: [::1]:" + std::to_string(port) +
                                     "\r\nX-Aurivox-Change: 1\r\n\r\n");
    const int last_on_v4 = raw_http::connect_local(port);
    ASSERT_GE(last_on_v4, 0);
    raw_http::send_text(last_on_v4, change("/2=0"));
    let_go();
    held_answered();
    const std::string v6_reply = raw_http::read_all(over_v6);
    const std::string v4_reply = raw_http::read_all(last_on_v4);
    EXPECT_EQ(v6_reply.rfind(std::string(web::web_page_header), 0), 0u) << v6_reply;
    EXPECT_EQ(v4_reply.rfind(std::string(web::web_page_header), 0), 0u) << v4_reply;
    EXPECT_EQ(flood.size(), static_cast<std::size_t>(flood_size));
    // Set last by the request at the end of the flood's queue.
    EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 0);
    close(over_v6);
    close(last_on_v4);
    for (int s : flood) raw_http::reset_and_close(s);
}

// A connection heard from while room is being made is spared: every silent
// connection has sent part of its request, more than the server reads in one
// go, when a newcomer comes. The rest of each is read only while room is
// made, and none of them goes for the newcomer: the newcomer is closed at
// once (no slot is free to give it), and each of the others is answered
// once its request ends.
TEST_F(WebServerHeldUp, AConnectionHeardFromWhileRoomIsMadeIsSpared) {
    std::vector<int> partial;
    for (std::size_t k = 0; k + 1 < connection_limit; ++k) {
        partial.push_back(raw_http::connect_local(port));
        ASSERT_GE(partial.back(), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hold_up();
    const std::string begun = "GET x HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nX-Padding: " + std::string(6000, 'p') + "\r\n";
    for (int s : partial) raw_http::send_text(s, begun);
    const int newcomer = raw_http::connect_local(port);
    ASSERT_GE(newcomer, 0);
    let_go();
    EXPECT_TRUE(dropped_without_reply(newcomer, 2000));
    held_answered();
    for (int s : partial) raw_http::send_text(s, "\r\n");
    for (std::size_t k = 0; k < partial.size(); ++k) {
        EXPECT_EQ(raw_http::read_all(partial[k], 10000), std::string(web::web_not_found_reply)) << "connection " << k;
        close(partial[k]);
    }
    close(newcomer);
}

// Before a silent connection makes room, what has arrived on every
// connection is read: the peers of a reconnect flood that have gone free
// their own slots. Here a browser's connection, silent and the oldest, is
// open when a burst of such connections (more than the slots) comes at
// once; it keeps its slot, and its request is answered.
TEST_F(WebServerHeldUp, PeersThatHaveGoneMakeRoomBeforeASilentConnectionGoes) {
    const int browser = raw_http::connect_local(port);
    ASSERT_GE(browser, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hold_up();
    for (int k = 0; k < 100; ++k) {
        const int s = raw_http::connect_local(port);
        if (s >= 0) close(s);
    }
    let_go();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held_answered();
    raw_http::send_text(browser, raw_http::page_request(port, "x"));
    EXPECT_EQ(raw_http::read_all(browser, 10000), std::string(web::web_not_found_reply));
    close(browser);
}

// A server with two slots, held up as above.
class WebServerTwoSlotsHeldUp : public WebServerHeldUp {
protected:
    WebServerTwoSlotsHeldUp() { connection_limit = 2; }
};

// Both slots become owed a reply (a request arriving and the held one)
// while a newcomer already waits to be taken in: it stays in the listener's
// queue until a slot is free, and is answered then; it is not taken in
// only to be closed for want of one.
TEST_F(WebServerTwoSlotsHeldUp, ANewcomerWaitsToBeTakenInWhileEverySlotIsOwedAReply) {
    const int arriving = raw_http::connect_local(port);
    ASSERT_GE(arriving, 0);
    raw_http::send_text(arriving, "GET x HTTP/1.0\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hold_up();
    raw_http::send_text(arriving, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    const int newcomer = raw_http::connect_local(port);
    ASSERT_GE(newcomer, 0);
    raw_http::send_text(newcomer, raw_http::page_request(port, "x"));
    let_go();
    EXPECT_EQ(raw_http::read_all(arriving, 10000), std::string(web::web_not_found_reply));
    close(arriving);
    held_answered();
    EXPECT_EQ(raw_http::read_all(newcomer, 10000), std::string(web::web_not_found_reply));
    close(newcomer);
}

// Control bytes over a real connection, on each loopback address: 400, and
// the switch stays off; the same requests without them switch it on.
TEST_F(WebServerSockets, ControlBytesGet400AndChangeNothing) {
    using namespace std::string_literals;
    for (const char* address : loopbacks()) {
        const std::string host = std::string("Host: ") + (address[0] == ':' ? "[::1]" : address) + ":" +
                                 std::to_string(port);
        const std::string marker = "X-Aurivox-Change: 1";
        const std::string refused[] = {
            "POST /2=1 HTTP/1.1\r\n" + host + "\r\n" + marker + "\r\nX-A: b\rOrigin: http://evil.example\r\n\r\n",
            "POST /2=1 HTTP/1.1\r\n" + host + "\r\n" + marker + "\r\nX-A: b\0c\r\n\r\n"s,
            "POST /2=1 HTTP/1.1\n" + host + "\n" + marker + "\nX-A: b\x7f\n\n",
            "POST /2=1\0 HTTP/1.1\r\n"s + host + "\r\n" + marker + "\r\n\r\n",
            "POST /2=1\r HTTP/1.1\r\n" + host + "\r\n" + marker + "\r\n\r\n",
            "POST /2=1 HTTP/1.1\r\r\n" + host + "\r\n" + marker + "\r\n\r\n",
        };
        for (const std::string& request : refused) {
            const std::string reply = raw_http::exchange(port, request, address);
            EXPECT_EQ(reply.rfind("HTTP/1.0 400 Bad Request\r\n", 0), 0u) << address << ": " << reply;
            EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 0) << address << ": " << request;
        }
        const std::string taken = "POST /2=1 HTTP/1.1\r\n" + host + "\r\n" + marker + "\r\nX-A: b\tc\r\n\r\n";
        EXPECT_EQ(raw_http::exchange(port, taken, address).rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << address;
        EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 1) << address;
        raw_http::exchange(port, "POST /2=0 HTTP/1.1\r\n" + host + "\r\n" + marker + "\r\n\r\n", address);
        EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 0) << address;
    }
}

TEST_F(WebServerSockets, APeerThatLeavesEarlyDoesNotEndTheProcess) {
    // Ask for a reply and close at once, many times: sends to a closed peer
    // must fail quietly instead of raising a broken-pipe signal.
    for (int k = 0; k < 20; ++k) {
        const int s = raw_http::connect_local(port);
        ASSERT_GE(s, 0);
        const std::string request = raw_http::page_request(port, "/");
        send(s, request.data(), request.size(), MSG_NOSIGNAL);
        close(s);
    }
    EXPECT_EQ(raw_http::exchange(port, raw_http::page_request(port, "x")), std::string(web::web_not_found_reply));
}

TEST_F(WebServerSockets, StopReturnsWhileTheServerWaitsForAConnection) {
    const auto started = std::chrono::steady_clock::now();
    web.stop();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(200));
    EXPECT_FALSE(web.running());
    EXPECT_EQ(raw_http::connect_local(port), -1);
}

TEST_F(WebServerSockets, APortInUseIsReportedAndNothingRuns) {
    web::WebServerThread second;
    second.server().registry = &table.registry;
    second.server().bind_address = "127.0.0.1";
    second.server().port = port;
    std::string error;
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find("bind"), std::string::npos) << error;
    EXPECT_FALSE(second.running());

    web::WebServerThread bad_address;
    bad_address.server().bind_address = "localhost";
    EXPECT_FALSE(bad_address.start(error));
    EXPECT_NE(error.find("not an IPv4 or IPv6 address: localhost"), std::string::npos) << error;
}

// The server over the full table, started on a free port, with what a
// fixture below sets; its largest settings page (the RDS texts, some 300 kB)
// is the one left unread.
class FullTableServerTest : public ::testing::Test {
protected:
    static constexpr int32_t large_page = 10246;

    virtual void configure(web::WebServer&) {}
    void SetUp() override {
        web::WebServer& s = web.server();
        s.registry = table.registry.get();
        s.engine = table.engine.get();
        s.port = 0;
        s.messages = nullptr;
        configure(s);
        std::string error;
        ASSERT_TRUE(web.start(error)) << error;
        port = web.port();
    }

    web_test::FullTable table;
    web::WebServerThread web;
    uint16_t port = 0;
};

// A server with few slots, whose largest page stays pending to a peer that
// does not read.
class WebServerLargeReplies : public FullTableServerTest {
protected:
    void configure(web::WebServer& s) override {
        s.bind_address = "127.0.0.1";
        s.connection_limit = slots;
        s.reply_limit = replies;
        s.unread_limit = unread_limit;
    }

    // A peer that asks for the large page and reads nothing (its receive
    // buffer kept small), once the reply has begun to come.
    int stalled_reader() const {
        const int s = unread_connection();
        ask_and_leave_unread(s);
        return s;
    }
    int unread_connection() const { return raw_http::connect_local(port, "127.0.0.1", 2048); }
    void ask_for_large_page(int s) const {
        raw_http::send_text(s, raw_http::page_request(port, "/right/" + std::to_string(large_page)));
    }
    // Returns once the reply has begun to come.
    void ask_and_leave_unread(int s) const {
        ask_for_large_page(s);
        pollfd p{s, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 10000), 1);
    }
    std::string whole_page() const {
        return raw_http::exchange(port, raw_http::page_request(port, "/right/" + std::to_string(large_page)));
    }

    std::size_t slots = 6;
    std::size_t replies = web::web_pending_replies;
    std::chrono::milliseconds unread_limit = web::web_unread_limit;
};

// As above, with at most two replies going out at once (and room for more
// connections than that).
class WebServerFewReplies : public WebServerLargeReplies {
protected:
    WebServerFewReplies() {
        slots = 16;
        replies = 2;
    }
};

// Peers given a minute to read before their replies may give way to
// others: what waits, waits for the replies to go out.
class WebServerPatientReplies : public WebServerLargeReplies {
protected:
    WebServerPatientReplies() { unread_limit = std::chrono::minutes(1); }
};

class WebServerFewPatientReplies : public WebServerFewReplies {
protected:
    WebServerFewPatientReplies() { unread_limit = std::chrono::minutes(1); }
};

// The reply being sent is older than every silent connection; a newcomer at
// the full server still takes the place of the silent one, and the reply
// arrives whole.
TEST_F(WebServerLargeReplies, EvictionNeverCutsAReplyThatIsStillGoingOut) {
    using std::chrono::milliseconds;
    const int reader = stalled_reader();
    std::this_thread::sleep_for(milliseconds(50));
    std::vector<int> silent;
    for (std::size_t k = 0; k + 1 < slots; ++k) silent.push_back(raw_http::connect_local(port));
    std::this_thread::sleep_for(milliseconds(100));
    const int newcomer = raw_http::connect_local(port);
    raw_http::send_text(newcomer, raw_http::page_request(port, "x"));
    EXPECT_EQ(raw_http::read_all(newcomer, 10000), std::string(web::web_not_found_reply));
    EXPECT_TRUE(dropped_without_reply(silent.front(), 2000));
    const std::string got = raw_http::read_all(reader, 10000);
    close(reader);
    const std::string page = whole_page();
    EXPECT_GT(page.size(), 200000u);
    EXPECT_EQ(got.size(), page.size());
    EXPECT_TRUE(got == page);
    for (int s : silent) close(s);
    close(newcomer);
}

// Every slot owed a large reply that its peer may still read: a newcomer
// waits, unanswered and not dropped, until a reply has gone out; none of
// the replies is cut.
TEST_F(WebServerPatientReplies, ANewcomerWaitsWhileEverySlotIsOwedAReply) {
    std::vector<int> readers;
    for (std::size_t k = 0; k < slots; ++k) readers.push_back(stalled_reader());
    const int newcomer = raw_http::connect_local(port);
    raw_http::send_text(newcomer, raw_http::page_request(port, "x"));
    pollfd p{newcomer, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 500), 0);  // neither an answer nor a close
    std::vector<std::string> got;
    for (int s : readers) {
        got.push_back(raw_http::read_all(s, 10000));
        close(s);
    }
    EXPECT_EQ(raw_http::read_all(newcomer, 10000), std::string(web::web_not_found_reply));
    close(newcomer);
    const std::string page = whole_page();
    EXPECT_GT(page.size(), 200000u);
    for (const std::string& g : got) EXPECT_TRUE(g == page) << g.size() << " of " << page.size() << " bytes";
}

// Each reply going out holds its page in memory until the peer has taken
// it: with two going out to peers that may still read, a third whole
// request waits, without being dropped, and is answered once one of them
// has gone out; no reply is cut.
TEST_F(WebServerFewPatientReplies, RepliesGoingOutAtOnceAreBounded) {
    const int first = stalled_reader();
    const int second = stalled_reader();
    const int third = raw_http::connect_local(port);
    raw_http::send_text(third, raw_http::page_request(port, "x"));
    pollfd p{third, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 500), 0);  // neither an answer nor a close
    const std::string got = raw_http::read_all(first, 10000);
    close(first);
    EXPECT_EQ(raw_http::read_all(third, 10000), std::string(web::web_not_found_reply));
    close(third);
    const std::string rest = raw_http::read_all(second, 10000);
    close(second);
    const std::string page = whole_page();
    EXPECT_GT(page.size(), 200000u);
    EXPECT_TRUE(got == page) << got.size() << " of " << page.size() << " bytes";
    EXPECT_TRUE(rest == page) << rest.size() << " of " << page.size() << " bytes";
}

// Whole requests that wait for a reply to go out are answered oldest first,
// whatever the order their connections came in: of two changes of one
// setting, the one that arrived first (on the later connection) is applied
// first, so the value is the other's.
TEST_F(WebServerFewReplies, QueuedRequestsAreAnsweredOldestFirst) {
    using std::chrono::milliseconds;
    auto& pre_amp = dynamic_cast<FloatParam&>(*table.registry->item_by_id(6));
    const int first = stalled_reader();
    const int second = stalled_reader();
    const int earlier_connection = raw_http::connect_local(port);
    const int later_connection = raw_http::connect_local(port);
    std::this_thread::sleep_for(milliseconds(100));
    raw_http::send_text(later_connection, raw_http::change_request(port, "/6=0.25"));
    std::this_thread::sleep_for(milliseconds(100));
    raw_http::send_text(earlier_connection, raw_http::change_request(port, "/6=0.75"));
    std::this_thread::sleep_for(milliseconds(100));
    for (int s : {first, second}) {
        raw_http::read_all(s, 10000);
        close(s);
    }
    for (int s : {later_connection, earlier_connection}) {
        const std::string reply = raw_http::read_all(s, 10000);
        EXPECT_EQ(reply.rfind(std::string(web::web_page_header), 0), 0u) << reply;
        close(s);
    }
    const float after_both = pre_amp.value;
    raw_http::exchange(port, raw_http::change_request(port, "/6=0.25"));
    const float quarter = pre_amp.value;
    raw_http::exchange(port, raw_http::change_request(port, "/6=0.75"));
    const float three_quarters = pre_amp.value;
    EXPECT_NE(quarter, three_quarters);
    EXPECT_EQ(after_both, three_quarters);
}

// The processor time this process has used, in seconds.
double process_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// While every slot is owed a reply that its peer may still take and a
// newcomer waits to be accepted, the server sleeps: over a second it uses
// under a tenth of a second of processor time (a loop that kept looking at
// the waiting newcomer, which it cannot take, would use all of it). The test
// itself sleeps meanwhile.
TEST_F(WebServerPatientReplies, TheServerIdlesWhileEverySlotIsOwedAReply) {
    std::vector<int> readers;
    for (std::size_t k = 0; k < slots; ++k) readers.push_back(stalled_reader());
    const int newcomer = raw_http::connect_local(port);
    raw_http::send_text(newcomer, raw_http::page_request(port, "x"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = process_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = process_seconds() - before;
    EXPECT_LT(used, 0.1) << used << " s of processor time in a second";
    for (int s : readers) {
        raw_http::read_all(s, 10000);
        close(s);
    }
    EXPECT_EQ(raw_http::read_all(newcomer, 10000), std::string(web::web_not_found_reply));
    close(newcomer);
}

// Every slot owed a large reply that its peer does not read: a newcomer is
// taken in once one of them has gone unread for a second, well before the
// 10 s a reply waits when nobody else does. The reply read least recently
// gives up its slot (its peer sees a reset); the others arrive whole.
TEST_F(WebServerLargeReplies, ANewcomerTakesTheSlotOfTheReplyUnreadLongest) {
    std::vector<int> readers;
    for (std::size_t k = 0; k < slots; ++k) readers.push_back(stalled_reader());
    const int newcomer = raw_http::connect_local(port);
    raw_http::send_text(newcomer, raw_http::page_request(port, "x"));
    EXPECT_EQ(raw_http::read_all(newcomer, 4000), std::string(web::web_not_found_reply));
    close(newcomer);
    EXPECT_TRUE(raw_http::reset_by_peer(readers.front(), 2000));
    const std::string page = whole_page();
    for (std::size_t k = 1; k < readers.size(); ++k) {
        const std::string got = raw_http::read_all(readers[k], 10000);
        EXPECT_TRUE(got == page) << k << ": " << got.size() << " of " << page.size() << " bytes";
    }
    for (int s : readers) close(s);
}

// Both replies that may go out at once owed to peers that do not read: a
// third whole request is answered once one of them has gone unread for a
// second. The one read least recently gives way (here the later connection,
// whose request came first): its peer sees a reset, never an end that would
// pass a cut page for a whole one; the other arrives whole.
TEST_F(WebServerFewReplies, AWaitingRequestTakesTheSlotOfTheReplyUnreadLongest) {
    const int later_asking = unread_connection();
    const int earlier_asking = unread_connection();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ask_and_leave_unread(earlier_asking);
    ask_and_leave_unread(later_asking);
    const int third = raw_http::connect_local(port);
    raw_http::send_text(third, raw_http::page_request(port, "x"));
    EXPECT_EQ(raw_http::read_all(third, 4000), std::string(web::web_not_found_reply));
    close(third);
    EXPECT_TRUE(raw_http::reset_by_peer(earlier_asking, 2000));
    const std::string got = raw_http::read_all(later_asking, 10000);
    const std::string page = whole_page();
    EXPECT_TRUE(got == page) << got.size() << " of " << page.size() << " bytes";
    close(earlier_asking);
    close(later_asking);
}

// A peer that reads its page slowly but steadily (4 kB every 25 ms, some
// 2 s for the page) while peers that never read take the two reply slots
// one after the other, its request waiting behind theirs for longer than a
// reply may go unread: it gets its whole page. Theirs give way in turn,
// never its (those that asked before it all have once it is answered); the
// request after them all is answered.
TEST_F(WebServerFewReplies, SlowAPeerThatReadsSlowlyButSteadilyGetsItsWholePage) {
    using std::chrono::milliseconds;
    std::vector<int> unread;  // the first four ask before the slow reader
    for (int k = 0; k < 2; ++k) unread.push_back(stalled_reader());
    auto ask_in_turn = [&](int s) {
        ask_for_large_page(s);
        std::this_thread::sleep_for(milliseconds(20));  // whole in this order
    };
    for (int k = 0; k < 2; ++k) {
        unread.push_back(unread_connection());
        ask_in_turn(unread.back());
    }
    const int slow = raw_http::connect_local(port, "127.0.0.1", 8192);
    ask_in_turn(slow);
    for (int k = 0; k < 2; ++k) {
        unread.push_back(unread_connection());
        ask_in_turn(unread.back());
    }
    const int last = raw_http::connect_local(port);
    raw_http::send_text(last, raw_http::page_request(port, "x"));

    std::string got;
    char chunk[4096];
    for (;;) {
        pollfd p{slow, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        const ssize_t n = recv(slow, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(milliseconds(25));
    }
    close(slow);
    EXPECT_EQ(raw_http::read_all(last, 20000), std::string(web::web_not_found_reply));
    close(last);
    const std::string page = whole_page();
    EXPECT_TRUE(got == page) << got.size() << " of " << page.size() << " bytes";
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(raw_http::reset_by_peer(unread[k], 2000)) << k;
    for (int s : unread) close(s);
}

// Room for many peers, with two replies going out at once.
class WebServerManyUnread : public WebServerFewReplies {
protected:
    WebServerManyUnread() { slots = 40; }
};

// 24 peers ask for the large page and never read it, their requests before
// another's: with two replies going out at once, each giving way after a
// second unread, that request waits some 12 s, longer than a reply may go
// without progress. It waits its turn and is answered, not closed
// unanswered.
TEST_F(WebServerManyUnread, SlowARequestBehindManyUnreadPagesWaitsItsTurnPastTheReplyLimit) {
    using Clock = std::chrono::steady_clock;
    std::vector<int> unread;
    for (int k = 0; k < 2; ++k) unread.push_back(stalled_reader());
    for (int k = 0; k < 22; ++k) {
        unread.push_back(unread_connection());
        ask_for_large_page(unread.back());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them whole first
    const Clock::time_point asked = Clock::now();
    const int last = raw_http::connect_local(port);
    raw_http::send_text(last, raw_http::page_request(port, "x"));
    EXPECT_EQ(raw_http::read_all(last, 60000), std::string(web::web_not_found_reply));
    const double waited = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_GT(waited, 10.0) << "the case needs a wait longer than a reply may go without progress";
    close(last);
    for (int s : unread) raw_http::reset_and_close(s);
}

// The server over the full table with the engine's gate, listening as the
// program does (127.0.0.1, and ::1 where the system has it), with as many
// replies going out at once as by default.
class WebServerUnreadPages : public FullTableServerTest {
protected:
    void configure(web::WebServer& s) override { s.gate = &gate; }
    void TearDown() override { web.stop(); }  // before the gate goes

    std::vector<const char*> loopbacks() {
        std::vector<const char*> addresses = {"127.0.0.1"};
        if (web.server().listening_addresses.size() == 2) addresses.push_back("::1");
        return addresses;
    }

    platform::HandOverGate gate;
};

// 64 peers (as many as replies go out at once) ask for the largest page and
// never read it. Their requests arrive while the server waits for the
// engine, so their replies begin together. Another request, over 127.0.0.1
// and over ::1, is answered well before the 10 s a reply waits for its peer
// when nobody else waits: for each, the reply read least recently gives up
// its slot (its peer sees a reset), and the others keep theirs.
TEST_F(WebServerUnreadPages, RequestsAreAnsweredWhile64PeersNeverReadTheLargestPage) {
    gate.audio_enter();
    const int held = raw_http::connect_local(port);
    ASSERT_GE(held, 0);
    raw_http::send_text(held, raw_http::change_request(port, "/6=0.5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // read, and waiting for the engine
    std::vector<int> unread;
    for (std::size_t k = 0; k < web::web_pending_replies; ++k) {
        unread.push_back(raw_http::connect_local(port, "127.0.0.1", 2048));
        ASSERT_GE(unread.back(), 0);
        raw_http::send_text(unread.back(), raw_http::page_request(port, "/right/" + std::to_string(large_page)));
    }
    gate.audio_leave();
    const std::string held_reply = raw_http::read_all(held);
    EXPECT_EQ(held_reply.rfind(std::string(web::web_page_header), 0), 0u) << held_reply;
    close(held);
    for (int s : unread) {
        pollfd p{s, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 30000), 1);  // its reply has begun
    }
    // Both at once, so that both wait.
    std::vector<int> asking;
    for (const char* address : loopbacks()) {
        const std::string host = address[0] == ':' ? "[::1]" : address;
        asking.push_back(raw_http::connect_local(port, address));
        ASSERT_GE(asking.back(), 0);
        raw_http::send_text(asking.back(),
                            "GET x HTTP/1.0\r\nHost: " + host + ":" + std::to_string(port) + "\r\n\r\n");
    }
    for (std::size_t k = 0; k < asking.size(); ++k) {
        EXPECT_EQ(raw_http::read_all(asking[k], 4000), std::string(web::web_not_found_reply)) << loopbacks()[k];
        close(asking[k]);
    }
    const auto cut = std::count_if(unread.begin(), unread.end(), raw_http::was_reset);
    EXPECT_GE(cut, 1);
    EXPECT_LE(cut, static_cast<long>(asking.size()));
    for (int s : unread) raw_http::reset_and_close(s);
}

// Requests change items, run the table passes and write engine values while
// the audio thread processes: the hand-over keeps them apart.
TEST(WebServerWithAudio, SlowRequestsAndProcessingTakeTurnsAtTheEngine) {
    setup_fft_plans();
    {
        web_test::FullTable table;
        platform::HandOverGate gate;
        web::WebServerThread web;
        web::WebServer& s = web.server();
        s.registry = table.registry.get();
        s.engine = table.engine.get();
        s.gate = &gate;
        s.bind_address = "127.0.0.1";
        s.port = 0;
        s.messages = nullptr;
        std::string error;
        ASSERT_TRUE(web.start(error)) << error;

        std::atomic<bool> stop{false};
        std::atomic<long> processed{0};
        std::thread audio([&] {
            long calls = 0;
            while (!stop.load()) {
                float x = static_cast<float>((calls * 37) % 2000 - 1000);
                gate.audio_enter();
                table.engine->process_sample(&x, 44100.0f, calls % 2048 == 0, static_cast<int>(calls % 2));
                gate.audio_leave();
                ++calls;
                processed.store(calls);
            }
        });

        // The pre-amplifier slider and the web switch, changed back and forth,
        // pages loaded in between.
        const uint16_t port = web.port();
        const std::string requests[] = {raw_http::page_request(port, "/right/10177"),
                                        raw_http::change_request(port, "/6=0.25"),
                                        raw_http::page_request(port, "/left/10178"),
                                        raw_http::change_request(port, "/6=0.75&524=1"),
                                        raw_http::page_request(port, "/right/"),
                                        raw_http::change_request(port, "/524=0")};
        int answered = 0;
        for (int round = 0; round < 3; ++round) {
            for (const std::string& r : requests) {
                const std::string reply = raw_http::exchange(web.port(), r);
                if (reply.compare(0, web::web_page_header.size(), web::web_page_header) == 0) ++answered;
            }
        }
        EXPECT_EQ(answered, 18);
        const long before = processed.load();
        while (processed.load() < before + 4096) std::this_thread::yield();
        web.stop();
        stop.store(true);
        audio.join();
        EXPECT_GT(processed.load(), 4096);
        EXPECT_EQ(table.engine->WebEnab, 0);
        EXPECT_FLOAT_EQ(table.engine->MainPreA, 30.0f);
    }
    free_fft_plans();
}

}  // namespace
