// Helpers for the band stage tests: the stages run inside a real engine with
// every other stage off, so the engine's output is the stage's output,
// delayed; signals and measurements of tones.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "engine/engine_harness.h"
#include "filters/filter_fixture.h"

// The engine's output with the delay taken off: frame f of the result
// belongs to frame f of the input (the last `delay` frames are missing).
struct EngineRun {
    std::vector<float> in, out;

    int frames() const { return static_cast<int>(out.size() / 2); }
    // Amplitude of a tone (whole periods over the last `span` frames) in the
    // output and in the input.
    double out_amplitude(int channel, double hz, int span) const { return amplitude(out, channel, hz, span); }
    double in_amplitude(int channel, double hz, int span) const { return amplitude(in, channel, hz, span); }

private:
    double amplitude(const std::vector<float>& x, int channel, double hz, int span) const {
        return tone_at(x, channel, hz, frames() - span, span);
    }
};

// Primes an engine, applies `setup`, and runs `in` through it. `after`
// (optional) sees the engine once the input has passed.
inline EngineRun run_engine(const std::function<void(Engine&)>& setup, const std::vector<float>& in,
                            const std::function<void(Engine&)>& after = {}) {
    EngineHarness h;
    setup(*h);
    h->settings_changed = 1;
    const int delay = h.prime();
    std::vector<float> out = h.run(in);
    if (after) after(*h);
    EngineRun r;
    r.in = in;
    r.out.assign(out.begin() + delay, out.end());
    r.in.resize(r.out.size());
    return r;
}
