// The console front end's link to the real processing engine and its
// parameter registry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "console/console_backend.h"

class Engine;
class ParameterRegistry;

namespace platform {
class HandOverGate;
}
namespace web {
class WebServerThread;
}

namespace console {

class EngineBackend : public ConsoleBackend {
public:
    // `console` receives the backend's own notices (standard error);
    // `random_seed` seeds the engine's generator (0: from the clock), so a
    // test can fix the dither.
    explicit EngineBackend(std::FILE* console = stderr, uint32_t random_seed = 0);
    // Tears down in order: the engine, the registry, then the FFT plans.
    ~EngineBackend() override;
    EngineBackend(const EngineBackend&) = delete;
    EngineBackend& operator=(const EngineBackend&) = delete;

    void build() override;
    void apply_preset(int category, int entry) override;
    bool load_settings(const std::string& path, bool echo) override;
    void copy_engine_to_items() override;
    SettingsSummary settings_summary() override;
    bool export_settings(const std::string& path) override;

    WebInterfaceStart start_web_interface(const std::string& address) override;
    void stop_web_interface() override;

    void process_sample(float& sample, bool refresh, int channel) override;
    int delay() const override;
    int draw_dither() override;
    int process_samples(const SampleRun& run) override;

    float& meter_accumulator() override;
    float display_refresh() const override;
    LevelReading take_level_reading() override;

    // The engine after build() (tests reach its settings).
    Engine* engine() { return engine_.get(); }

private:
    std::FILE* console_;
    uint32_t random_seed_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<ParameterRegistry> registry_;
    bool plans_created_ = false;
    // Set while the web interface runs: each call into the engine holds it,
    // and the server's requests go in between.
    std::unique_ptr<platform::HandOverGate> gate_;
    std::unique_ptr<web::WebServerThread> web_;
};

}  // namespace console
