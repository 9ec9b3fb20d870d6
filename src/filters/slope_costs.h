// The azimuth search's alignment costs: for a phase slope x (radians per
// bin), the sum over bins k of the weaker channel's magnitude times the
// distance of k x + (phase difference of bin k) from the nearest multiple of
// pi, in 16-bit fixed-point units. A slope that lines the channels up makes
// the sum small.
#pragma once

// Fixed-point phase units per radian: 65536 / pi, the float nearest to it.
constexpr float phase_units_per_radian = 20860.755859375f;

// The distance of a phase t from the nearest multiple of pi, on a 16-bit
// fixed-point circle (65536 / pi units per radian), 0 to 32768. Phases
// beyond any the slope search reaches count as aligned (0).
int wrapped_phase_units(float t);

// The cost sum of one slope over bins 0 to top - 1, the bins in order.
float slope_cost_sum(float slope, const float* magnitude, const float* phase_difference, int top);

// The cost sums of `count` slopes, each summed in bin order as the one-slope
// form does (so the bits are the same); eight slopes at a time where the
// processor has AVX.
void slope_cost_sums(const float* slopes, int count, const float* magnitude, const float* phase_difference,
                     int top, float* sums);
