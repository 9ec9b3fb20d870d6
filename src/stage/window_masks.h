// Ready-made window tables for one block geometry.
//
// Every block is an overlapped frame of N frames whose first L repeat the end
// of the previous block. The overlap window w rises over the first L frames
// and falls over the last L so that w[i] + w[i + N - L] = 1: blocks laid at
// the hop N - L add up to exactly 1. The smooth window s rises and falls over
// the same L frames as a raised cosine. The analysis window is
// a = 0.999 s + 0.001 and the synthesis window w / a, so that
// analysis x synthesis = w. Stages multiply or divide by these tables instead
// of computing windows per sample.
//
// Pair tables hold two equal floats per frame (left and right of interleaved
// stereo); frame tables one float per frame. Capacity: 16384 frames.
#pragma once

#include <cstdint>

struct BlockContext;

class WindowMasks {
public:
    static constexpr int capacity_frames = 16384;
    static constexpr int pair_tables = 12;
    static constexpr int frame_tables = 9;

    // `order_mark` is the order recorded as built: -1 makes the first build
    // always run, 0 (with the rest zero) leaves a store that is never built.
    explicit WindowMasks(int order_mark = -1);
    ~WindowMasks();
    WindowMasks(const WindowMasks&) = delete;
    WindowMasks& operator=(const WindowMasks&) = delete;

    // Rebuilds every table for the context's frames, length and order.
    // Returns 0 when nothing had to be done (same frames, length, overlap,
    // order and ssb as the last build; `dual` alone does not count), 1 after
    // a build, -1 when the context's scratch pool had no two free buffers or
    // the geometry does not fit (nothing is changed then, and the next call
    // tries again).
    int build(const BlockContext& context, uint8_t ssb, uint8_t dual);

    // The inputs of the last build.
    struct BuiltFor {
        int frames = 0;
        int length = 0;
        int overlap = 0;
        int order = 0;
        uint8_t ssb = 0;
    } built_for;

    float* soft_inverse_pairs = nullptr;       // 1 / (0.975 a + 0.025)
    float* tail_inverse_pairs = nullptr;       // 1 below N/2, then 1 / max(a, 0.1)
    float* soft_pairs = nullptr;               // 0.975 a + 0.025
    float* analysis_window = nullptr;          // a
    float* hp_carry_window = nullptr;          // w / a
    float* analysis_frames = nullptr;          // a
    float* synthesis_frames = nullptr;         // w / a
    float* soft_inverse_frames = nullptr;      // as soft_inverse_pairs
    float* order_inverse_frames = nullptr;     // 1 / ((1 - e) a + e), e by block order
    float* release_inverse_frames = nullptr;   // soft inverse below N/2, then 1 / (0.999975 a + 0.000025)
    float* hp_pre_window = nullptr;            // 1 / max(a, 1e-10)
    float* hp_post_window = nullptr;           // max(a, 1e-10)
    float* raised_pairs = nullptr;             // c = 0.96 s + 0.04
    float* raised_soft_inverse_pairs = nullptr;  // 1 / (0.975 c + 0.025)
    float* raised_inverse_pairs = nullptr;     // 1 / max(c, 1e-10)
    float* analysis_over_raised_pairs = nullptr;  // a / c
    float* raised_over_analysis_pairs = nullptr;  // c / a
    float* soft_frames = nullptr;              // as soft_pairs
    float* inverse_frames = nullptr;           // as hp_pre_window
    float* edge_analysis_frames = nullptr;     // a with both ends crossfaded
    float* edge_inverse_frames = nullptr;      // 1 / max(a, 1e-10) with both ends crossfaded

private:
    float* storage_ = nullptr;
};

// The n-frame overlap window w for overlap `length`: with `dual` a squared
// raised cosine over the whole frame, else edges of length/2 frames of a
// power-1.71 raised cosine, scaled so that the two middle frames of each
// edge add up to 1, mirrored into a complementary rise and fall.
void build_window_shape(float* values, int n, int length, uint8_t dual);

// The n-frame smooth window s: a raised cosine over the first and the last
// `length` frames, 1 between.
void build_smooth_window(float* values, int n, int length);

// pow(0.5 - 0.5 cos((2k + 1) pi / m), p).
float window_edge_value(int k, int m, float p);
