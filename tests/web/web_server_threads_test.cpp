// The server on its own thread over real sockets: exact reply bytes, requests
// the loop closes without a reply, requests acted on only once whole, idle
// connections that hold up nobody, stopping, a port that is taken, and
// requests answered while audio runs through the engine on another thread.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
        s.bind_address = "127.0.0.1";
        s.port = 0;
        s.messages = nullptr;
        std::string error;
        ASSERT_TRUE(web.start(error)) << error;
        port = web.port();
        ASSERT_NE(port, 0);
    }

    std::string change(const std::string& path) const { return raw_http::change_request(port, path); }
    // How long a page request takes to be answered.
    std::chrono::steady_clock::duration page_time() const {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(raw_http::exchange(port, "GET x HTTP/1.0\r\n\r\n"), std::string(web::web_not_found_reply));
        return std::chrono::steady_clock::now() - started;
    }

    web_test::SmallTable table;
    web::WebServerThread web;
    uint16_t port = 0;
};

TEST_F(WebServerSockets, RepliesCarryTheirExactBytes) {
    EXPECT_EQ(raw_http::exchange(port, "GET /image/ HTTP/1.0\r\n\r\n"), std::string(web::web_not_found_reply));
    EXPECT_EQ(raw_http::exchange(port, "GET /image/WEB__S.GIF HTTP/1.0\r\n\r\n"), std::string(web::web_image_header));
    StringSink frameset;
    web::send_frameset(web.server(), frameset);
    EXPECT_EQ(raw_http::exchange(port, "GET / HTTP/1.0\r\nHost: x\r\n\r\n"),
              std::string(web::web_page_header) + frameset.bytes);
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
    for (const char* request : {"HEAD / HTTP/1.0\r\n\r\n", "GETX / HTTP/1.0\r\n\r\n", "GE", ""}) {
        EXPECT_EQ(raw_http::exchange(port, request), "") << request;
    }
    // A peer that connects, sends nothing and closes its side.
    const int s = raw_http::connect_local(port);
    ASSERT_GE(s, 0);
    shutdown(s, SHUT_WR);
    EXPECT_EQ(raw_http::read_all(s), "");
    close(s);
    // The server goes on serving.
    EXPECT_EQ(raw_http::exchange(port, "GET x HTTP/1.0\r\n"), std::string(web::web_not_found_reply));
}

TEST_F(WebServerSockets, OnlyTheFirst8192BytesOfARequestAreRead) {
    // A page request whose header lines run past the limit is answered from
    // what was read; a setting request cut there is not whole and changes nothing.
    const std::string filler = "X-Filler: " + std::string(9000, 'f') + "\r\n\r\n";
    const std::string page = raw_http::exchange(port, "GET /image/ HTTP/1.0\r\n" + filler);
    EXPECT_EQ(page, std::string(web::web_not_found_reply));
    std::string cut = change("/2=1");
    cut.insert(cut.size() - 2, filler.substr(0, filler.size() - 2));
    const std::string reply = raw_http::exchange(port, cut);
    EXPECT_EQ(reply.rfind(std::string(web::web_refused_header), 0), 0u) << reply.substr(0, 100);
    EXPECT_EQ(table.item<BoolParam>(web_test::id_switch).value, 0);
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

TEST_F(WebServerSockets, APeerThatLeavesEarlyDoesNotEndTheProcess) {
    // Ask for a reply and close at once, many times: sends to a closed peer
    // must fail quietly instead of raising a broken-pipe signal.
    for (int k = 0; k < 20; ++k) {
        const int s = raw_http::connect_local(port);
        ASSERT_GE(s, 0);
        const std::string request = "GET / HTTP/1.0\r\n\r\n";
        send(s, request.data(), request.size(), MSG_NOSIGNAL);
        close(s);
    }
    EXPECT_EQ(raw_http::exchange(port, "GET x HTTP/1.0\r\n"), std::string(web::web_not_found_reply));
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
        const std::string requests[] = {"GET /right/10177 HTTP/1.0\r\n\r\n",
                                        raw_http::change_request(port, "/6=0.25"),
                                        "GET /left/10178 HTTP/1.0\r\n\r\n",
                                        raw_http::change_request(port, "/6=0.75&524=1"),
                                        "GET /right/ HTTP/1.0\r\n\r\n",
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
