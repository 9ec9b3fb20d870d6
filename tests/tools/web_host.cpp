// A host for the settings web server in tests: builds the engine with the
// full parameter table and the console defaults, starts the server on
// 127.0.0.1 (a free port unless one is named), prints "port N" and feeds a
// music-like programme through the engine on a thread of its own, at about
// twice real time, while requests come in.
//
//   web_host [PORT]
//
// Commands on standard input, one a line, each answered with one line:
//   value ID   the engine's value of a yes/no, real or integer setting
//              ("none" for other items or an unknown id)
//   text ID    the item's value as settings files write it
//   settings   a digest of every setting: each item's value text and each
//              engine value an item is bound to
//   quit       stops the server and the audio and ends (so does the end of input)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "platform/hand_over_gate.h"
#include "stage/fft_plans.h"
#include "support/programme_signal.h"
#include "web/web_server_thread.h"

namespace {

std::string engine_value(ParamItem* item) {
    char text[64];
    if (auto* b = dynamic_cast<BoolParam*>(item); b && b->bound) {
        std::snprintf(text, sizeof text, "%d", *b->bound);
    } else if (auto* f = dynamic_cast<FloatParam*>(item); f && f->bound) {
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(*f->bound));
    } else if (auto* n = dynamic_cast<IntParam*>(item); n && n->bound) {
        std::snprintf(text, sizeof text, "%d", *n->bound);
    } else {
        return "none";
    }
    return text;
}

// FNV-1a over every item's value text and engine value.
std::string settings_digest(ParameterRegistry& registry) {
    uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](const std::string& text) {
        for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    };
    for (int k = 0; k < registry.item_count(); ++k) {
        ParamItem* item = registry.item_at_index(k);
        const char* text = item->value_text(0);
        add(std::to_string(k) + "=" + (text ? text : "") + "=" + engine_value(item) + "\n");
    }
    char line[32];
    std::snprintf(line, sizeof line, "%016llx", static_cast<unsigned long long>(hash));
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    setup_fft_plans();
    int exit_code = 0;
    {
        Engine engine(1);
        engine.composite_worker_allowed = 0;
        ParameterRegistry registry(engine);
        engine.apply_console_defaults();
        registry.pull_engine_into_registry(&engine);

        platform::HandOverGate gate;
        web::WebServerThread web;
        web::WebServer& server = web.server();
        server.registry = &registry;
        server.engine = &engine;
        server.gate = &gate;
        server.bind_address = "127.0.0.1";
        server.port = static_cast<uint16_t>(port);
        std::string error;
        if (!web.start(error)) {
            std::fprintf(stderr, "web_host: cannot listen: %s\n", error.c_str());
            free_fft_plans();
            return 1;
        }

        std::atomic<bool> stop_audio{false};
        std::thread audio([&] {
            // Ten seconds of programme, over and over.
            const std::vector<float> programme = music_programme(441000, [](double) { return 3000.0; });
            constexpr std::size_t chunk = 8820;  // 0.1 s of stereo samples
            long calls = 0;
            std::size_t at = 0;
            while (!stop_audio.load()) {
                const auto started = std::chrono::steady_clock::now();
                for (std::size_t k = 0; k < chunk; ++k) {
                    float x = programme[at];
                    at = (at + 1) % programme.size();
                    gate.audio_enter();
                    engine.process_sample(&x, 44100.0f, calls % 2048 == 0, static_cast<int>(calls % 2));
                    gate.audio_leave();
                    ++calls;
                }
                std::this_thread::sleep_until(started + std::chrono::milliseconds(50));
            }
        });

        std::printf("port %u\n", static_cast<unsigned>(web.port()));
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream words(line);
            std::string command;
            int id = -1;
            words >> command >> id;
            if (command == "quit") break;
            std::string answer;
            {
                platform::HandOverGate::Hold hold(&gate);
                ParamItem* item = registry.item_by_id(id);
                if (command == "value") {
                    answer = engine_value(item);
                } else if (command == "text") {
                    const char* t = item ? item->value_text(0) : nullptr;
                    answer = t ? t : "none";
                } else if (command == "settings") {
                    answer = settings_digest(registry);
                } else {
                    answer = "unknown command";
                    exit_code = 2;
                }
            }
            std::printf("%s\n", answer.c_str());
            std::fflush(stdout);
        }
        web.stop();
        stop_audio.store(true);
        audio.join();
    }
    free_fft_plans();
    return exit_code;
}
