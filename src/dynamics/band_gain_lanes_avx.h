// The AVX form of the band gain computer's side-by-side followers: eight
// channels in the eight lanes of one vector, sixteen in two. Call follow_gain_lanes_avx only
// when gain_lanes_avx_runs().
#pragma once

#include "dynamics/band_gain_computer.h"

// True when the processor has AVX and the OS saves its registers.
bool gain_lanes_avx_runs();

// The main followers of `count` channels (1 to 16, all simplified or all
// not; a loud-burst follower is not run) over n samples; their gains go to
// rows.amount, their values at the hop point to hop_gain and hop_ramp. The
// channels' states are read, not written.
void follow_gain_lanes_avx(const GainChannel* const* channels, int count, int n, int l, bool simplified,
                           float* hop_gain, float* hop_ramp);
