// The request line and the routing table: methods, paths, page numbers, the
// reply headers and the not-found reply, byte for byte; which setting
// requests are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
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

    // A request line with the header lines of a browser on 127.0.0.1:8080.
    static std::string with_host(const std::string& request_line) {
        return request_line + "\r\nHost: 127.0.0.1:8080\r\n\r\n";
    }

    // A setting request as the pages' script sends it to 127.0.0.1:8080.
    static std::string change(const std::string& path) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Aurivox-Change: 1\r\n\r\n";
    }

    // The status line of the reply to the request bytes.
    std::string status_of(const std::string& request) {
        const std::string reply = reply_to(request);
        return reply.substr(0, reply.find("\r\n"));
    }

    // A change of the pre-amplifier's slider with these header lines (after
    // the request line): whether it was taken (the reply's status and the
    // value agree on it).
    bool pre_amp_change_taken(const std::string& headers) {
        auto& pre_amp = dynamic_cast<FloatParam&>(*table->registry->item_by_id(6));
        const float before = pre_amp.value;
        const std::string target = before == 20.0f ? "/6=0.25" : "/6=0.5";
        const std::string status = status_of("POST " + target + " HTTP/1.1\r\n" + headers);
        const bool changed = pre_amp.value != before;
        EXPECT_EQ(status, changed ? "HTTP/1.0 200 OK" : "HTTP/1.0 403 Forbidden") << headers;
        return changed;
    }

    static web_test::FullTable* table;
    std::unique_ptr<WebServer> server;
};

web_test::FullTable* WebRouting::table = nullptr;

TEST_F(WebRouting, ReplyHeadersHaveTheirExactLengths) {
    // 64, 86 and 44 bytes, and the two lines of the framing rule in the first two.
    const std::size_t framing = std::string("X-Frame-Options: SAMEORIGIN\r\n").size() +
                                std::string("Content-Security-Policy: frame-ancestors 'self'\r\n").size();
    EXPECT_EQ(framing, 78u);
    EXPECT_EQ(web::web_page_header.size(), 64u + framing);
    EXPECT_EQ(web::web_image_header.size(), 44u);
    EXPECT_EQ(web::web_not_found_reply.size(), 86u + framing);
}

// Every reply but an image's says that only this server's own pages may
// frame it: a page of another site cannot lay the frameset, the index or a
// settings page under its own and turn a click there into a change here.
TEST_F(WebRouting, EveryReplyButAnImageForbidsFramingByOtherSites) {
    std::string many_pairs = "/";
    for (int k = 0; k < 257; ++k) many_pairs += "10170=0&";
    const std::string requests[] = {
        with_host("GET / HTTP/1.0"),
        with_host("GET /left/10178 HTTP/1.0"),
        with_host("GET /right/10178 HTTP/1.0"),
        with_host("GET /left/ HTTP/1.0"),
        with_host("GET x HTTP/1.0"),
        change("/10170=0"),
        change(many_pairs),
        "GET / HTTP/1.0\r\nHost: rebound.example:8080\r\n\r\n",
        "GET / HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nHost: 127.0.0.1:8080\r\n\r\n",
        "GET /left/10178?" + std::string(web::web_receive_limit, 'A'),
    };
    for (const std::string& request : requests) {
        const std::string reply = reply_to(request);
        const std::string head = reply.substr(0, reply.find("\r\n\r\n") + 2);
        EXPECT_NE(head.find("\r\nX-Frame-Options: SAMEORIGIN\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nContent-Security-Policy: frame-ancestors 'self'\r\n"), std::string::npos) << head;
    }
    const std::string image = reply_to(with_host("GET /image/web__s.gif HTTP/1.0"));
    EXPECT_EQ(image.rfind(std::string(web::web_image_header), 0), 0u);
}

TEST_F(WebRouting, MethodsAcceptedOnlyAsGetOrPostFollowedByABlankOrTab) {
    StringSink frameset;
    web::send_frameset(*server, frameset);
    const std::string expected = page(frameset.bytes);
    for (const char* line : {"GET / HTTP/1.0", "get / HTTP/1.1", "Get\t/", "gEt \t /", "post\t/"}) {
        EXPECT_EQ(reply_to(with_host(line)), expected) << line;
    }
    EXPECT_EQ(reply_to(with_host("POST / HTTP/1.0") + "body"), expected);
    for (const char* line : {"HEAD / HTTP/1.0", "GETX / HTTP/1.0", "GET/ HTTP/1.0", "PUT / HTTP/1.0", "POSTER /",
                             "GET", "POST"}) {
        EXPECT_EQ(reply_to(with_host(line)), "") << line;
    }
    for (const char* request : {"GE", "", "G", "\r\n\r\n"}) {
        EXPECT_EQ(reply_to(request), "") << request;
    }
}

TEST_F(WebRouting, PathsThatNoRouteTakesGetTheNotFoundReply) {
    for (const char* line : {"GET /image/ HTTP/1.0", "GET ", "GET x HTTP/1.0", "GET  ", "POST -"}) {
        EXPECT_EQ(reply_to(with_host(line)), std::string(web::web_not_found_reply)) << line;
    }
}

TEST_F(WebRouting, ImagesAreMatchedExactlyAndUnknownNamesGetTheHeaderOnly) {
    StringSink gif;
    web::send_builtin_image(gif, "web__s.gif");
    ASSERT_FALSE(gif.bytes.empty());
    EXPECT_EQ(reply_to(with_host("GET /image/web__s.gif HTTP/1.0")), std::string(web::web_image_header) + gif.bytes);
    for (const char* line : {"GET /image/WEB__S.GIF", "GET /image/web__s.gifx", "GET /image/nothing.png"}) {
        EXPECT_EQ(reply_to(with_host(line)), std::string(web::web_image_header)) << line;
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
        const std::string reply = reply_to(with_host(std::string("GET ") + c.path + " HTTP/1.0"));
        EXPECT_EQ(server->current_page, c.after) << c.path;
        EXPECT_EQ(reply.compare(0, web::web_page_header.size(), web::web_page_header), 0) << c.path;
    }
}

TEST_F(WebRouting, PageRoutesWriteTheirPagesAfterThePageHeader) {
    const std::string index = reply_to(with_host("GET /left/10178 HTTP/1.0"));
    StringSink expected_index;
    web::send_index_page(*server, expected_index);
    EXPECT_EQ(index, page(expected_index.bytes));

    const std::string settings =
        reply_to("POST /right/10178 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nContent-Length: 4\r\n\r\nabcd");
    StringSink expected_settings;
    web::send_settings_page(*server, expected_settings);
    EXPECT_EQ(settings, page(expected_settings.bytes));
}

TEST_F(WebRouting, OtherPathsAreSettingRequests) {
    // "/left" and "/right" without a slash, and an icon request, carry no pair.
    const std::string format = "String should have form INT=VALUE\n";
    for (const char* path : {"/left", "/right", "/favicon.ico"}) {
        EXPECT_EQ(reply_to(change(path)), page(format)) << path;
    }
    EXPECT_EQ(reply_to(change("/99999=1")), page("Requested element not found\n"));
}

// Header lines after a request's Host line, and whether the request they end
// is taken.
struct HeaderLinesCase {
    const char* lines;
    bool accepted;
};

// Every request names the address and port served (a name of another site
// pointed here, DNS rebinding, reads nothing), else 403: the pages, the
// images, the paths that no route takes and changes alike.
TEST_F(WebRouting, EveryRequestMustNameTheServedAddressAndPort) {
    struct Case {
        const char* host_lines;
        platform::Endpoint served;
        bool answered;
    };
    const platform::Endpoint loopback{"127.0.0.1", 8080, true};
    const platform::Endpoint lan{"192.168.1.5", 80, false};
    const Case cases[] = {
        {"Host: 127.0.0.1:8080\r\n", loopback, true},
        {"host:LOCALHOST:8080 \r\n", loopback, true},
        {"Host: [::1]:8080\r\n", loopback, true},
        {"Host: 192.168.1.5\r\n", lan, true},
        {"Host: 192.168.1.5:80\r\n", lan, true},
        {"Host: rebound.example:8080\r\n", loopback, false},
        {"Host: rebound.example\r\n", lan, false},
        {"Host: 127.0.0.1:9090\r\n", loopback, false},
        {"Host: localhost\r\n", loopback, false},
        {"Host: 127.0.0.1:8080.rebound.example\r\n", loopback, false},
        {"Host: localhost:80\r\n", lan, false},
        {"Host:\r\n", loopback, false},
        {"", loopback, false},
        // Any header the request is judged by, given twice differently, makes it ambiguous.
        {"Host: 127.0.0.1:8080\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n", loopback, false},
    };
    const char* paths[] = {"/", "/left/10178", "/right/10178", "/image/web__s.gif", "/image/", "x"};
    for (const Case& c : cases) {
        server->served = c.served;
        for (const char* path : paths) {
            server->current_page = web::web_default_page;
            const std::string status = status_of(std::string("GET ") + path + " HTTP/1.1\r\n" + c.host_lines + "\r\n");
            if (c.answered) {
                EXPECT_NE(status, "HTTP/1.0 403 Forbidden") << c.host_lines << path;
            } else {
                EXPECT_EQ(status, "HTTP/1.0 403 Forbidden") << c.host_lines << path;
                EXPECT_EQ(server->current_page, web::web_default_page) << c.host_lines << path;
            }
        }
        EXPECT_EQ(pre_amp_change_taken(std::string(c.host_lines) + "X-Aurivox-Change: 1\r\n\r\n"), c.answered)
            << c.host_lines;
    }
}

// A request from a page of another site (its Origin, Referer or
// Sec-Fetch-Site says so) changes nothing the server keeps: no setting, no
// page selected for every viewer, no items marked as shown. The frameset and
// the images, which change nothing, are served to it.
TEST_F(WebRouting, RequestsFromOtherSitesChangeNothingTheServerKeeps) {
    const HeaderLinesCase cases[] = {
        {"", true},
        {"Origin: http://localhost:8080\r\nReferer: http://localhost:8080/right/10177\r\n"
         "Sec-Fetch-Site: same-origin\r\n", true},
        {"Referer: http://localhost:8080\r\nSec-Fetch-Site: none\r\n", true},
        {"Origin: http://127.0.0.1:9090\r\n", false},
        {"Origin: null\r\n", false},
        {"Referer: http://attacker.example/x\r\n", false},
        {"Referer: http://localhost:8080.attacker.example/\r\n", false},
        {"Referer: http://localhost:80800/\r\n", false},
        {"Sec-Fetch-Site: cross-site\r\n", false},
        {"Sec-Fetch-Site: same-site\r\n", false},
    };
    for (const HeaderLinesCase& c : cases) {
        const std::string lines = std::string("Host: localhost:8080\r\n") + c.lines;
        for (const char* path : {"/left/10178", "/right/10178"}) {
            server->current_page = web::web_default_page;
            const std::string status = status_of(std::string("GET ") + path + " HTTP/1.1\r\n" + lines + "\r\n");
            EXPECT_EQ(status, c.accepted ? "HTTP/1.0 200 OK" : "HTTP/1.0 403 Forbidden") << c.lines << path;
            EXPECT_EQ(server->current_page, c.accepted ? 10178 : web::web_default_page) << c.lines << path;
        }
        for (const char* path : {"/", "/image/web__s.gif"}) {
            const std::string status = status_of(std::string("GET ") + path + " HTTP/1.1\r\n" + lines + "\r\n");
            EXPECT_EQ(status, "HTTP/1.0 200 OK") << c.lines << path;
        }
        EXPECT_EQ(pre_amp_change_taken(lines + "X-Aurivox-Change: 1\r\n\r\n"), c.accepted) << c.lines;
    }
    // The settings page marks the items it shows only when it is served.
    std::fill(std::begin(server->on_page), std::end(server->on_page), uint8_t{0});
    reply_to("GET /right/10178 HTTP/1.1\r\nHost: localhost:8080\r\nSec-Fetch-Site: cross-site\r\n\r\n");
    EXPECT_EQ(std::count(std::begin(server->on_page), std::end(server->on_page), 1), 0);
    reply_to("GET /right/10178 HTTP/1.1\r\nHost: localhost:8080\r\nSec-Fetch-Site: same-origin\r\n\r\n");
    EXPECT_GT(std::count(std::begin(server->on_page), std::end(server->on_page), 1), 0);
}

// A change is taken only with the marking header's value exactly 1 (as the
// pages' script sends it) and the header lines whole.
TEST_F(WebRouting, AChangeNeedsTheMarkerExactlyOne) {
    const HeaderLinesCase cases[] = {
        {"X-Aurivox-Change: 1\r\n\r\n", true},
        {"x-aurivox-change:1\r\n\r\n", true},
        {"X-Aurivox-Change: \t 1\r\n\r\n", true},
        {"X-Aurivox-Change: 1\n\n", true},
        {"X-Aurivox-Change: 1\r\nX-Aurivox-Change: 1\r\n\r\n", true},
        {"\r\n", false},
        {"X-Aurivox-Change: 0\r\n\r\n", false},
        {"X-Aurivox-Change:\r\n\r\n", false},
        {"X-Aurivox-Change: \r\n\r\n", false},
        {"X-Aurivox-Change: 1 \r\n\r\n", false},
        {"X-Aurivox-Change: 1\t\r\n\r\n", false},
        {"X-Aurivox-Change: 1 1\r\n\r\n", false},
        {"X-Aurivox-Change: 1, 1\r\n\r\n", false},
        {"X-Aurivox-Change: 10\r\n\r\n", false},
        {"X-Aurivox-Change: 01\r\n\r\n", false},
        {"X-Aurivox-Change: +1\r\n\r\n", false},
        {"X-Aurivox-Change: 1.0\r\n\r\n", false},
        {"X-Aurivox-Change: 1x\r\n\r\n", false},
        {"X-Aurivox-Change: true\r\n\r\n", false},
        {"X-Aurivox-Changes: 1\r\n\r\n", false},
        {"X-Aurivox-Change: 1\r\nX-Aurivox-Change: 0\r\n\r\n", false},
        {"X-Aurivox-Change:\r\nX-Aurivox-Change: 1\r\n\r\n", false},
        // Not whole: the header lines never ended.
        {"X-Aurivox-Change: 1\r\n", false},
    };
    for (const HeaderLinesCase& c : cases) {
        EXPECT_EQ(pre_amp_change_taken(std::string("Host: 127.0.0.1:8080\r\n") + c.lines), c.accepted) << c.lines;
    }
}

// Header lines are read strictly: a folded line, a blank before a colon, a
// line that is no name, colon and value, and a second Host line (an equal
// one too) get 400, whatever the route, and change nothing; the one line of
// the reply names the fault. Read leniently, "X-Aurivox-Change: 1" folded
// into "1 0", or an "Origin : ..." line that goes unseen, let a change
// through.
TEST_F(WebRouting, HeaderLinesThatBreakTheSyntaxGet400AndChangeNothing) {
    const std::string host = "Host: 127.0.0.1:8080\r\n";
    const std::string marker = "X-Aurivox-Change: 1\r\n";
    struct Case {
        std::string lines;  // after the request line, before the empty line
        bool well_formed;
        const char* why = "";  // what the one line of a 400 names
    };
    const char* fold = "begins with a blank";
    const char* blank_before_colon = "a blank stands between a header name and its colon";
    const char* second_host = "more than one Host line";
    const Case cases[] = {
        {host + marker, true},
        {host + "User-Agent: a b\tc\r\n" + marker, true},
        {host + "X-Aurivox-Change: 1\r\n 0\r\n", false, fold},
        {host + "X-Aurivox-Change: 1\r\n\t0\r\n", false, fold},
        {host + marker + "Origin: http://127.0.0.1:8080\r\n http://evil.example\r\n", false, fold},
        {" " + host + marker, false, fold},
        {host + "Origin : http://evil.example\r\n" + marker, false, blank_before_colon},
        {host + "Origin\t: http://evil.example\r\n" + marker, false, blank_before_colon},
        {"Host : 127.0.0.1:8080\r\n" + marker, false, blank_before_colon},
        {host + "Sec-Fetch-Site : cross-site\r\n" + marker, false, blank_before_colon},
        {host + "Origin http://evil.example\r\n" + marker, false, "a character that names cannot hold"},
        {host + ": http://evil.example\r\n" + marker, false, "no name before its colon"},
        {host + "Ori\"gin: http://evil.example\r\n" + marker, false, "a character that names cannot hold"},
        {host + "Origin\x01: http://evil.example\r\n" + marker, false, "control byte"},
        {host + host + marker, false, second_host},
        {host + "host: 127.0.0.1:8080\r\n" + marker, false, second_host},
        {host + "Host: rebound.example:8080\r\n" + marker, false, second_host},
        {"Host:\r\n" + host + marker, false, second_host},
    };
    auto& pre_amp = dynamic_cast<FloatParam&>(*table->registry->item_by_id(6));
    for (const Case& c : cases) {
        const std::string expected = c.well_formed ? "HTTP/1.0 200 OK" : "HTTP/1.0 400 Bad Request";
        const float before = pre_amp.value;
        const std::string target = before == 20.0f ? "/6=0.25" : "/6=0.5";
        EXPECT_EQ(status_of("POST " + target + " HTTP/1.1\r\n" + c.lines + "\r\n"), expected) << c.lines;
        EXPECT_EQ(pre_amp.value != before, c.well_formed) << c.lines;
        for (const char* path : {"/", "/left/10178", "/right/10178", "/image/web__s.gif", "x"}) {
            server->current_page = web::web_default_page;
            const std::string reply = reply_to(std::string("GET ") + path + " HTTP/1.1\r\n" + c.lines + "\r\n");
            const std::string status = reply.substr(0, reply.find("\r\n"));
            if (c.well_formed) {
                EXPECT_NE(status, "HTTP/1.0 400 Bad Request") << c.lines << path;
            } else {
                EXPECT_EQ(status, expected) << c.lines << path;
                EXPECT_EQ(server->current_page, web::web_default_page) << c.lines << path;
                // One line that says why.
                EXPECT_EQ(std::count(reply.begin() + reply.find("\r\n\r\n") + 4, reply.end(), '\n'), 1) << reply;
                EXPECT_NE(reply.find(c.why, reply.find("\r\n\r\n")), std::string::npos) << c.lines << path << reply;
            }
        }
    }
}

// A control byte (any byte below a blank but the tab, and DEL; a carriage
// return but the one that ends a line) in the request line or a header line
// gets 400 on every route and changes nothing: no setting, no page selected,
// no item marked as shown. A reader that ends a line at a lone carriage
// return sees "Origin: http://evil.example" as a header of its own, and one
// that ends the text at a NUL a request line or a value this server does
// not; read as here, the same request would pass.
TEST_F(WebRouting, ControlBytesInTheRequestLineOrAHeaderLineGet400AndChangeNothing) {
    const std::string host = "Host: 127.0.0.1:8080\r\n";
    const std::string marker = "X-Aurivox-Change: 1\r\n";
    using namespace std::string_literals;
    struct Case {
        std::string after_path;  // the rest of the request line, its line end included
        std::string lines;       // the header lines, the Host line's place marked by "{host}"
        bool whole = true;       // the empty line that ends the header lines follows
    };
    const Case refused[] = {
        // In a header value: a lone carriage return, a NUL and the other control bytes.
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\rOrigin: http://evil.example\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\0c\r\n"s},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\x01\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\bc\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\vc\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\fc\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: \x1b[0m\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\x1f\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\x7f\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\r\r\n"},
        {" HTTP/1.1\n", "{host}" + marker + "X-A: \rb\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "\r\r\n"},
        // In the values this server judges a request by, and in a name.
        {" HTTP/1.1\r\n", "Host: 127.0.0.1:8080\0\r\n"s + marker},
        {" HTTP/1.1\r\n", "Host: 127.0.0.1:8080\rX: y\r\n" + marker},
        {" HTTP/1.1\r\n", "{host}" + "X-Aurivox-Change: 1\0\r\n"s},
        {" HTTP/1.1\r\n", "{host}X-Aurivox-Change: 1\r\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "Origin: http://127.0.0.1:8080\0.evil.example\r\n"s},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-\0A: b\r\n"s},
        // In the last line of a request whose header lines never ended.
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: b\0c"s, false},
        // In the request line: in or after the path, in or after the version.
        {"\0 HTTP/1.1\r\n"s, "{host}" + marker},
        {"\0/x HTTP/1.1\r\n"s, "{host}" + marker},
        {"\r HTTP/1.1\r\n", "{host}" + marker},
        {"\rOrigin: http://evil.example HTTP/1.1\r\n", "{host}" + marker},
        {"\x01 HTTP/1.1\r\n", "{host}" + marker},
        {"\x7f HTTP/1.1\r\n", "{host}" + marker},
        {" HTTP/1.1\0\r\n"s, "{host}" + marker},
        {" HTTP/1.1\r\r\n", "{host}" + marker},
        {" HTTP/1.1\x0b\n", "{host}" + marker},
        {" HTTP/\x1b" "1.1\r\n", "{host}" + marker},
    };
    // Bytes that are no control bytes, and the two line ends: taken.
    const Case taken[] = {
        {" HTTP/1.1\r\n", "{host}" + marker + "User-Agent: a\tb\r\n"},
        {" HTTP/1.1\r\n", "{host}" + marker + "X-A: caf\xe9 \x80\xff~\r\n"},
        {"\t HTTP/1.1\n", "{host}" + marker},
        {" HTTP/1.1\n", "Host: 127.0.0.1:8080\n" "X-Aurivox-Change: 1\n"},
    };
    auto& pre_amp = dynamic_cast<FloatParam&>(*table->registry->item_by_id(6));
    auto request = [&](const std::string& method_and_path, const Case& c) {
        std::string lines = c.lines;
        if (const std::size_t at = lines.find("{host}"); at != std::string::npos) lines.replace(at, 6, host);
        return method_and_path + c.after_path + lines + (c.whole ? "\r\n" : "");
    };
    // The request with its control bytes and bytes above 0x7E shown as \xNN.
    auto label = [](const std::string& bytes) {
        std::string shown;
        for (unsigned char b : bytes) {
            if (b >= 0x20 && b < 0x7f) {
                shown += static_cast<char>(b);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", b);
                shown += hex;
            }
        }
        return shown;
    };
    for (const Case& c : refused) {
        const float before = pre_amp.value;
        const std::string target = before == 20.0f ? "/6=0.25" : "/6=0.5";
        const std::string change_request = request("POST " + target, c);
        const std::string reply = reply_to(change_request);
        EXPECT_EQ(reply.rfind("HTTP/1.0 400 Bad Request\r\n", 0), 0u) << label(change_request) << "\n" << reply;
        EXPECT_EQ(pre_amp.value, before) << label(change_request);
        // One line that says why.
        EXPECT_EQ(std::count(reply.begin() + reply.find("\r\n\r\n") + 4, reply.end(), '\n'), 1) << reply;
        std::fill(std::begin(server->on_page), std::end(server->on_page), uint8_t{0});
        for (const char* path : {"GET /", "GET /left/10178", "GET /right/10178", "GET /image/web__s.gif", "GET x"}) {
            server->current_page = web::web_default_page;
            const std::string bytes = request(path, c);
            EXPECT_EQ(status_of(bytes), "HTTP/1.0 400 Bad Request") << label(bytes);
            EXPECT_EQ(server->current_page, web::web_default_page) << label(bytes);
        }
        EXPECT_EQ(std::count(std::begin(server->on_page), std::end(server->on_page), 1), 0) << label(change_request);
    }
    for (const Case& c : taken) {
        const float before = pre_amp.value;
        const std::string target = before == 20.0f ? "/6=0.25" : "/6=0.5";
        const std::string change_request = request("POST " + target, c);
        EXPECT_EQ(status_of(change_request), "HTTP/1.0 200 OK") << label(change_request);
        EXPECT_NE(pre_amp.value, before) << label(change_request);
    }
}

// Each reply's status line, byte for byte as a client reads it: the tests
// that compare a reply with the server's own constants would pass whatever
// status those held.
TEST_F(WebRouting, EveryReplyBeginsWithItsStatusLine) {
    std::string many_pairs = "/";
    for (int k = 0; k < 257; ++k) many_pairs += "10170=0&";
    struct Case {
        std::string request;
        const char* status_line;
    };
    const Case cases[] = {
        {with_host("GET / HTTP/1.0"), "HTTP/1.0 200 OK\r\n"},
        {with_host("GET /image/web__s.gif HTTP/1.0"), "HTTP/1.0 200 OK\r\n"},
        {with_host("GET x HTTP/1.0"), "HTTP/1.0 404 NOT FOUND\r\n"},
        {"GET / HTTP/1.0\r\nHost: rebound.example:8080\r\n\r\n", "HTTP/1.0 403 Forbidden\r\n"},
        {"GET / HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nHost: 127.0.0.1:8080\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {change(many_pairs), "HTTP/1.0 414 Request-URI Too Long\r\n"},
        {"GET /left/10178?" + std::string(web::web_receive_limit, 'A'),
         "HTTP/1.0 431 Request Header Fields Too Large\r\n"},
    };
    for (const Case& c : cases) {
        const std::string reply = reply_to(c.request.substr(0, web::web_receive_limit));
        EXPECT_EQ(reply.substr(0, std::strlen(c.status_line)), c.status_line) << c.request.substr(0, 60);
    }
}

// A request that fills the receive limit before its header lines end is
// refused with 431 on every route: what it carried beyond the limit (an
// Origin, a Referer, a Sec-Fetch-Site of another site) is unknown. A page of
// another site that pads the address could otherwise select the page every
// viewer is shown, or get a working settings page in its frame. A request
// whose header lines ended within the limit is served, however long its body.
TEST_F(WebRouting, ARequestCutAtTheReceiveLimitIsRefusedAndChangesNothing) {
    auto& pre_amp = dynamic_cast<FloatParam&>(*table->registry->item_by_id(6));
    // The rest of the request, beyond the limit, as a page of another site sends it.
    const std::string foreign = " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://evil.example\r\n"
                                "Sec-Fetch-Site: cross-site\r\nX-Aurivox-Change: 1\r\n\r\n";
    auto cut = [&](const std::string& method_and_path) {
        std::string request = method_and_path + "?" + std::string(8100, 'A') + foreign;
        request.resize(web::web_receive_limit);
        return request;
    };
    std::fill(std::begin(server->on_page), std::end(server->on_page), uint8_t{0});
    for (const char* request : {"GET /left/10178", "GET /right/10178", "GET /left/", "GET /", "POST /6=1.0",
                                "GET /image/web__s.gif", "GET x"}) {
        server->current_page = web::web_default_page;
        const float before = pre_amp.value;
        EXPECT_EQ(reply_to(cut(request)), std::string(web::web_cut_request_reply)) << request;
        EXPECT_EQ(server->current_page, web::web_default_page) << request;
        EXPECT_EQ(pre_amp.value, before) << request;
    }
    EXPECT_EQ(std::count(std::begin(server->on_page), std::end(server->on_page), 1), 0);
    // Ended by its sender before its header lines did: not whole, so it
    // selects no page either.
    server->current_page = web::web_default_page;
    EXPECT_EQ(status_of("GET /left/10178 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"), "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(server->current_page, web::web_default_page);
    // Whole header lines and a body up to the limit and beyond: served.
    std::string with_body = "POST /right/10178 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n";
    with_body += std::string(web::web_receive_limit - with_body.size(), 'b');
    EXPECT_EQ(status_of(with_body), "HTTP/1.0 200 OK");
    EXPECT_EQ(server->current_page, 10178);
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
