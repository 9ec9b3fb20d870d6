#include "filters/band_gain_limiter.h"

BandGainLimiter::BandGainLimiter(const BusBuffer& bus) {
    attach_bus(bus);
    hop_shift = 0;
    set_order_8();
    load_defaults();
    ramp_steep = 0;
}

void BandGainLimiter::load_defaults() {
    limit_top = 0.0f;
    limit_enabled = 0;
    limit_top_on = 0;
}

void BandGainLimiter::set_order_8() { set_frame_order(8); }
