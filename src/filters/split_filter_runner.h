// The frame machinery of the stereo spectral stages (the stereo image and
// the FM hiss reducer). Each such stage has a kernel, `process_spectrum`,
// that edits one packed stereo spectrum in place (four floats per bin: left
// real, left imaginary, right real, right imaginary; bins 0 to N/2, the
// kernel leaving bin N/2 alone) and may scale the frame's two means, which
// carry its 0 Hz content. The runner feeds a chain block to the kernel in
// one of two ways:
//
//   the direct path   the whole block is one frame of the stage's own order:
//                     one forward transform per channel, the kernel, one
//                     inverse transform; no window, no ring, no delay;
//   the ring path     the block streams through the stage's input ring into
//                     frames of N with a hop of N/2, each frame analysed,
//                     edited and resynthesised into the output ring; the
//                     output is read two hops later and lined up with the
//                     input, so the result replaces the block sample for
//                     sample.
//
// Either path either replaces the block by the processed signal or, in
// Difference mode, by the input minus the processed signal.
//
// Ring geometry (hop shift 0): hop N/2, input ring R = N floats (the new
// floats of a frame), output ring M = R + 2 floats, latency F = 2N floats.
// After construction the ring path outputs silence for its first R floats,
// the input one hop late for the next R (the priming copies), silence for
// the third R (the first frame runs on the cleared rings), and processed
// frames from then on.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class ScratchPool;

class SplitFilterRunner : public ProcessingStage {
public:
    // What the direct path leaves in the block: the processed signal, or the
    // input minus it.
    enum class Output : int { Processed = 2, Difference = 3 };
    // The largest frame of the direct path: the chain's largest block.
    static constexpr int max_direct_order = 12;

    // The ring buffers hold frames of up to 2^max_ring_order frames;
    // `difference_buffer` (2N floats) receives the processed block of the
    // direct path's Difference mode.
    SplitFilterRunner(const BusBuffer& bus, float* difference_buffer, int max_ring_order);
    ~SplitFilterRunner() override;

    // The frame geometry of order k (above), and the ramp when the frame
    // fits the ring buffers. Resets the ring positions: a primed stage
    // repeats its output ring's last slot until its next frame completes.
    void set_order(int k);
    // ramp[i] = clamp(1.2 i / hop - 0.1, 0, 1) for i below hop: 0 over the
    // first twelfth, 1 over the last. The analysis weights ramp and
    // 1 - ramp of two frames one hop apart add up to 1, and the synthesis
    // edge taper (0.085 hop) only touches frames whose weight is already 0.
    void build_ramp();

    // The direct path on the first 2^order frames of `block`, packing the
    // spectrum into `spectrum_scratch` (N/2 + 2 bins). Processed rewrites all
    // N frames; Difference subtracts the processed signal from the first
    // `frames` frames; any other value runs the kernel and leaves the block.
    // An order outside 1 to `max_direct_order` leaves everything unchanged.
    void run_direct(float* spectrum_scratch, float* block, int frames, Output output);

    // The ring path at the stage's order over `*block` (2^block_order frames,
    // a buffer of `pool`). The result goes into a new pool buffer
    // ("in_between_result") that replaces `*block`, the old one going back to
    // the pool; in Difference mode the block keeps its buffer and has the
    // result subtracted. With `input_weights` the stream is multiplied by
    // them on the way in, with `output_weights` on the way out (2^(block_order
    // + 1) floats each, indexed like the block). A block shorter than the
    // stage's frame, longer than a pool buffer, or a frame larger than the
    // ring buffers is logged and left unchanged; so is a block when the pool
    // has no buffer left.
    void run_ring(ScratchPool* pool, float** block, int block_order, bool difference,
                  const float* input_weights = nullptr, const float* output_weights = nullptr);

    // One frame of the ring path: analysis of the saved hop and the input
    // ring, the kernel, synthesis into the output ring.
    void end_of_block() override;

    float* difference_buffer = nullptr;
    float* packed_work = nullptr;     // the ring path's packed spectrum, 4 x 2^max_ring_order floats
    float* saved_hop = nullptr;       // the previous frame's last hop, interleaved
    float* synthesis_tail = nullptr;  // the previous frame's resynthesised last hop

protected:
    // The stage's kernel: bins 0 to N/2 - 1 of `packed`, and the frame means.
    virtual void process_spectrum(float* packed) = 0;
    // Runs after every `set_order`, for state that belongs to one frame size.
    virtual void order_changed() {}

    int max_ring_frames = 0;

private:
    // One float of the stream through the rings; returns the float that
    // leaves the output ring.
    float stream_float(float x);
    void clear_rings_once();
};
