// The bass protection pass of a clipper lane ("Advanced Bass Distortion
// Protection"), run once per block before the main clipping. It splits the
// working signal into four bands and clips each on its own at levels that
// suit it: the deep bass against the masking envelope, the bands above
// against full scale times the analysis window, the highs at twice full
// scale. Then it measures what the highs add when the sum of all bands is
// clipped, with and without the bass, limits the part the bass causes,
// bounds its low-frequency products, and replaces the working signal by the
// sum of the clipped bands and the allowed distortion. It leaves the second
// limit table and the tone flags for the main pass.
#pragma once

#include <cstdint>

class ProcessingLane;

// `frame_row` is scratch of 2^k + 32 floats; `row` is the lane's first
// working row, read and overwritten (left as it was in composite mode,
// where the second stage carries on from the bands).
void clip_pass_b(ProcessingLane& lane, float* frame_row, float* row, uint8_t lane_flag);

// The low-frequency edge offset of the bands for a block of order k:
// 150 Hz up to order 8, 30 Hz less per order above.
int band_edge_offset(int k);
