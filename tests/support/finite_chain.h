// A chain observer that stops at the first sample that is not finite in a
// block that a stage is handed: the engine puts 0 out in place of a NaN, so
// its output alone would hide one.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "engine/chain_observer.h"
#include "engine/engine.h"
#include "stage/sample_blocks.h"

class FiniteChainCheck : public ChainObserver {
public:
    explicit FiniteChainCheck(const Engine& e) : engine_(e) {}

    void step(ChainStep step, float* block) override {
        if (found()) return;
        const int n = engine_.block_frames;
        if (block == engine_.block_rows) {
            for (int c = 0; c < 2; ++c) check(step, block + c * planar_row_stride, n);
        } else {
            check(step, block, 2 * n);
        }
    }

    bool found() const { return bad_step_ >= 0; }
    // What was found: the step (its number in ChainStep) and the value.
    std::string report() const {
        return found() ? "chain step " + std::to_string(bad_step_) + " was handed " + std::to_string(bad_value_)
                       : "every block finite";
    }

private:
    void check(ChainStep step, const float* v, int count) {
        for (int i = 0; i < count && !found(); ++i)
            if (!std::isfinite(v[i])) {
                bad_step_ = static_cast<int>(step);
                bad_value_ = v[i];
            }
    }

    const Engine& engine_;
    int bad_step_ = -1;
    float bad_value_ = 0.0f;
};

// Runs the interleaved samples through the engine as the console front end
// does (a reconfiguration at the first call and every 2048th), every block
// checked; the samples come back processed. The check's report, or "" when
// every block and every output sample was finite.
inline std::string process_checked(Engine& engine, std::vector<float>& samples) {
    FiniteChainCheck finite(engine);
    engine.chain_observer = &finite;
    SampleRun run;
    run.samples = samples.data();
    run.count = static_cast<int>(samples.size());
    run.refresh = true;
    run.refresh_period = 2048;
    engine.process_samples(run);
    engine.chain_observer = nullptr;
    if (finite.found()) return finite.report();
    for (size_t i = 0; i < samples.size(); ++i)
        if (!std::isfinite(samples[i])) return "output sample " + std::to_string(i) + " is " + std::to_string(samples[i]);
    return "";
}
