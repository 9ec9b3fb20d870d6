/*
 * Wraps POSIX TCP sockets so that no call ever waits: address text is parsed into a socket
 * address, a listener binds and listens, accepted connections receive and send with MSG_DONTWAIT,
 * and calls cut short by a signal are retried. Each class holds one descriptor, -1 when closed,
 * and `SocketWait` reads those descriptors directly as a friend to build a poll array on each
 * wait. The expected order is open the listener, watch the handles, wait, then test `ready(slot)`
 * and call accept, receive or send, which still answer `would_block` when nothing is there.
 * Entries keep the descriptor number taken at `watch` time, so the list is rebuilt (clear, then
 * watch) whenever a socket is closed, moved or added.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Must run straight after the failing call, before anything else can change errno; it gives, for
// example, "bind: " followed by the system's text for that errno.
std::string system_error(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// An IPv4 or IPv6 address with the port, from text ("[::1]" or "::1").
bool parse_address(const std::string& text, uint16_t port, sockaddr_storage& where, socklen_t& length) {
    std::string address = text;
    // Brackets are stripped only as a pair: "[::1" keeps its bracket and then fails both parses.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    where = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&where);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        // The length tells bind how many bytes of the storage belong to the address.
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&where);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// A family other than IPv4 or IPv6 gives an empty address, port 0 and no loopback.
Endpoint endpoint_of(const sockaddr_storage& where) {
    Endpoint e;
    char text[INET6_ADDRSTRLEN] = {};
    if (where.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(where);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        e.port = ntohs(v4.sin_port);
        e.loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    } else if (where.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(where);
        e.port = ntohs(v6.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            // An IPv4 peer of a dual-stack socket: its own address form.
            in_addr v4{};
            std::memcpy(&v4, v6.sin6_addr.s6_addr + 12, sizeof v4);
            inet_ntop(AF_INET, &v4, text, sizeof text);
            e.loopback = (ntohl(v4.s_addr) >> 24) == 127;
        } else {
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            e.loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
        }
    }
    e.address = text;
    return e;
}

bool set_nonblocking(int handle) {
    // The flags are read first so that O_NONBLOCK is added to them rather than replacing them; a
    // failure of either call gives false.
    const int flags = fcntl(handle, F_GETFL, 0);
    return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Both values are tested because a system may define them as different numbers.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    // Without this check, close() would shut the descriptor and the copy that follows would then
    // take the -1 it just wrote.
    if (this != &other) {
        // The descriptor held so far is closed first, so an assignment never leaks it.
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

IoStatus TcpConnection::receive(char* buffer, std::size_t size, std::size_t& count) {
    // `count` is zeroed first, so every path other than `done` reports no bytes.
    count = 0;
    if (handle_ < 0) return IoStatus::failed;
    for (;;) {
        // MSG_DONTWAIT keeps this single call from waiting even on a socket opened in blocking
        // mode.
        const ssize_t n = recv(handle_, buffer, size, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return would_block() ? IoStatus::would_block : IoStatus::failed;
        // Zero bytes means the peer shut down its side; callers pass a nonzero size, because a
        // zero size also returns 0 and would read as closed.
        if (n == 0) return IoStatus::closed;
        count = static_cast<std::size_t>(n);
        return IoStatus::done;
    }
}

IoStatus TcpConnection::send(const char* data, std::size_t size, std::size_t& count) {
    count = 0;
    if (handle_ < 0) return IoStatus::failed;
    for (;;) {
        // MSG_NOSIGNAL: a browser that closed its connection must not end the process.
        const ssize_t n = ::send(handle_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return would_block() ? IoStatus::would_block : IoStatus::failed;
        // `count` may fall short of `size`; the caller keeps the rest and sends it once the socket
        // is writable again.
        count = static_cast<std::size_t>(n);
        return IoStatus::done;
    }
}

void TcpConnection::end_sending() {
    // Sends the end of the stream while the socket stays open for reading; the descriptor is
    // released only by close or reset.
    if (handle_ >= 0) shutdown(handle_, SHUT_WR);
}

void TcpConnection::limit_send_buffer(std::size_t bytes) {
    const int size = static_cast<int>(bytes);
    if (handle_ >= 0) setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

Endpoint TcpConnection::local_end() const {
    sockaddr_storage where{};
    socklen_t length = sizeof where;
    // A closed connection or a failed lookup both give a default Endpoint.
    if (handle_ < 0 || getsockname(handle_, reinterpret_cast<sockaddr*>(&where), &length) != 0) return {};
    return endpoint_of(where);
}

void TcpConnection::close() {
    if (handle_ >= 0) ::close(handle_);
    // Setting -1 keeps a second close, or the destructor, from closing a descriptor number the
    // system has since handed out again.
    handle_ = -1;
}

void TcpConnection::reset() {
    if (handle_ >= 0) {
        // Linger switched on with a zero timeout makes the close that follows send a reset and
        // drop unsent data.
        const linger abort_on_close{1, 0};
        setsockopt(handle_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    }
    close();
}

bool TcpListener::open(const std::string& address, uint16_t port, int backlog, std::string& error) {
    // Any earlier listener is closed first, so a failed open leaves this object not listening and
    // with port 0.
    close();
    sockaddr_storage where{};
    socklen_t length = 0;
    if (!parse_address(address, port, where, length)) {
        error = "not an IPv4 or IPv6 address: " + address;
        return false;
    }
    // SOCK_NONBLOCK keeps accept from waiting; SOCK_CLOEXEC keeps the socket out of programs
    // started through exec.
    const int handle = socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (handle < 0) {
        error = system_error("socket");
        return false;
    }
    // A restarted program can bind the port again while old connections linger.
    const int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    auto fail = [&](const char* step) {
        // The message is built before ::close runs, so it still reports the errno of the step that
        // failed.
        error = system_error(step);
        ::close(handle);
        return false;
    };
    if (bind(handle, reinterpret_cast<const sockaddr*>(&where), length) != 0) return fail("bind");
    if (listen(handle, backlog) != 0) return fail("listen");
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    // Asking the system for the bound address yields the real port when port 0 let it choose one.
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) return fail("getsockname");
    // The handle and port are stored only after every step has succeeded.
    handle_ = handle;
    port_ = endpoint_of(bound).port;
    return true;
}

IoStatus TcpListener::accept(TcpConnection& out) {
    if (handle_ < 0) return IoStatus::failed;
    for (;;) {
        // On Linux the accepted socket does not inherit the listener's O_NONBLOCK, which is why
        // set_nonblocking sets it below.
        const int connection = accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
        // ECONNABORTED means one waiting connection was dropped before it could be taken; the loop
        // goes on to the next one.
        if (connection < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
        if (connection < 0) return would_block() ? IoStatus::would_block : IoStatus::failed;
        if (!set_nonblocking(connection)) {
            ::close(connection);
            return IoStatus::failed;
        }
        // The move assignment closes whatever connection `out` held before.
        out = TcpConnection(connection);
        return IoStatus::done;
    }
}

void TcpListener::close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
    port_ = 0;
}

// The counter starts at zero; if eventfd fails, the handle is -1 and raise and clear do nothing.
WakeSignal::WakeSignal() : handle_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (handle_ >= 0) ::close(handle_);
}

void WakeSignal::raise() {
    const uint64_t one = 1;
    // The write adds 1 to the counter, and the descriptor stays readable for poll while the
    // counter is nonzero.
    if (handle_ >= 0 && write(handle_, &one, sizeof one) < 0) {
        // Only a full counter refuses it, and that wakes the wait as well.
    }
}

void WakeSignal::clear() {
    uint64_t count = 0;
    // One read returns the whole counter and sets it back to zero, so any number of raises are
    // cleared together; on a zero counter the read fails with EAGAIN instead of waiting.
    if (handle_ >= 0 && read(handle_, &count, sizeof count) < 0) {
        // Nothing was raised.
    }
}

SocketWait::SocketWait() = default;

SocketWait::~SocketWait() = default;

std::size_t SocketWait::watch(const WakeSignal& signal) {
    entries_.push_back({signal.handle_, false, false});
    // The slot is the entry's position and stays valid until clear().
    return entries_.size() - 1;
}

std::size_t SocketWait::watch(const TcpListener& listener) {
    entries_.push_back({listener.handle_, false, false});
    return entries_.size() - 1;
}

std::size_t SocketWait::watch(const TcpConnection& connection, bool sending) {
    entries_.push_back({connection.handle_, sending, false});
    return entries_.size() - 1;
}

void SocketWait::wait(int timeout_ms) {
    polled_.resize(entries_.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        polled_[k] = {entries_[k].handle, static_cast<short>(entries_[k].sending ? POLLOUT : POLLIN), 0};
        // Every ready flag is reset before polling, so a timeout or a poll error leaves all slots
        // not ready.
        entries_[k].ready = false;
    }
    // poll gives 0 on timeout and -1 on an error, EINTR included; neither case marks any slot.
    if (poll(polled_.data(), polled_.size(), timeout_ms) <= 0) return;
    // Any revents counts, POLLERR, POLLHUP and POLLNVAL included, so a failed socket shows up as
    // ready and its next receive or send reports the failure.
    for (std::size_t k = 0; k < entries_.size(); ++k) entries_[k].ready = polled_[k].revents != 0;
}

std::size_t open_handle_limit() {
    rlimit limit{};
    // An unlimited limit and a failed query both give SIZE_MAX.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur);
}

bool set_open_handle_limit(std::size_t handles) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // The request is refused here, before setrlimit, when it exceeds a finite hard limit.
    if (limit.rlim_max != RLIM_INFINITY && handles > limit.rlim_max) return false;
    // Only the soft limit changes; the hard limit read above is passed back unchanged.
    limit.rlim_cur = static_cast<rlim_t>(handles);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace platform
