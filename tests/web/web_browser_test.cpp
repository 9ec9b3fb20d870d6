// The settings pages in headless Chromium against the test host: the checks
// are in browser/web_browser_check.mjs (frames, a yes/no click and reload, a
// slider drag read back from the engine, an index link, a script-injecting
// text). Needs Debian's chromium and playwright-core in build-node
// (./test.sh installs both); skipped without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

TEST(WebBrowser, SlowFramesClicksDragsLinksAndInjectedTextInChromium) {
    const std::string source = AURIVOX_SOURCE_DIR;
    const std::string modules = source + "/build-node/node_modules";
    const std::string browser = "/usr/bin/chromium";
    if (!std::filesystem::exists(browser) || !std::filesystem::exists(modules + "/playwright-core") ||
        std::system("node --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs node, " << browser << " and " << modules << "/playwright-core";
    }
    const std::string command = "node " + source + "/tests/web/browser/web_browser_check.mjs " + AURIVOX_WEB_HOST +
                                " " + browser + " " + modules + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find(" passed, 0 failed"), std::string::npos) << output;
}

}  // namespace
