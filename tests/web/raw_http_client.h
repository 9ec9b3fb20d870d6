// A raw TCP client for the web server tests: sends bytes exactly as given and
// reads everything until the server closes the connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace raw_http {

// Connects to 127.0.0.1:port; -1 when that fails.
inline int connect_local(uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Everything the peer sends until it closes (or `timeout_ms` of silence).
inline std::string read_all(int s, int timeout_ms = 20000) {
    std::string got;
    char buffer[65536];
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) break;
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Sends `request` in one piece, closes the sending side and returns the
// whole reply.
inline std::string exchange(uint16_t port, std::string_view request) {
    const int s = connect_local(port);
    if (s < 0) return "<no connection>";
    size_t at = 0;
    while (at < request.size()) {
        const ssize_t n = send(s, request.data() + at, request.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    shutdown(s, SHUT_WR);
    std::string reply = read_all(s);
    close(s);
    return reply;
}

}  // namespace raw_http
