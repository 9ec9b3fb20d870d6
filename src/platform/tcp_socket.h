// TCP sockets for the web settings server, over IPv4 and IPv6: listening
// sockets and connections that never wait (the server waits for all of them
// at once with `SocketWait`), and sends that never raise a broken-pipe signal
// when the peer has gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pollfd;

namespace platform {

// One end of a connection.
struct Endpoint {
    std::string address;  // IPv4 dotted or IPv6 text without brackets
    uint16_t port = 0;
    bool loopback = false;  // 127.0.0.0/8 or ::1
};

// What a receive or a send came to.
enum class IoStatus { done, would_block, closed, failed };

class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(int handle) : handle_(handle) {}
    ~TcpConnection() { close(); }
    TcpConnection(TcpConnection&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool valid() const { return handle_ >= 0; }
    // What has arrived, at most `size` bytes, without waiting: `done` with
    // `count` > 0, `would_block` when nothing waits, `closed` when the peer
    // has finished sending, `failed` on an error.
    IoStatus receive(char* buffer, std::size_t size, std::size_t& count);
    // As much of `data` as the connection takes now (`count` bytes).
    IoStatus send(const char* data, std::size_t size, std::size_t& count);
    // No more sends: the peer sees the end of the reply.
    void end_sending();
    // Caps what the system buffers for sending on this connection at
    // `bytes` (the system may double it); it stops growing the buffer itself.
    void limit_send_buffer(std::size_t bytes);
    // This side's address and port (empty when it cannot be told).
    Endpoint local_end() const;
    void close();
    // Closes with a reset: what is still buffered for the peer is thrown
    // away at once, and the peer sees an error instead of an end, so a
    // reply cut short never passes for a whole one.
    void reset();

private:
    friend class SocketWait;
    int handle_ = -1;
};

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener() { close(); }
    TcpListener(TcpListener&& other) noexcept : handle_(other.handle_), port_(other.port_) { other.handle_ = -1; }
    TcpListener& operator=(TcpListener&&) = delete;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds to `address` (IPv4 dotted or IPv6 text, with or without
    // brackets) and `port` (0: a free port the system picks) and listens.
    // False with a message in `error` when any step fails; nothing is left
    // open then.
    bool open(const std::string& address, uint16_t port, int backlog, std::string& error);
    // The port bound (0 when not listening).
    uint16_t port() const { return port_; }
    // Accepts a waiting connection into `out`, without waiting: `done`,
    // `would_block` when none waits, `failed` (no free handles, say).
    IoStatus accept(TcpConnection& out);
    void close();

private:
    friend class SocketWait;
    int handle_ = -1;
    uint16_t port_ = 0;
};

// Ends a `SocketWait` early from another thread.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    // Wakes the wait that watches this signal (now or when it next waits).
    void raise();
    // Takes a raised signal back.
    void clear();

private:
    friend class SocketWait;
    int handle_ = -1;
};

// How many handles (files and sockets) this process may hold open at once:
// the system's soft limit; a large number when it sets none.
std::size_t open_handle_limit();
// Sets that soft limit to `handles` (never above the hard limit); false when
// the system refuses. For tests, in a process of their own: the whole
// process keeps the limit.
bool set_open_handle_limit(std::size_t handles);

// Waits for any of a set of sockets to be ready.
class SocketWait {
public:
    SocketWait();
    ~SocketWait();
    SocketWait(const SocketWait&) = delete;
    SocketWait& operator=(const SocketWait&) = delete;
    void clear() { entries_.clear(); }
    // Watches the signal: a raise ends the wait.
    std::size_t watch(const WakeSignal& signal);
    // Watches a listener for a waiting connection, or a connection for data
    // (or for room to send, with `sending`); returns the socket's slot.
    std::size_t watch(const TcpListener& listener);
    std::size_t watch(const TcpConnection& connection, bool sending);
    // Waits at most `timeout_ms` for one of them (a signal ends it early).
    void wait(int timeout_ms);
    // The socket of `slot` can go on: a connection waits, data (or the
    // peer's end) has come, there is room to send, or the socket failed.
    bool ready(std::size_t slot) const { return entries_[slot].ready; }

private:
    struct Entry {
        int handle;
        bool sending;
        bool ready;
    };
    std::vector<Entry> entries_;
    // Kept between waits, so that a wait for many sockets allocates nothing.
    std::vector<struct pollfd> polled_;
};

}  // namespace platform
