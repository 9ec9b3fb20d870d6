// IPv4 TCP sockets for the web settings server: a listening socket that waits
// for a connection with a time-out, and a connection that receives once and
// sends without raising a broken-pipe signal when the peer has gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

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
    // Limits how long one receive or one send may wait (milliseconds).
    void set_time_limits(int receive_ms, int send_ms);
    // One receive of at most `size` bytes: the byte count, 0 when the peer
    // closed, -1 on an error or when the time limit passed.
    long receive_once(char* buffer, std::size_t size);
    // Sends every byte (as many sends as it takes); false once a send fails
    // (peer gone, time limit passed). Never raises a signal.
    bool send_all(const char* data, std::size_t size);
    // Ends the reply: no more sends, then reads and drops what the peer still
    // sends for a moment (a request longer than was read), so that closing
    // does not reset the connection before the peer has read the reply.
    void finish();
    void close();

private:
    int handle_ = -1;
};

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener() { close(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds to `address` (dotted IPv4; empty: every interface) and `port`
    // (0: a free port the system picks) and listens. False with a message in
    // `error` when any step fails; nothing is left open then.
    bool open(const std::string& address, uint16_t port, int backlog, std::string& error);
    // The port bound (0 when not listening).
    uint16_t port() const { return port_; }

    enum class Wait { connected, timed_out, failed };
    // Waits at most `timeout_ms` for a connection and accepts it into `out`.
    // After a failure (no free handles, say) it has waited out the time too,
    // so a caller that tries again does not spin.
    Wait accept_within(int timeout_ms, TcpConnection& out);
    void close();

private:
    int handle_ = -1;
    uint16_t port_ = 0;
};

}  // namespace platform
