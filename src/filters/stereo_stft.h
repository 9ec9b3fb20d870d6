// The two stereo STFT routines of the frame machinery: one analysis frame
// from the stage's input ring into a packed spectrum, and one synthesis frame
// from a packed spectrum into the stage's output ring.
//
// Geometry (the stage's frame fields): N = frame_size, hop, the input ring
// `block_buffer` holding the history_floats = 2(N - hop) newest floats, the
// output ring `history_ring` of ring_length floats written at `ring_write`,
// and `ramp_table` (hop floats, 0 rising to 1). A frame is the saved hop
// followed by the first N - hop frames of the input ring, weighted by the
// ramp over its first hop frames and by 1 - ramp over its last; the two
// weights of consecutive frames add up to 1 over their shared hop, so an
// unchanged spectrum is resynthesised to the input, one ring later. The
// frame means are taken out before the transform (the cut of a low-pass
// ramp reaching 0 Hz may scale them) and put back after it.
#pragma once

class ProcessingStage;

// One analysis frame. `saved` holds the previous frame's last hop frames
// (interleaved) and receives this frame's; `packed` receives bins 0 to N/2.
// With `shift` s > 0 only every 2^s-th frame is kept and transformed at
// order k - s; the spectrum keeps its bin spacing of rate/N, is scaled by
// 2^s and is empty from bin N/2^(s+1) up. Stores the frame means in the
// stage. Does nothing when the stage lacks its rings or ramp.
void stft_analyze_stereo(ProcessingStage& stage, float* saved, float* packed, int shift);

// One synthesis frame: the inverse transform of `packed` (destroyed),
// an edge taper over frames the analysis weight already silences, the frame
// means put back (and cleared), then hop frames of `tail` plus frame and
// N - 2 hop frames of frame written into the output ring (2(N - hop)
// floats); `tail` receives the frame's last hop frames. Every caller uses
// the undecimated synthesis, so `unused` and `shift` are not read.
void stft_synthesize_stereo(ProcessingStage& stage, float* packed, float* tail, int unused, int shift);
