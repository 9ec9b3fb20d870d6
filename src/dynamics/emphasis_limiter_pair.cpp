/*
 * Creates the pair's two RmsAgc engines on the stage's bus, gives both the same fixed setup, and
 * destroys both with the stage; load_defaults resets only the de-esser slope.
 */
#include "dynamics/emphasis_limiter_pair.h"

#include "dynamics/rms_agc.h"

namespace {
// Both engines get identical settings, so their two results differ only by the signal each one
// measures.
void set_up_engine(RmsAgc* e) {
    e->gate_level = 0.0f;
    e->channel_separation = 1.0f;
    e->soft_target = 0;
    e->percent_mode = 1;
    e->up_speed = 0.0024291440f;
    e->down_speed = 0.0085880766f;
    e->peak_factor[0] = 1.5f;
}
}  // namespace

EmphasisLimiterPair::EmphasisLimiterPair(const BusBuffer& bus) {
    attach_bus(bus);
    normal_engine = new RmsAgc(bus);
    preemp_engine_pair = new RmsAgc(bus);
    set_up_engine(normal_engine);
    set_up_engine(preemp_engine_pair);
    deesser_slope = 0.25f;
    ratio_min = 1.0f;
}

EmphasisLimiterPair::~EmphasisLimiterPair() {
    destroy_stage(normal_engine);
    destroy_stage(preemp_engine_pair);
}

void EmphasisLimiterPair::load_defaults() { deesser_slope = 0.25f; }
