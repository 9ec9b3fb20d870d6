// Any bytes as one request to the settings web server, against the full
// parameter table over an engine: the request line, the routes, the page
// writers and the id=value protocol. The reply is gathered in memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "params/parameter_registry.h"
#include "web/web_server.h"

namespace {

struct Host {
    Host() : engine(std::make_unique<Engine>(1)), server(std::make_unique<web::WebServer>()) {
        engine->composite_worker_allowed = 0;
        registry = std::make_unique<ParameterRegistry>(*engine);
        engine->apply_console_defaults();
        registry->pull_engine_into_registry(engine.get());
        server->registry = registry.get();
        server->engine = engine.get();
        server->messages = nullptr;
    }
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ParameterRegistry> registry;
    std::unique_ptr<web::WebServer> server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    static char request[web::web_receive_limit + 1];
    static web::StringSink reply;
    // What one request can bring. Requests that name the served address
    // (127.0.0.1:8080) reach the routes, and setting requests that also
    // carry the marking header reach the pairs.
    const size_t n = size < web::web_receive_limit ? size : web::web_receive_limit;
    std::memcpy(request, data, n);
    request[n] = '\0';
    if (n < 3) return 0;
    reply.clear();
    host.server->answer(request, n, reply);
    return 0;
}
