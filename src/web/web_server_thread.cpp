/*
 * Listens on the caller's thread, so a failure reaches `error` at once, then serves on a thread of
 * its own until `stop` asks the server to stop and joins it.
 */
#include "web/web_server_thread.h"

namespace web {

WebServerThread::WebServerThread() : server_(std::make_unique<WebServer>()) {}

WebServerThread::~WebServerThread() { stop(); }

bool WebServerThread::start(std::string& error) {
    if (running_ || thread_.started()) {
        error = "the web server runs already";
        return false;
    }
    if (!server_->start_listening()) {
        error = server_->start_error;
        return false;
    }
    port_ = server_->bound_port();
    WebServer* server = server_.get();
    if (!thread_.start([server] { server->serve_connections(); })) {
        // With no serving thread, drop the listeners so nothing stays bound.
        server_->listeners.clear();
        error = "the web server's thread did not start";
        return false;
    }
    running_ = true;
    return true;
}

void WebServerThread::stop() {
    // Without a started thread there is nothing to stop.
    if (!thread_.started()) return;
    server_->request_stop();
    thread_.join();
    running_ = false;
}

}  // namespace web
