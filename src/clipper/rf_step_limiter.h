// The multiplex step limiter of the RF-spectrum check: it limits how far the
// multiplex (at sixteen times the channel rate) may move from one sample to
// the next. A steep multiplex spreads the spectrum of the frequency-modulated
// carrier, and the steepest steps come from hard clipping near the clip
// level, so the allowed step depends on the current value: large around
// zero, small near the level. Where the measured RF spectrum exceeded the
// mask (see RfExcessMeter) the allowed steps shrink by the excess.
//
// The step table has 1024 entries over the normalised value v = e / L from
// -1 to +1 (L the clip level of the sample); entry i holds the largest step
// down (negative) and up (positive) as fractions of L. The step u from v
// solves |u| x ((|v + u/2| + f) / (1 + f))^o = M: a cost that grows with
// the distance of the step's midpoint from zero.
#pragma once

#include <cstdint>

#include "clipper/clip_primitives.h"

// The shape of the step table: no setting changes the first three.
struct RfStepShape {
    float offset = 0.45f;             // f: how much a step near zero may grow
    float exponent = 2.0f;            // o
    float budget = 0.56f;             // M before the length scale
    float overshoot_allowance = 1.0f; // "PlarLoos": more budget
};

class RfStepLimiter {
public:
    static constexpr int table_size = 1024;
    static constexpr int bisection_rounds = 16;
    // The jump guard: a rise of more than 0.01 between neighbours, beyond
    // the 32nd entry, caps every step at the entry 32 below it.
    static constexpr int jump_guard_distance = 32;
    static constexpr float jump_guard_rise = 0.01f;
    static constexpr int excess_floats = 16 * clip_max_frames + 32;

    RfStepLimiter();
    ~RfStepLimiter();
    RfStepLimiter(const RfStepLimiter&) = delete;
    RfStepLimiter& operator=(const RfStepLimiter&) = delete;

    // The table inputs for a run of `count` limiter calls at the channel
    // rate `rate`: f (the offset, raised 10 %, 5 % or 2.5 % for the
    // single-sideband types), o, m and the length scale l. Rebuilds the
    // table when one of them changed; returns whether it did.
    bool prepare(const RfStepShape& shape, bool ssb_on, int ssb_type, int count, float rate);
    // The table for (f, o, m, l), rebuilt only when they differ from the
    // last build's keys.
    bool update_table(float f, float o, float m, float l);
    // One step by bisection: the step from v in the direction of `sign`
    // (-1 down, +1 up) under the budget, with the table's K = (1 + f)^o.
    static float bisect_step(float v, float sign, float f, float o, float k, float budget);

    // The limiter on `part` of the multiplex x (16 N samples from its
    // start) with one clip level lim[i] x 4096 per channel sample. Call
    // index 0 first turns the RF excess in `excess` into step scales
    // (ratio pass and smoothing), which the later calls of the run read.
    void limit(BlockPart part, float* x, const float* lim, int n, int call_index);

    // The index of value e in the table for a sample with reciprocal level
    // r = 1 / (1.01 L), held inside the table.
    static int table_index(float e, float r);

    float range_pairs[table_size][2];  // (down, up)
    float keys[4] = {-1.0f, -1.0f, -1.0f, -1.0f};  // f, o, m, l of the last build
    float* excess = nullptr;           // per sixteen-times sample: RF excess, then the step scale

private:
    void ratio_pass(int first, int end, const float* x, const float* lim, float& e);
    void smooth_scales(int first, int end);
    void limiting_pass(int first, int end, float* x, const float* lim, float e);
};
