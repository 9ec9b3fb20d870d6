// What the web pages send, captured: a sink that keeps every piece, a server
// around a registry, and helpers to read the pages back (golden files, the
// script blocks, node).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/build_paths.h"
#include "web/web_server.h"

namespace page_capture {

struct CapturingSink : web::WebSink {
    std::string text;
    std::vector<std::string> pieces;
    void write(const char* data, std::size_t size) override {
        text.append(data, size);
        pieces.emplace_back(data, size);
    }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Compares a page text with its golden file in tests/web/golden/;
// AURIVOX_UPDATE_GOLDEN=1 writes the file instead.
inline void expect_golden(const std::string& name, const std::string& text) {
    const std::string path = std::string(build_paths::source_dir) + "/tests/web/golden/" + name;
    if (const char* update = std::getenv("AURIVOX_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        write_file(path, text);
        return;
    }
    const std::string golden = read_file(path);
    ASSERT_FALSE(golden.empty()) << path << " is missing (AURIVOX_UPDATE_GOLDEN=1 writes it)";
    EXPECT_EQ(text, golden) << "differs from " << path;
}

// The contents of every <script type="text/javascript"> block with a body,
// joined in page order.
inline std::string script_blocks(const std::string& page) {
    const std::string open = "<script type=\"text/javascript\">\n";
    std::string script;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        std::size_t end = page.find("</script>", at);
        if (end == std::string::npos) break;
        script.append(page, at, end - at);
        at = end;
    }
    return script;
}

inline bool have_node() {
    return std::system("node --version > /dev/null 2>&1") == 0;
}

// Runs a shell command; its standard output and exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};
inline CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

inline std::string harness_path() {
    return std::string(build_paths::source_dir) + "/tests/web/widget_script_harness.js";
}

inline int count(const std::string& text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace page_capture
