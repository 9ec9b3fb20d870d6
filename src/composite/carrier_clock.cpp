#include "composite/carrier_clock.h"

#include <cmath>

namespace {

float sine(float argument) { return static_cast<float>(std::sin(static_cast<double>(argument))); }
float cosine(float argument) { return static_cast<float>(std::cos(static_cast<double>(argument))); }

}  // namespace

CarrierValues next_carriers(CarrierClock& clock) {
    CarrierValues v;
    const float p = clock.advance_pilot();
    v.sin_pilot = sine(p);
    v.sin_subcarrier = sine(2.0f * p);
    v.cos_subcarrier = cosine(2.0f * p);
    if (clock.rds_enabled()) {
        v.sin_rds = sine(3.0f * p);
        v.rds_symbol = clock.next_symbol();
    }
    return v;
}

void PilotOscillator::set_rate(float rate) {
    if (!(rate > 0.0f)) return;
    rate_inverse = 1.0f / rate;
}

float PilotOscillator::advance_pilot() {
    float p = pilot_radians_per_second * rate_inverse + phase;
    // A step that lands exactly on 2 pi is not wrapped.
    if (p > two_pi_float) p -= two_pi_float;
    phase = p;
    return p;
}
