// The main clipping pass of a clipper lane and the highs gap protection.
//
// Each iteration of the main pass clips the working signal in the time
// domain against full scale times the block's analysis window (at the
// channel rate, or oversampled two or four times), then pulls its spectrum
// back under the allowed per-bin limits, on the whole block and on 256- and
// 1024-point frames. Later iterations widen the limits around strong bins
// and clip softer.
#pragma once

#include <cstdint>

class ProcessingLane;

struct MainPassPlan {
    uint8_t oversampling = 0;  // clip oversampled (the lane flag)
    int short_ramp = 128;      // ramp of the 256-point frame window
    int long_ramp = 512;       // ramp of the 1024-point frame window
    int count = 0;             // iterations
    int split = 0;             // iterations 1 .. split - 1 at twice the rate, the rest at four times
    int frame_limit = 0;       // iterations below this run the frame passes
    float weight = 0.0f;       // the highs gap weight: more frame drive
};

// Runs the iterations from working row 0; returns the row (0 or 1) that
// holds the result. `frame_row` is scratch of 2^k + 32 floats.
int clip_pass_a(ProcessingLane& lane, float* frame_row, const MainPassPlan& plan);

// Clips the highs (above 3..4 kHz) of `row` to the segment levels of the
// lane's highs distortion limiter.
void clip_highs_step(ProcessingLane& lane, float* frame_row, float* row);

// Lets the limits of strong bins spread to their neighbours, more at high
// frequencies; iterations 11 to 13 of the main pass do this.
void widen_limits(float* limits, int iteration, int k);

// The highs gap protection ("LdGapAlw", "LdGapPre"): a trial of the main
// pass on a copy low-passed at 3.8 kHz shows how much the clipping of the
// highs takes away below that edge; where it takes too much, working row 0
// is blended towards the trial. Returns the weight the final pass takes
// (0: no blend).
float protect_highs_gap(ProcessingLane& lane, float* frame_row, uint8_t lane_flag);
