// The server as the test host runs it (the engine with the full table and
// the console defaults, audio on its own thread): curl fetches every page of
// the table, and a setting request reaches the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "page_capture.h"
#include "raw_http_client.h"
#include "web_host_process.h"
#include "web_test_registry.h"

namespace {

std::vector<int32_t> page_ids() {
    web_test::FullTable table;
    std::vector<int32_t> ids;
    for (int k = 0; k < table.registry->item_count(); ++k) {
        const ParamItem* item = table.registry->item_at_index(k);
        if (item->type_code == type_page_item && item->id >= 0) ids.push_back(item->id);
    }
    return ids;
}

TEST(WebHost, CurlFetchesEveryPageOfTheTable) {
    if (std::system("curl --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
    WebHostProcess host;
    ASSERT_NE(host.port(), 0);
    const std::vector<int32_t> ids = page_ids();
    ASSERT_GT(ids.size(), 50u);
    const std::string base = "http://127.0.0.1:" + std::to_string(host.port());
    std::vector<std::string> paths = {"/", "/image/web__s.gif"};
    for (int32_t id : ids) {
        paths.push_back("/left/" + std::to_string(id));
        paths.push_back("/right/" + std::to_string(id));
    }
    std::string command = "curl -sS --fail --http1.0 --max-time 60 -w '%{http_code} %{size_download}\\n'";
    for (const std::string& path : paths) command += " -o /dev/null " + base + path;
    const auto [status, output] = page_capture::run_command(command);
    EXPECT_EQ(status, 0) << output;
    std::istringstream lines(output);
    int code = 0;
    long size = 0;
    size_t fetched = 0;
    while (lines >> code >> size) {
        EXPECT_EQ(code, 200) << "fetch " << fetched;
        EXPECT_GT(size, 0) << "fetch " << fetched;
        ++fetched;
    }
    EXPECT_EQ(fetched, 2 * ids.size() + 2) << output;
    EXPECT_EQ(host.quit(), 0);
}

TEST(WebHost, ASliderRequestReachesTheRunningEngine) {
    WebHostProcess host;
    ASSERT_NE(host.port(), 0);
    // The pre-amplifier (0 to 40, linear): the middle of its slider is 20.
    const std::string reply = raw_http::exchange(host.port(), raw_http::change_request(host.port(), "/6=0.5"));
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
    EXPECT_EQ(host.ask("value 6"), "20");
    raw_http::exchange(host.port(), raw_http::change_request(host.port(), "/6=0.25"));
    EXPECT_EQ(host.ask("value 6"), "10");
    EXPECT_EQ(host.ask("value 99999"), "none");
    EXPECT_EQ(host.quit(), 0);
}

}  // namespace
