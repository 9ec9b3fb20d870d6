// The program with its web interface switched on: it listens on loopback
// from the moment its settings are read (before the input has delivered any
// audio, and says so under -q too), serves pages and setting requests while
// a stream is fed slowly through a pipe, stops listening when the switch is
// turned off from the page, and still writes exactly the input's length. Off
// by default; a port that is taken is reported and processing goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "support/audio_files.h"
#include "../web/raw_http_client.h"
#include "web/web_server.h"

namespace {

using namespace test_support;

// The program as a child: standard input a pipe the test writes when it
// likes, standard error read line by line, the output a file.
class SlowFedProgram {
public:
    SlowFedProgram(const TempDir& folder, std::vector<std::string> args) {
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], err[2];
        if (pipe(in) != 0 || pipe(err) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], err[0], err[1]}) close(fd);
            if (chdir(folder.file("").c_str()) != 0) _exit(126);
            setenv("HOME", folder.file("").c_str(), 1);
            setenv("USERPROFILE", folder.file("").c_str(), 1);
            std::vector<char*> argv;
            std::string name = "aurivox";
            argv.push_back(name.data());
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(e2e::program_path(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(err[1]);
        to_child_ = in[1];
        from_err_ = err[0];
    }
    ~SlowFedProgram() {
        if (to_child_ >= 0) close(to_child_);
        if (from_err_ >= 0) close(from_err_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void feed(const Bytes& bytes, size_t from, size_t to) {
        size_t at = from;
        while (at < to) {
            const ssize_t n = write(to_child_, bytes.data() + at, to - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    }
    void end_input() {
        close(to_child_);
        to_child_ = -1;
    }

    // Reads standard error until it holds `text` followed by a number (or
    // 60 s pass); the number, or -1.
    int wait_for_number_after(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const size_t at = err_.find(text);
            if (at != std::string::npos) {
                const size_t end = err_.find_first_not_of("0123456789", at + text.size());
                if (end != std::string::npos && end > at + text.size()) {
                    return std::stoi(err_.substr(at + text.size(), end - at - text.size()));
                }
            }
            if (std::chrono::steady_clock::now() >= deadline || !read_some(200)) return -1;
        }
    }

    // Waits for the end; the exit code, standard error complete.
    int finish() {
        while (read_some(60000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& err() const { return err_; }

private:
    bool read_some(int timeout_ms) {
        if (from_err_ < 0) return false;
        pollfd p{from_err_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return true;
        char chunk[4096];
        const ssize_t n = read(from_err_, chunk, sizeof chunk);
        if (n <= 0) {
            close(from_err_);
            from_err_ = -1;
            return false;
        }
        err_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_err_ = -1;
    std::string err_;
};

// Three seconds of a stereo ramp as a WAVE stream.
Bytes wave_stream(size_t samples) {
    const auto size = static_cast<std::uint32_t>(2 * samples);
    return concat(riff(4 + 24 + 8 + size, {chunk("fmt ", fmt_body(16)), data_header(size)}), ramp_bytes(samples));
}

TEST(ProgramWeb, ServesFromStartUpWhileAStreamIsProcessed) {
    TempDir folder;
    const std::string text = "[Aurivox Configuration]\r\nEnable web interface=1\r\nPort=0\r\n";
    write_file(folder.file("web.vxs"), Bytes(text.begin(), text.end()));
    const size_t samples = 3 * 88200;
    const Bytes input = wave_stream(samples);
    SlowFedProgram program(folder, {"-", folder.file("out.wav"), "-q", "-s", folder.file("web.vxs")});
    // Nothing fed yet: the server answers all the same, and -q does not hide it.
    const int listening = program.wait_for_number_after("Web interface: http://127.0.0.1:");
    ASSERT_GT(listening, 0) << program.err();
    const auto port = static_cast<uint16_t>(listening);
    const std::string page_header(web::web_page_header);
    const std::string frameset = raw_http::exchange(port, raw_http::page_request(port, "/"));
    EXPECT_EQ(frameset.compare(0, page_header.size(), page_header), 0) << frameset.substr(0, 200);
    EXPECT_NE(frameset.find("<FRAMESET"), std::string::npos);
    const std::string settings = raw_http::exchange(port, raw_http::page_request(port, "/right/10178"));
    EXPECT_EQ(settings.compare(0, page_header.size(), page_header), 0);
    EXPECT_GT(settings.size(), 1000u);
    const std::string change = raw_http::exchange(port, raw_http::change_request(port, "/6=0.5"));
    EXPECT_EQ(change.compare(0, page_header.size(), page_header), 0) << change;
    EXPECT_EQ(raw_http::exchange(port, raw_http::page_request(port, "/image/")), std::string(web::web_not_found_reply));
    // A name of another site pointed here reads nothing; a change marked
    // otherwise than with 1 is not taken.
    const std::string refused(web::web_refused_header);
    const std::string rebound = raw_http::exchange(
        port, "GET /right/10178 HTTP/1.0\r\nHost: rebound.example:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(rebound.compare(0, refused.size(), refused), 0) << rebound.substr(0, 200);
    std::string unmarked = raw_http::change_request(port, "/6=0.25");
    unmarked.replace(unmarked.find("Change: 1"), 9, "Change: 0");
    const std::string not_taken = raw_http::exchange(port, unmarked);
    EXPECT_EQ(not_taken.compare(0, refused.size(), refused), 0) << not_taken.substr(0, 200);

    // The audio, slowly, with requests in between.
    const size_t step = 2 * 22050;
    for (size_t at = 0; at < input.size(); at += step) {
        program.feed(input, at, std::min(input.size(), at + step));
        const std::string index = raw_http::exchange(port, raw_http::page_request(port, "/left/10177"));
        EXPECT_EQ(index.compare(0, page_header.size(), page_header), 0);
    }
    // Switched off from the page: the reply comes, then nothing listens.
    const std::string off = raw_http::exchange(port, raw_http::change_request(port, "/524=0"));
    EXPECT_EQ(off.compare(0, page_header.size(), page_header), 0);
    bool closed = false;
    for (int k = 0; k < 100 && !closed; ++k) {
        const int s = raw_http::connect_local(port);
        closed = s < 0;
        if (s >= 0) close(s);
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(closed);
    program.end_input();
    EXPECT_EQ(program.finish(), 0) << program.err();
    EXPECT_EQ(program.err().find("Error"), std::string::npos) << program.err();
    EXPECT_EQ(read_file(folder.file("out.wav")).size(), input.size());
}

TEST(ProgramWeb, OffByDefaultAndWhereItListensIsSaid) {
    TempDir folder;
    const Bytes input = wave_stream(44100);
    e2e::ProgramCall call;
    call.folder = folder.file("");
    call.input = input;
    call.args = {"-", "-", "-q", "-s", ""};
    const e2e::ProgramResult plain = e2e::run_executable(e2e::program_path(), "aurivox", call);
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.err.find("Web interface"), std::string::npos);

    // A port someone else listens on.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length);
    const std::string port = std::to_string(ntohs(a.sin_port));
    struct Case {
        std::string port;
        std::optional<std::string> address;  // AURIVOX_WEB_ADDRESS
        std::string said;
    };
    const Case cases[] = {
        {port, std::nullopt, "Error: the web interface cannot listen on port " + port},
        {"0", "0.0.0.0", "Web interface: listening on 0.0.0.0 (every interface), port "},
        {"0", "localhost", "Error: the web interface cannot listen on port 0 (not an IPv4 or IPv6 address: localhost)"},
    };
    for (const Case& c : cases) {
        const std::string text = "[Aurivox Configuration]\r\nEnable web interface=1\r\nPort=" + c.port + "\r\n";
        write_file(folder.file("web.vxs"), Bytes(text.begin(), text.end()));
        call.args = {"-", "-", "-q", "-s", folder.file("web.vxs")};
        call.env["AURIVOX_WEB_ADDRESS"] = c.address;
        const e2e::ProgramResult run = e2e::run_executable(e2e::program_path(), "aurivox", call);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out.size(), input.size());
    }
    close(taken);
}

}  // namespace
