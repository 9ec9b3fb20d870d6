#include "composite/carrier_clock.h"

#include <cmath>

#include "composite/rds_encoder.h"

namespace {

float sine(float argument) { return static_cast<float>(std::sin(static_cast<double>(argument))); }
float cosine(float argument) { return static_cast<float>(std::cos(static_cast<double>(argument))); }

}  // namespace

CarrierValues next_carriers(RdsEncoder& rds) {
    float p = pilot_radians_per_second * rds.rate_inverse + rds.pilot_phase;
    // A step that lands exactly on 2 pi is not wrapped.
    if (p > two_pi_float) p -= two_pi_float;
    rds.pilot_phase = p;
    CarrierValues v;
    v.sin_pilot = sine(p);
    v.sin_subcarrier = sine(2.0f * p);
    v.cos_subcarrier = cosine(2.0f * p);
    return v;
}
