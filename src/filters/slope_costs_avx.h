// The azimuth search's cost sums eight slopes at a time, for processors with
// AVX: each lane sums its own slope's bins in order with the one-slope
// form's operations, so the bits are the same.
#pragma once

// True when the processor has AVX and the OS saves its registers.
bool slope_costs_avx_runs();

// The cost sums of the eight slopes at `slopes`. The lanes wrap phases with
// float arithmetic that is exact while |t| stays below `exact_phase_limit`;
// returns false (the sums unusable) when a lane's phase went beyond it or
// was not a number, for the caller to take the one-slope form.
bool slope_cost_sums_8(const float* slopes, const float* magnitude, const float* phase_difference, int top,
                       float* sums);
