#include "dynamics/final_limiter.h"

#include "composite/peak_lookahead.h"

FinalLimiter::FinalLimiter(const BusBuffer& bus, float*) {
    attach_bus(bus);
    lookahead = new PeakLookahead();
    ramp_table = aligned_array<float>(max_ramp);
    set_frame_order(11);
    build_crossfade_ramp();
    load_defaults();
}

FinalLimiter::~FinalLimiter() {
    delete lookahead;
    lookahead = nullptr;
    release_array(ramp_table);
}

void FinalLimiter::load_defaults() {
    FiLiAmp = 1.0f;
    FiLiPrAm = 1.75f;
    FiLiLoCp = 0;
    FiLiDiff = 0;
    FiLiEnab = 0;
    FiLiPrOn = 0;
    difference_gain = 1.0f;
}

void FinalLimiter::process(BlockContext*, float*, float**, int) {}
