// Drives an engine the way the console front end does: one sample per call,
// channels alternating from 0, a refresh on the first call and every 2048th,
// the composite stage inline.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "engine/engine.h"

class EngineHarness {
public:
    explicit EngineHarness(uint32_t seed = 1) : engine(std::make_unique<Engine>(seed)) {
        engine->composite_worker_allowed = 0;
    }

    // One call; returns the output sample.
    float call(float x) {
        const bool refresh = calls % 2048 == 0;
        engine->process_sample(&x, 44100.0f, refresh, static_cast<int>(calls % 2));
        ++calls;
        return x;
    }

    // The front end's priming: one variable, 0.0 once, through 16384 calls,
    // each call's output fed to the next; then the engine's delay.
    int prime() {
        float v = 0.0f;
        for (int i = 0; i < 16384; ++i) v = call(v);
        return engine->engine_delay;
    }

    // Reconfigures as the first call would and runs one block directly.
    void reconfigure_and_run_block() {
        engine->reconfigure(44100.0f, 0);
        engine->run_block_chain();
    }

    // Every sample of `in` through the engine.
    std::vector<float> run(const std::vector<float>& in) {
        std::vector<float> out(in.size());
        for (size_t i = 0; i < in.size(); ++i) out[i] = call(in[i]);
        return out;
    }

    Engine& operator*() { return *engine; }
    Engine* operator->() { return engine.get(); }

    std::unique_ptr<Engine> engine;
    long calls = 0;
};

// Interleaved test signal: a sine on the left and pseudo-random integers on
// the right, so a swap or a shift of either channel shows.
inline std::vector<float> stereo_test_signal(int frames, float amplitude = 12000.0f) {
    std::vector<float> s(2 * static_cast<size_t>(frames));
    uint32_t state = 12345;
    for (int f = 0; f < frames; ++f) {
        s[2 * f] = static_cast<float>(static_cast<int>(amplitude * std::sin(0.0123 * f)));
        state = state * 1664525u + 1013904223u;
        s[2 * f + 1] = static_cast<float>(static_cast<int>((state >> 16) % 16001) - 8000);
    }
    return s;
}
