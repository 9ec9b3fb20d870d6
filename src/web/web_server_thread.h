// Runs a settings web server on a thread of its own for a host: listens
// first (so the host learns the port or the reason it cannot), then serves
// until stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/threads.h"
#include "web/web_server.h"

namespace web {

class WebServerThread {
public:
    WebServerThread();
    // Stops a server that still runs.
    ~WebServerThread();
    WebServerThread(const WebServerThread&) = delete;
    WebServerThread& operator=(const WebServerThread&) = delete;

    // The server to fill before `start` (registry, engine, gate, address, port).
    WebServer& server() { return *server_; }

    // Listens and starts serving; false (the reason in `error`) when it
    // cannot listen or the thread does not start. Once only.
    bool start(std::string& error);
    // The port the server listens on (0 when not running).
    uint16_t port() const { return running_ ? port_ : 0; }
    bool running() const { return running_; }
    // Asks the server to stop and waits for its thread: at most the reply
    // being gathered; open connections are dropped.
    void stop();

private:
    std::unique_ptr<WebServer> server_;
    platform::Thread thread_;
    bool running_ = false;
    uint16_t port_ = 0;
};

}  // namespace web
