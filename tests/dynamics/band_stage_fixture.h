// Helpers for the tests that run stages inside a real engine: with every
// other stage off the engine's output is the stage's output, delayed.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "engine/engine_harness.h"
#include "filters/filter_fixture.h"
#include "filters/spectral_band_stage.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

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

// Primes the engine as the program does and returns its output lined up
// with `in`, whole: the engine is fed silence for its delay after the input.
// `probe` (if any) runs once the input's first `probe_at` frames have gone
// in.
inline std::vector<float> run_lined_up(EngineHarness& h, const std::vector<float>& in,
                                       const std::function<void()>& probe = nullptr, long probe_at = 0) {
    const int delay = h.prime();
    std::vector<float> out(in.size(), 0.0f);
    for (size_t i = 0; i < in.size() + static_cast<size_t>(delay); ++i) {
        if (probe && i == 2 * static_cast<size_t>(probe_at)) probe();
        const float y = h.call(i < in.size() ? in[i] : 0.0f);
        if (i >= static_cast<size_t>(delay)) out[i - delay] = y;
    }
    return out;
}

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

// One block of the given order through a stage's block entry.
struct BlockRig {
    explicit BlockRig(int order, float rate = 44100.0f) : n(1 << order) {
        context.frames = n;
        context.length = context.overlap = n / 2;
        context.order = order;
        context.rate = rate;
        context.update_windows(0, 0);
    }
    // Runs `stage` once on `block` (interleaved, N frames) with `mode`.
    void run(SpectralBandStage& stage, std::vector<float>& block, int mode) {
        stage.run_block(context, nullptr, block.data(), block.data(), n, mode);
    }

    int n;
    ScratchPool pool;
    WindowMasks masks{-1};
    BlockContext context{&masks, &pool};
};
