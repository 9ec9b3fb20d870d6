// Runs a stage over a long interleaved stereo signal the way the chain does:
// overlapping blocks of N frames (the hop N - L apart), each multiplied by
// the analysis window, handed to the stage in a scratch buffer, and the
// results laid back together with the synthesis window. A stage that changes
// nothing gives back its input exactly; the output lines up with the input.
// The first block starts before the input (on silence, as after priming);
// the last one ends with the input, so the output's last L frames stay
// incomplete.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "stage/block_context.h"
#include "support/block_geometry.h"
#include "stage/memory.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "filters/filter_fixture.h"

class BlockRunner {
public:
    explicit BlockRunner(int order, float quality = 1.0f) {
        set_chain_geometry(context, order, quality);
    }

    int frames() const { return context.frames; }
    int hop() const { return context.frames - context.length; }

    // `stage` gets each block (2N floats, a pool buffer) and returns the
    // buffer that holds its result. `after_block` (if any) runs after each
    // block with the first input frame of the next hop.
    std::vector<float> run(const std::vector<float>& in, const std::function<float*(float*)>& stage,
                           const std::function<void(long)>& after_block = nullptr) {
        const int n = context.frames;
        const int h = hop();
        const long total = static_cast<long>(in.size() / 2);
        std::vector<float> out(in.size(), 0.0f);
        const float* a = masks.analysis_frames;
        const float* s = masks.synthesis_frames;
        for (long start = -(n - h); start + n <= total; start += h) {
            pool.empty();
            float* block = pool.claim("incoming");
            for (int i = 0; i < n; ++i) {
                const long t = start + i;
                const bool inside = t >= 0 && t < total;
                block[2 * i] = inside ? in[2 * t] * a[i] : 0.0f;
                block[2 * i + 1] = inside ? in[2 * t + 1] * a[i] : 0.0f;
            }
            const float* result = stage(block);
            for (int i = 0; i < n; ++i) {
                const long t = start + i;
                if (t < 0 || t >= total) continue;
                out[2 * t] += result[2 * i] * s[i];
                out[2 * t + 1] += result[2 * i + 1] * s[i];
            }
            if (after_block) after_block(start + h);
        }
        return out;
    }

    // The chain's work buffer for the stages' transforms (its size and
    // alignment).
    struct Work {
        float* floats = aligned_array<float>(8 * 4128);
        ~Work() { release_array(floats); }
    } work;
    TestBus bus;
    ScratchPool pool;
    WindowMasks masks;
    BlockContext context{&masks, &pool};
};

// Frames in `s` seconds at 44100 Hz.
constexpr long seconds(double s) { return static_cast<long>(s * 44100.0); }

// Output RMS over input RMS in dB, over frames [from, to).
inline double gain_db(const std::vector<float>& in, const std::vector<float>& out, long from, long to) {
    return db(stereo_rms(out, from, to) / stereo_rms(in, from, to));
}

// How long after `from` seconds the output's RMS over 50 ms first comes
// within 0.5 dB of `settled`, in 50 ms steps up to `to` seconds; -1 when it
// never does.
inline double settling_time(const std::vector<float>& out, double from, double to, double settled) {
    for (double t = from; t < to; t += 0.05)
        if (db(stereo_rms(out, seconds(t), seconds(t + 0.05)) / settled) <= 0.5) return t - from;
    return -1.0;
}

// A stereo tone: the same sine on both channels, `amplitude` peak, with
// amplitude steps at the given frames (level[i] from frame step[i] on).
inline std::vector<float> stepped_tone(long frames, double hz, const std::vector<long>& steps,
                                       const std::vector<float>& levels) {
    std::vector<float> x(2 * frames);
    size_t k = 0;
    for (long i = 0; i < frames; ++i) {
        while (k + 1 < steps.size() && i >= steps[k + 1]) ++k;
        const float v = levels[k] * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0));
        x[2 * i] = v;
        x[2 * i + 1] = v;
    }
    return x;
}
