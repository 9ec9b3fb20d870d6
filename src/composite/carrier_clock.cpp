#include "composite/carrier_clock.h"

#include <cmath>

#include "composite/rds_encoder.h"

namespace {

float sine(float argument) { return static_cast<float>(std::sin(static_cast<double>(argument))); }
float cosine(float argument) { return static_cast<float>(std::cos(static_cast<double>(argument))); }

}  // namespace

CarrierValues next_carriers(RdsEncoder& rds) {
    // The bit clock runs with the phase whether RDS goes out or not: the
    // group source keeps its frames and clock-time minutes moving.
    const float p = rds.advance_pilot();
    CarrierValues v;
    v.sin_pilot = sine(p);
    v.sin_subcarrier = sine(2.0f * p);
    v.cos_subcarrier = cosine(2.0f * p);
    if (rds.rds_enabled()) {
        v.sin_rds = sine(3.0f * p);
        v.rds_symbol = rds.symbol_value();
    }
    return v;
}
