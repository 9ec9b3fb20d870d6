// The console defaults on 60 s of audio through a pipe with the web
// interface on: alone, and while a client sends setting requests of 256
// pairs back to back, on the loopback address. Two kinds of request: the
// pre-amplifier's slider moved 256 times, and the classic multiband
// compressor's band frequencies moved 256 times (each such pair gives the
// frequency-order pass work). A run with the interface off is timed too,
// for reference. The runs are interleaved round by round; printed are the
// median times and requests answered per second, and the median over the
// rounds of each run's speed against the interface alone in the same round
// (the share of its speed that the requests leave the audio; goal >= 0.9).
// A further run has a flood of silent connections instead of the client:
// 2,000 a second, each held open 100 ms by a peer that sends nothing.
//
//   web_requests_bench [ROUNDS [PROGRAM]]   5 rounds of this build's program by default
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_audio.h"
#include "loopback_port.h"

namespace {

constexpr int audio_seconds = 60;
constexpr int pairs_per_request = 256;

enum class Client { none, pre_amplifier, band_frequencies, silent_flood };

// The silent flood: connections opened this far apart, each held this long.
constexpr std::chrono::microseconds flood_spacing{500};
constexpr std::chrono::milliseconds flood_silence{100};

// The program run (this build's unless named on the command line).
std::string program = AURIVOX_BINARY;

struct Mode {
    const char* name;
    bool web;
    Client client;
};

struct Run {
    double seconds = 0;
    long requests = 0;
};

std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
}

// A settings file of the console defaults (exported by the program), with
// the web interface on at `port` when `port` is not 0.
std::string console_defaults(const std::filesystem::path& folder, int port) {
    const std::string defaults = (folder / "defaults.vxs").string();
    const std::string export_command = program + " -q -s '' -x " + defaults + " 2>/dev/null";
    if (std::system(export_command.c_str()) != 0) std::abort();
    if (port == 0) return defaults;
    std::ifstream in(defaults);
    std::string line, text;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("Enable web interface=")) line = "Enable web interface=1";
        if (line.starts_with("Port=")) line = "Port=" + std::to_string(port);
        text += line + "\r\n";
    }
    const std::string path = (folder / "web.vxs").string();
    std::ofstream(path) << text;
    return path;
}

// One request of 256 pairs; `round` varies the values so that every request
// changes the settings.
std::string request_text(Client client, int port, long round) {
    std::string path = "/";
    for (int k = 0; k < pairs_per_request; ++k) {
        char pair[32];
        if (client == Client::pre_amplifier) {
            std::snprintf(pair, sizeof pair, "6=%.2f", 0.5 + 0.01 * ((k + round) % 2));
        } else {
            // Bands 1 to 10 (ids 320 to 329), each a little above the one below.
            std::snprintf(pair, sizeof pair, "%d=%.3f", 320 + k % 10, 0.3 + 0.04 * (k % 10) + 0.01 * (round % 2));
        }
        if (k) path += '&';
        path += pair;
    }
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nX-Aurivox-Change: 1\r\n\r\n";
}

// Opens a connection to the loopback address and `port`; -1 when that fails.
int connect_loopback(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    if (s >= 0) close(s);
    return -1;
}

// Silent connections until `done`, each reset when its time is up (no
// TIME_WAIT, which at this rate would use up the loopback's ports); the
// number opened.
long silent_flood(int port, const std::atomic<bool>& done) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<int, Clock::time_point>> held;
    std::size_t first = 0;
    long opened = 0;
    auto next = Clock::now();
    const linger abort_on_close{1, 0};
    while (!done.load()) {
        std::this_thread::sleep_until(next);
        next += flood_spacing;
        const auto now = Clock::now();
        for (; first < held.size() && held[first].second <= now; ++first) {
            setsockopt(held[first].first, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
            close(held[first].first);
        }
        if (first > 4096) {
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(first));
            first = 0;
        }
        const int s = connect_loopback(port);
        if (s >= 0) {
            held.emplace_back(s, now + flood_silence);
            ++opened;
        }
    }
    for (; first < held.size(); ++first) close(held[first].first);
    return opened;
}

// Sends requests one after the other until `done`; the number answered.
long send_requests(Client client, int port, const std::atomic<bool>& done) {
    if (client == Client::silent_flood) return silent_flood(port, done);
    long answered = 0;
    char reply[65536];
    for (long round = 0; !done.load(); ++round) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // The server does not listen yet.
            if (s >= 0) close(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const std::string text = request_text(client, port, round);
        if (send(s, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
            ssize_t got = 0, total = 0;
            while ((got = recv(s, reply, sizeof reply, 0)) > 0) total += got;
            if (total > 0 && std::string(reply, 15) == "HTTP/1.0 200 OK") ++answered;
        }
        close(s);
    }
    return answered;
}

Run run_program(const Mode& mode, const std::vector<unsigned char>& audio, const std::filesystem::path& folder) {
    const int port = mode.web ? bench_net::free_port() : 0;
    const std::string settings = console_defaults(folder, port);
    int in[2], err[2];
    if (pipe(in) != 0 || pipe(err) != 0) std::abort();
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        const int out = open("/dev/null", O_WRONLY);
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], err[0], err[1], out}) close(fd);
        setenv("HOME", folder.c_str(), 1);
        setenv("USERPROFILE", folder.c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        execl(program.c_str(), "aurivox", "-q", "-s", settings.c_str(), "-", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < audio.size()) {
            const ssize_t n = write(in[1], audio.data() + at, audio.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        close(in[1]);
    });
    // The client until the end; its first requests wait for the server.
    std::atomic<bool> done{false};
    long answered = 0;
    std::thread client;
    if (mode.client != Client::none)
        client = std::thread([&] { answered = send_requests(mode.client, port, done); });
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(err[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    done.store(true);
    if (client.joinable()) client.join();
    writer.join();
    close(err[0]);
    if (status != 0) {
        std::fprintf(stderr, "the program failed (%d): %s\n", status, text.c_str());
        std::exit(1);
    }
    run.requests = answered;
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2) program = argv[2];
    std::string pattern = (std::filesystem::temp_directory_path() / "aurivox-web-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path folder = pattern;
    const std::vector<unsigned char> audio = bench_audio::sweep_and_noise_wave(audio_seconds);

    const Mode modes[] = {
        {"interface on, no client", true, Client::none},
        {"interface on, pre-amplifier requests", true, Client::pre_amplifier},
        {"interface on, band-frequency requests", true, Client::band_frequencies},
        {"interface on, silent flood (count: opened)", true, Client::silent_flood},
        {"interface off", false, Client::none},
    };
    constexpr int mode_count = sizeof modes / sizeof modes[0];
    std::vector<double> seconds[mode_count], rates[mode_count];
    for (int r = 0; r < rounds; ++r) {
        // Each round starts with another mode, so that none always runs first.
        for (int k = 0; k < mode_count; ++k) {
            const int m = (k + r) % mode_count;
            const Run run = run_program(modes[m], audio, folder);
            seconds[m].push_back(run.seconds);
            rates[m].push_back(run.requests / run.seconds);
        }
    }
    std::filesystem::remove_all(folder);

    std::printf("%s; %d s of audio through a pipe, console defaults, %d rounds interleaved, medians\n",
                processor_name().c_str(), audio_seconds, rounds);
    // The speed ratio of each round (against the interface alone in the same
    // round, which a passing load slows alike), then their median.
    for (int m = 0; m < mode_count; ++m) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) ratios.push_back(seconds[0][r] / seconds[m][r]);
        std::printf("  %-40s %6.2f s  %6.1f requests/s  speed ratio %.3f  (times:", modes[m].name,
                    median(seconds[m]), median(rates[m]), median(ratios));
        for (double x : seconds[m]) std::printf(" %.2f", x);
        std::printf(")\n");
    }
    return 0;
}
