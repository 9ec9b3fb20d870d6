// A raw TCP client for the web server tests: sends bytes exactly as given and
// reads everything until the server closes the connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace raw_http {

// Connects to the loopback address (127.0.0.1, or "::1") and port; -1 when
// that fails. A `receive_buffer` (bytes) keeps the socket's receive buffer
// that small, so that a peer that does not read holds up a large reply.
inline int connect_local(uint16_t port, const char* address = "127.0.0.1", int receive_buffer = 0) {
    sockaddr_storage where{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&where);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&where);
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return -1;
    }
    const int s = socket(where.ss_family, SOCK_STREAM, 0);
    if (s < 0) return -1;
    if (receive_buffer > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (connect(s, reinterpret_cast<sockaddr*>(&where), length) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Closes with a reset instead of the usual end: the flood tests' way to let
// go of thousands of connections without holding a port for each a minute.
inline void reset_and_close(int s) {
    const linger abort_on_close{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    close(s);
}

// Sends every byte of `text`.
inline void send_text(int s, std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = send(s, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
}

// A page request for `path` as a browser sends it to 127.0.0.1:port.
inline std::string page_request(uint16_t port, const std::string& path) {
    return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// A setting request (`path` carries the id=value pairs) as the pages' script
// sends it to 127.0.0.1:port: the Host it names and the marking header.
inline std::string change_request(uint16_t port, const std::string& path) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nX-Aurivox-Change: 1\r\n\r\n";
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

// True when the peer closes `s` (or resets it) within `timeout_ms`, having
// sent nothing.
inline bool dropped_without_reply(int s, int timeout_ms) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char byte = 0;
    return recv(s, &byte, 1, 0) <= 0;
}

// True when the peer resets `s` within `timeout_ms`, whatever it sent
// before (read and dropped); false when it ends the connection as usual or
// goes silent for that long.
inline bool reset_by_peer(int s, int timeout_ms) {
    char buffer[65536];
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n > 0) continue;
        return n < 0 && errno == ECONNRESET;
    }
}

// True when the peer has reset `s` already; nothing is read.
inline bool was_reset(int s) {
    pollfd p{s, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

// Sends `request` in one piece, closes the sending side and returns the
// whole reply.
inline std::string exchange(uint16_t port, std::string_view request, const char* address = "127.0.0.1") {
    const int s = connect_local(port, address);
    if (s < 0) return "<no connection>";
    send_text(s, request);
    shutdown(s, SHUT_WR);
    std::string reply = read_all(s);
    close(s);
    return reply;
}

}  // namespace raw_http
