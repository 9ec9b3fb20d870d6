#include "filters/stereo_boost.h"

#include "filters/band_gain_limiter.h"
#include "filters/stereo_boost_bands.h"

StereoBoost::StereoBoost(const BusBuffer& bus, float* static_buffer) {
    attach_bus(bus);
    limiter = new BandGainLimiter(bus);
    limiter->limit_enabled = 1;
    bands = new StereoBoostBands(bus, static_buffer);
    load_defaults();
}

StereoBoost::~StereoBoost() {
    destroy_stage(bands);
    destroy_stage(limiter);
}

void StereoBoost::load_defaults() {
    bands->load_defaults();
    bands->boost_active = 1;
    reverb_protection = 0;
}

void StereoBoost::process(BlockContext*, float*, float**, int) {}
