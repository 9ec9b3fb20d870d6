// The connections the server keeps side by side follow the process's
// open-file limit: that limit less the 256 handles kept for the rest of the
// program, at least 16 and at most 1,024. Each server runs in a child
// process of its own whose limit is set, so the limit stays there.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "raw_http_client.h"
#include "web/web_server_thread.h"
#include "web_test_registry.h"

namespace {

// A server in a child process whose open-file limit is `limit`; it serves
// until `end` closes its control pipe.
class LimitedServer {
public:
    explicit LimitedServer(std::size_t limit) {
        int ready[2], control[2];
        if (pipe(ready) != 0 || pipe(control) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            close(ready[0]);
            close(control[1]);
            serve_in_child(limit, ready[1], control[0]);
            _exit(0);
        }
        close(ready[1]);
        close(control[0]);
        control_ = control[1];
        Report report{};
        if (read(ready[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report)) report_ = report;
        close(ready[0]);
    }
    ~LimitedServer() { end(); }
    LimitedServer(const LimitedServer&) = delete;
    LimitedServer& operator=(const LimitedServer&) = delete;

    bool limit_set() const { return report_.limit_set != 0; }
    uint16_t port() const { return report_.port; }
    // Stops the server; the child's exit code.
    int end() {
        if (pid_ <= 0) return exit_code_;
        close(control_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return exit_code_;
    }

private:
    struct Report {
        uint8_t limit_set;
        uint16_t port;
    };

    static void serve_in_child(std::size_t limit, int ready, int control) {
        Report report{};
        report.limit_set = platform::set_open_handle_limit(limit) ? 1 : 0;
        {
            web_test::SmallTable table;
            web::WebServerThread web;
            web::WebServer& s = web.server();
            s.registry = &table.registry;
            s.bind_address = "127.0.0.1";
            s.port = 0;
            s.messages = nullptr;
            std::string error;
            if (report.limit_set && web.start(error)) report.port = web.port();
            if (write(ready, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(1);
            char byte = 0;
            while (read(control, &byte, 1) > 0) {
            }
        }
        close(ready);
        close(control);
    }

    pid_t pid_ = -1;
    int control_ = -1;
    Report report_{};
    int exit_code_ = -1;
};

// Nothing has come from the peer of `s`, not even its end.
bool still_open(int s) {
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// The server keeps as many silent connections as its slots, dropping none;
// one more takes the place of the oldest, and is served.
TEST(WebServerHandleLimit, TheSlotsAreTheOpenFileLimitLess256AtLeast16AndAtMost1024) {
    struct Case {
        std::size_t limit;
        std::size_t slots;
    };
    const Case cases[] = {{300, 44}, {266, 16}, {100, 16}, {2000, 1024}};
    for (const Case& c : cases) {
        // This side holds a handle for each of the server's slots.
        if (platform::open_handle_limit() < c.slots + 64 && !platform::set_open_handle_limit(c.slots + 64))
            GTEST_SKIP() << "this process cannot hold " << c.slots << " connections";
        LimitedServer server(c.limit);
        if (!server.limit_set()) GTEST_SKIP() << "the open-file limit cannot be set to " << c.limit;
        ASSERT_NE(server.port(), 0) << c.limit;
        std::vector<int> silent;
        for (std::size_t k = 0; k < c.slots; ++k) {
            silent.push_back(raw_http::connect_local(server.port()));
            ASSERT_GE(silent.back(), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (std::size_t k = 0; k < silent.size(); ++k) EXPECT_TRUE(still_open(silent[k])) << c.limit << ": " << k;
        const int one_more = raw_http::connect_local(server.port());
        ASSERT_GE(one_more, 0);
        EXPECT_TRUE(raw_http::dropped_without_reply(silent.front(), 2000)) << c.limit;
        for (std::size_t k = 1; k < silent.size(); ++k) EXPECT_TRUE(still_open(silent[k])) << c.limit << ": " << k;
        raw_http::send_text(one_more, raw_http::page_request(server.port(), "x"));
        EXPECT_EQ(raw_http::read_all(one_more, 10000), std::string(web::web_not_found_reply)) << c.limit;
        close(one_more);
        for (int s : silent) close(s);
        EXPECT_EQ(server.end(), 0) << c.limit;
    }
}

}  // namespace
