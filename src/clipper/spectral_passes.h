// The clipper's two spectral passes around its lanes.
//
// The pre-pass runs earlier in the chain: it keeps each channel of the block
// processed so far under the spectrum of the chain's clean copy of the
// incoming block, frame by frame and over the block, so that the stages
// between the input and this point add no spectral content above the input's.
//
// The stereo difference pass (the SM.1268 mask for FM output) limits the
// difference signal L - R against a ceiling that falls as the mono level
// L + R rises, measured four times oversampled, in eight refinement
// iterations and a final check, and keeps the result spectrally under the
// clipper's own output.
#pragma once

class FrameSpectralClipper;
class ProcessingLane;
class ScratchPool;

// The 256-point frame window of the frame clipper: square roots of the
// window shape with a ramp of 128 (its squares add up to 1 at hop 128).
void build_frame_window(float* window);

// One channel of the pre-pass: `row` (2^k samples, changed in place) against
// channel c of the interleaved `incoming`, which is copied into the
// clipper's reference first; `frame_row` scratch of 2^k + 2 floats, `work`
// an FFT work area.
void prepare_channel_spectrum(const FrameSpectralClipper& clipper, float* frame_row, float* row,
                              const float* incoming, int c, int k, void* work);

// The difference pass on output rows 0 and 1 of `out_rows` (rows
// `row_stride` floats apart, 2^k samples each), with lanes 0 and 1 and their
// rows of `frame_rows` (2^k + 32 floats apart). `level` scales the sample
// values to the mask's (1.0 at full modulation). The pass claims its rows
// from `pool` and does nothing when they cannot be claimed. Returns the
// largest ratio of the difference to its ceiling before the final scaling.
float pellarmask_pass(ProcessingLane& lane0, ProcessingLane& lane1, ScratchPool& pool, float* frame_rows,
                      float* out_rows, int row_stride, const float* soft_inverse_x2, const float* analysis_x2,
                      float level, int k);

// The ratio of |L - R| to its ceiling for one pair of samples on the
// 16-bit scale at four times the rate (t undoes the window, the quarter
// amplitude and the sample scale).
float pellarmask_ratio(float left, float right, float t, float level);
