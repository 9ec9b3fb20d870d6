// The frame-wise spectral clipper: keeps one channel's spectrum under that of
// a reference signal, frame by frame (256 samples at a hop of 128) and over
// the whole block. The clipper runs it before the chain's later stages, with
// the chain's clean copy as reference, and inside the stereo difference pass.
//
// Every frame sees 256 samples windowed at analysis and synthesis with the
// same square-root window, whose squares add up to 1 over the overlap; the
// first frame's head and the last frame's tail are neither windowed nor
// overlapped.
#pragma once

#include <cstdint>

class FrameSpectralClipper {
public:
    static constexpr int frame_order = 8;
    static constexpr int frame_length = 1 << frame_order;
    static constexpr int frame_hop = frame_length / 2;
    // One limit spectrum per frame, in slots this many floats apart.
    static constexpr int slot_floats = 2080;

    // The lane's buffers it works in: the reference (a block), the frame
    // limit slots, the overlap-add accumulator (a block plus room for an
    // in-place transform) and the 256-point window.
    FrameSpectralClipper(float* reference, float* frame_limits, float* overlap_sum, const float* window)
        : reference_(reference), frame_limits_(frame_limits), overlap_sum_(overlap_sum), window_(window) {}

    float* reference() const { return reference_; }

    // Fills one limit spectrum per frame from the reference: every bin's
    // magnitude plus 1e-8. `frame` is a scratch row of at least 258 floats.
    void window_frames(float* frame, int k, void* work) const;

    // Clips the 2^k samples of `signal` in place against the reference: a
    // frame pass at the frame limits, a block pass that holds every bin of
    // the whole block to block_drive times the reference's, and a second
    // frame pass at frame_drive times the limits. With `rebuild` the frame
    // limits are made from the reference first. `frame` is a scratch row of
    // at least 2^k + 2 floats. Blocks shorter than a frame get the block
    // pass only.
    void clip(float* frame, float block_drive, float frame_drive, float* signal, bool rebuild, int k,
              void* work) const;

private:
    // Frame s of `source`, windowed where it overlaps a neighbour, into
    // `frame`, transformed.
    void load_frame(float* frame, const float* source, int s, int n, void* work) const;
    // One pass over the frames of `source`: each frame's spectrum held to
    // scale times its limits, then overlap-added into `destination`.
    void frame_pass(float* frame, const float* source, float* destination, float scale, int n, void* work) const;

    float* reference_;
    float* frame_limits_;
    float* overlap_sum_;
    const float* window_;
};
