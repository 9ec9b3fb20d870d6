// The settings pages in headless Chromium against the test host: the checks
// are in browser/web_browser_check.mjs (frames, a yes/no click and reload, a
// slider drag read back from the engine, an index link, a script-injecting
// text) and browser/web_attacker_check.mjs (pages of another origin try to
// change settings with images, forms, fetches and a navigation; nothing
// changes, while the interface's own page still does). Needs Debian's
// chromium and playwright-core in build-node (./test.sh installs both);
// skipped without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "page_capture.h"
#include "support/build_paths.h"

namespace {

// Runs one check script; its output, or a reason to skip.
void run_browser_check(const std::string& script) {
    const std::string source = build_paths::source_dir;
    const std::string modules = source + "/build-node/node_modules";
    const std::string browser = "/usr/bin/chromium";
    if (!std::filesystem::exists(browser) || !std::filesystem::exists(modules + "/playwright-core") ||
        std::system("node --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs node, " << browser << " and " << modules << "/playwright-core";
    }
    const std::string command = "node " + source + "/tests/web/browser/" + script + " " + build_paths::web_host + " " +
                                browser + " " + modules;
    const auto [status, output] = page_capture::run_command(command);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(" passed, 0 failed"), std::string::npos) << output;
}

TEST(WebBrowser, SlowFramesClicksDragsLinksAndInjectedTextInChromium) {
    run_browser_check("web_browser_check.mjs");
}

TEST(WebBrowser, SlowPagesOfAnotherOriginChangeNoSetting) { run_browser_check("web_attacker_check.mjs"); }

}  // namespace
