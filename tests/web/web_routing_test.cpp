// The request line and the routing table: methods, paths, page numbers, the
// reply headers and the not-found reply, byte for byte; which setting
// requests are taken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/numeric_params.h"
#include "platform/tcp_socket.h"
#include "web/web_server.h"
#include "web_test_registry.h"

namespace {

using web::StringSink;
using web::WebServer;

class WebRouting : public ::testing::Test {
protected:
    static void SetUpTestSuite() { table = new web_test::FullTable(); }
    static void TearDownTestSuite() {
        delete table;
        table = nullptr;
    }
    void SetUp() override {
        server = std::make_unique<WebServer>();
        server->registry = table->registry.get();
        server->engine = table->engine.get();
    }

    // The whole reply to the request bytes, as the server answers them.
    std::string reply_to(std::string request) {
        std::string buffer = request;
        buffer.push_back('\0');
        StringSink out;
        server->answer(buffer.data(), request.size(), out);
        return out.bytes;
    }

    static std::string page(const std::string& body) { return std::string(web::web_page_header) + body; }

    static web_test::FullTable* table;
    std::unique_ptr<WebServer> server;
};

web_test::FullTable* WebRouting::table = nullptr;

TEST_F(WebRouting, ReplyHeadersHaveTheirExactLengths) {
    EXPECT_EQ(web::web_page_header.size(), 64u);
    EXPECT_EQ(web::web_image_header.size(), 44u);
    EXPECT_EQ(web::web_not_found_reply.size(), 86u);
}

TEST_F(WebRouting, MethodsAcceptedOnlyAsGetOrPostFollowedByABlankOrTab) {
    StringSink frameset;
    web::send_frameset(*server, frameset);
    const std::string expected = page(frameset.bytes);
    for (const char* request : {"GET / HTTP/1.0\r\n\r\n", "get / HTTP/1.1\r\n", "Get\t/", "gEt \t /\r\n",
                                "POST / HTTP/1.0\r\n\r\nbody", "post\t/"}) {
        EXPECT_EQ(reply_to(request), expected) << request;
    }
    for (const char* request : {"HEAD / HTTP/1.0\r\n\r\n", "GETX / HTTP/1.0\r\n", "GET/ HTTP/1.0", "PUT / HTTP/1.0",
                                "POSTER /", "GE", "", "G", "GET", "POST", "\r\n\r\n"}) {
        EXPECT_EQ(reply_to(request), "") << request;
    }
}

TEST_F(WebRouting, PathsThatNoRouteTakesGetTheNotFoundReply) {
    for (const char* request : {"GET /image/ HTTP/1.0", "GET \r\n", "GET x HTTP/1.0", "GET  ", "POST -"}) {
        EXPECT_EQ(reply_to(request), std::string(web::web_not_found_reply)) << request;
    }
}

TEST_F(WebRouting, ImagesAreMatchedExactlyAndUnknownNamesGetTheHeaderOnly) {
    StringSink gif;
    web::send_builtin_image(gif, "web__s.gif");
    ASSERT_FALSE(gif.bytes.empty());
    EXPECT_EQ(reply_to("GET /image/web__s.gif HTTP/1.0\r\n"), std::string(web::web_image_header) + gif.bytes);
    for (const char* request : {"GET /image/WEB__S.GIF", "GET /image/web__s.gifx", "GET /image/nothing.png"}) {
        EXPECT_EQ(reply_to(request), std::string(web::web_image_header)) << request;
    }
}

TEST_F(WebRouting, PageNumbersSelectRegisteredPagesAndFallBackToTheTopPage) {
    struct Case {
        const char* path;
        int32_t before;
        int32_t after;
    };
    const Case cases[] = {
        {"/left/10178", 10177, 10178}, {"/right/10178", 10177, 10178}, {"/left/0", 10178, 10177},
        {"/left/abc", 10178, 10177},   {"/right/x", 10178, 10177},     {"/left/", 10178, 10178},
        {"/right/", 10178, 10178},     {"/right/12abc", 10178, 10177}, {"/right/99999", 10178, 10177},
        {"/left/-10178", 10178, 10177}, {"/left/99999999999999999999", 10178, 10177},
        {"/right/+10178?x", 10177, 10178},
    };
    for (const Case& c : cases) {
        server->current_page = c.before;
        const std::string reply = reply_to(std::string("GET ") + c.path + " HTTP/1.0\r\n");
        EXPECT_EQ(server->current_page, c.after) << c.path;
        EXPECT_EQ(reply.compare(0, web::web_page_header.size(), web::web_page_header), 0) << c.path;
    }
}

TEST_F(WebRouting, PageRoutesWriteTheirPagesAfterThePageHeader) {
    const std::string index = reply_to("GET /left/10178 HTTP/1.0\r\n");
    StringSink expected_index;
    web::send_index_page(*server, expected_index);
    EXPECT_EQ(index, page(expected_index.bytes));

    const std::string settings = reply_to("POST /right/10178 HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd");
    StringSink expected_settings;
    web::send_settings_page(*server, expected_settings);
    EXPECT_EQ(settings, page(expected_settings.bytes));
}

// A setting request as the pages' script sends it to 127.0.0.1:8080.
std::string change(const std::string& path) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\n\r\n";
}

TEST_F(WebRouting, OtherPathsAreSettingRequests) {
    // "/left" and "/right" without a slash, and an icon request, carry no pair.
    const std::string format = "String should have form INT=VALUE\n";
    for (const char* path : {"/left", "/right", "/favicon.ico"}) {
        EXPECT_EQ(reply_to(change(path)), page(format)) << path;
    }
    EXPECT_EQ(reply_to(change("/99999=1")), page("Requested element not found\n"));
}

// Only the interface's own pages change settings: the request names the
// address and port served, comes from no other origin and carries the
// pages' marking header; pages stay readable whatever the request says.
TEST_F(WebRouting, SettingRequestsAreTakenOnlyFromTheInterfacesOwnPages) {
    struct Case {
        const char* headers;  // the header lines after the request line
        platform::Endpoint served;
        bool taken;
    };
    const platform::Endpoint loopback{"127.0.0.1", 8080, true};
    const platform::Endpoint lan{"192.168.1.5", 80, false};
    const Case cases[] = {
        {"Host: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\n\r\n", loopback, true},
        {"host: LOCALHOST:8080\r\nx-aurivox-change: 1\r\nOrigin: http://localhost:8080\r\n"
         "Referer: http://localhost:8080/right/10177\r\nSec-Fetch-Site: same-origin\r\n\r\n", loopback, true},
        {"Host: [::1]:8080\r\nX-Aurivox-Change: 1\r\n\r\n", loopback, true},
        {"Host: 192.168.1.5\r\nX-Aurivox-Change: 1\r\nReferer: http://192.168.1.5/\r\n\r\n", lan, true},
        // Refused: no marking header (a form, an image, a no-cors fetch).
        {"Host: 127.0.0.1:8080\r\n\r\n", loopback, false},
        // Another site's name pointed here (DNS rebinding), another port, no Host.
        {"Host: rebound.example:8080\r\nX-Aurivox-Change: 1\r\n\r\n", loopback, false},
        {"Host: 127.0.0.1:9090\r\nX-Aurivox-Change: 1\r\n\r\n", loopback, false},
        {"X-Aurivox-Change: 1\r\n\r\n", loopback, false},
        {"Host: localhost\r\nX-Aurivox-Change: 1\r\n\r\n", lan, false},
        // Another origin.
        {"Host: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\nOrigin: http://127.0.0.1:9090\r\n\r\n", loopback, false},
        {"Host: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\nOrigin: null\r\n\r\n", loopback, false},
        {"Host: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\nReferer: http://attacker.example/x\r\n\r\n", loopback,
         false},
        {"Host: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\nReferer: http://127.0.0.1:8080.attacker.example/\r\n\r\n",
         loopback, false},
        {"Host: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\nSec-Fetch-Site: cross-site\r\n\r\n", loopback, false},
        {"Host: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\nSec-Fetch-Site: same-site\r\n\r\n", loopback, false},
        {"Host: 127.0.0.1:8080\r\nHost: rebound.example:8080\r\nX-Aurivox-Change: 1\r\n\r\n", loopback, false},
        // Not whole: the header lines never ended.
        {"Host: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\n", loopback, false},
    };
    auto& pre_amp = dynamic_cast<FloatParam&>(*table->registry->item_by_id(6));
    for (const Case& c : cases) {
        server->served = c.served;
        const float before = pre_amp.value;
        const std::string target = before == 20.0f ? "/6=0.25" : "/6=0.5";
        const std::string reply = reply_to("POST " + target + " HTTP/1.1\r\n" + c.headers);
        const std::string status = reply.substr(0, reply.find("\r\n"));
        if (c.taken) {
            EXPECT_EQ(status, "HTTP/1.0 200 OK") << c.headers;
            EXPECT_NE(pre_amp.value, before) << c.headers;
        } else {
            EXPECT_EQ(status, "HTTP/1.0 403 Forbidden") << c.headers;
            EXPECT_EQ(pre_amp.value, before) << c.headers;
        }
        // Reading a page does not depend on any of it.
        EXPECT_EQ(reply_to(std::string("GET /left/10178 HTTP/1.1\r\n") + c.headers).rfind("HTTP/1.0 200 OK", 0), 0u);
    }
}

TEST_F(WebRouting, ARequestNamesAtMost256Pairs) {
    auto& switch_item = dynamic_cast<BoolParam&>(*table->registry->item_by_id(10170));
    for (int pairs : {256, 257}) {
        // The "Small buttons" switch, off and at last on.
        std::string path = "/";
        for (int k = 1; k < pairs; ++k) path += "10170=0&";
        path += "10170=1";
        switch_item.set_value(0);
        const std::string reply = reply_to(change(path));
        if (pairs == 256) {
            EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK", 0), 0u);
            EXPECT_EQ(switch_item.value, 1);
        } else {
            EXPECT_EQ(reply, std::string(web::web_too_many_pairs_reply));
            EXPECT_EQ(switch_item.value, 0);
        }
    }
    switch_item.set_value(0);
}

}  // namespace
