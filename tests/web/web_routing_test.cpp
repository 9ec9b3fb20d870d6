// The request line and the routing table: methods, paths, page numbers, the
// reply headers and the not-found reply, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

TEST_F(WebRouting, OtherPathsAreSettingRequests) {
    // "/left" and "/right" without a slash, and an icon request, carry no pair.
    const std::string format = "String should have form INT=VALUE\n";
    for (const char* request : {"GET /left HTTP/1.0", "GET /right HTTP/1.0", "GET /favicon.ico HTTP/1.0"}) {
        EXPECT_EQ(reply_to(request), page(format)) << request;
    }
    EXPECT_EQ(reply_to("GET /99999=1 HTTP/1.0"), page("Requested element not found\n"));
}

}  // namespace
