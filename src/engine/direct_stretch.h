// A stretch of process_samples calls on the direct path (see engine_sample.cpp).
#pragma once

#include "engine/engine.h"

// One stretch of a run on the direct path, taken step by step over all its
// calls instead of call by call: it ends at the latest where the per-call
// order matters (a meter tick, the end of a hop), so every state sees the
// same values in the same order as one call at a time. Call j of the stretch
// is channel (first_channel + j) % 2 and entry j / 2 of that channel's rows.
struct Engine::DirectStretch {
    static constexpr int max_calls = 1024;
    int first = 0;           // the run's index of the stretch's first call
    int calls = 0;
    int first_channel = 0;
    bool tick = false;       // a meter tick is due after the last call
    bool hop_end = false;    // the block chain runs after the last call
    float offset[max_calls];                    // the denormal offset of each call
    float gained[max_calls];                    // each call's input after the input gain
    float processed[max_calls];                 // the output synthesis' samples
    float deemphasized[max_calls];
    float raw_rows[2][max_calls / 2];           // per channel: input_trace_raw
    float gained_rows[2][max_calls / 2];        // input_trace
    float processed_rows[2][max_calls / 2];     // output_trace_a
    float deemphasized_rows[2][max_calls / 2];  // output_trace_b
    int channel(int j) const { return (first_channel + j) & 1; }
    // Calls of channel c in the stretch.
    int count(int c) const { return (calls + (channel(0) == c ? 1 : 0)) / 2; }
};
