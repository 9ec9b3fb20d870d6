// The second stage's bass protection pass for a channel pair (composite
// mode): the counterpart of a lane's bass protection pass. When the lanes
// ran, they have split and clipped the deep bass, the band above it and the
// mids on their own; otherwise ("COMPOST") this pass does that too, the
// deep bass clipped as a multiplex against the mean of both lanes' masking
// envelopes. Then the highs are cut out of the block, the
// sums of the bands are clipped as a stereo multiplex (at 100 % modulation,
// with the composite passes) instead of per channel, what the highs add to
// the clipped sum with and without the bass is measured and limited, and
// each lane's working row 0 becomes the sum of its clipped bands and the
// allowed distortion, with the band-sum limits and tone flags that the
// clipping run then uses.
//
// The per-channel steps run lane 0 on the master and lane 1 on the helper
// (job 112); the composite clamps split by halves.
#pragma once

#include <cstdint>

class ClipCoordinator;
class ProcessingLane;
enum class JobHalf : int;

// Runs the pass from the lanes' bands; `lane_flag` clips the sums with the
// highs at sixteen times the rate.
void composite_bass_pass(ClipCoordinator& coordinator, uint8_t lane_flag);

// Steps of the pass, in order, each usable alone (after step 1, which puts
// both block spectra into the coordinator's job blocks).
void clip_low_band_pair(ClipCoordinator& coordinator);
void cut_high_bands(ClipCoordinator& coordinator, uint8_t lane_flag);
void regroup_low_band_pair(ClipCoordinator& coordinator);
void measure_clipped_highs_pair(ClipCoordinator& coordinator, uint8_t lane_flag);
void split_clipped_highs_pair(ClipCoordinator& coordinator);
void clamp_band_sum_pair(ClipCoordinator& coordinator);

// The last step on one lane: the low products rebalanced against the
// clipped bands' own low band (`a`, working row 0, overwritten), the highs
// levels measured (when the highs strictness is above 0), and the band sum
// with the distortion terms written into working row 0 with its limits.
void low_band_balance(ProcessingLane& lane, float* work_block);
// Job 112: `low_band_balance` on lane 0 (first half) or lane 1.
void low_band_balance_job(ClipCoordinator& coordinator, JobHalf half);
// Job 64: a row of `job_rows` to its spectrum, held to the lane's bin
// limits, and back. Job 48: a lane's distortion masking on the block
// spectrum in its job block.
void clip_spectrum_job(ClipCoordinator& coordinator, JobHalf half);
void distortion_masking_job(ClipCoordinator& coordinator, JobHalf half);
