#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

timeval to_timeval(int ms) {
    timeval t{};
    t.tv_sec = ms / 1000;
    t.tv_usec = (ms % 1000) * 1000;
    return t;
}

std::string system_error(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

}  // namespace

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

void TcpConnection::set_time_limits(int receive_ms, int send_ms) {
    if (handle_ < 0) return;
    const timeval r = to_timeval(receive_ms);
    const timeval s = to_timeval(send_ms);
    setsockopt(handle_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    setsockopt(handle_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

long TcpConnection::receive_once(char* buffer, std::size_t size) {
    if (handle_ < 0) return -1;
    for (;;) {
        const ssize_t n = recv(handle_, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

bool TcpConnection::send_all(const char* data, std::size_t size) {
    if (handle_ < 0) return false;
    while (size > 0) {
        // MSG_NOSIGNAL: a browser that closed its connection must not end the process.
        const ssize_t n = send(handle_, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void TcpConnection::finish() {
    if (handle_ < 0) return;
    shutdown(handle_, SHUT_WR);
    constexpr int drain_ms = 100;
    char scrap[4096];
    pollfd p{};
    p.fd = handle_;
    p.events = POLLIN;
    // At most a few rounds: a peer that keeps sending is cut off.
    for (int round = 0; round < 16; ++round) {
        if (poll(&p, 1, drain_ms) <= 0) break;
        if (recv(handle_, scrap, sizeof scrap, MSG_DONTWAIT) <= 0) break;
    }
    close();
}

void TcpConnection::close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

bool TcpListener::open(const std::string& address, uint16_t port, int backlog, std::string& error) {
    close();
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (address.empty()) {
        where.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) {
        error = system_error("socket");
        return false;
    }
    // A restarted program can bind the port again while old connections linger.
    const int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        error = system_error("bind");
        ::close(handle);
        return false;
    }
    if (listen(handle, backlog) != 0) {
        error = system_error("listen");
        ::close(handle);
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        error = system_error("getsockname");
        ::close(handle);
        return false;
    }
    handle_ = handle;
    port_ = ntohs(bound.sin_port);
    return true;
}

TcpListener::Wait TcpListener::accept_within(int timeout_ms, TcpConnection& out) {
    if (handle_ < 0) return Wait::failed;
    pollfd p{};
    p.fd = handle_;
    p.events = POLLIN;
    const int ready = poll(&p, 1, timeout_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return Wait::timed_out;
    if (ready < 0) {
        poll(nullptr, 0, timeout_ms);
        return Wait::failed;
    }
    const int connection = accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        // The peer gave up between poll and accept: nothing is wrong.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) {
            return Wait::timed_out;
        }
        poll(nullptr, 0, timeout_ms);
        return Wait::failed;
    }
    out = TcpConnection(connection);
    return Wait::connected;
}

void TcpListener::close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
    port_ = 0;
}

}  // namespace platform
