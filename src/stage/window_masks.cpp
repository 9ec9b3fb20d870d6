/*
 * Builds the window and reciprocal tables that the block stages multiply their frames by, for a
 * frame of n frames with a ramp of `length` frames at each end. The constructor carves every table
 * from one allocation. build folds each index onto the first half of the frame. From a
 * raised-cosine ramp and a shaped window it derives a floored analysis value, its reciprocals and
 * their ratios, stored per frame or as left/right pairs. It then blends the edge tables toward the
 * middle, and it skips all work when the geometry is unchanged.
 */
#include "stage/window_masks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "stage/block_context.h"
#include "stage/memory.h"
#include "stage/scratch_pool.h"

namespace {

using std::numbers::pi;

// The block-order constant of `order_inverse_frames`: smaller blocks keep
// more of the window's floor in the gain stages' reciprocal.
float order_constant(int order) {
    if (order <= 9) return 0.35f;
    if (order == 10) return 0.15f;
    if (order == 11) return 0.05f;
    return 0.033f;
}

void put_pair(float* table, int j, float v) {
    table[2 * j] = v;
    table[2 * j + 1] = v;
}

// Fades both ends of a frame table into the value from the middle of the
// block: the first `hold` frames take the middle value, the rest of `span`
// frames fade back to the table's own value.
void crossfade_edges(float* table, int n, int span, int hold) {
    for (int t = 0; t < span; ++t) {
        // x stays 0 up to t = hold, where f is 1 and the middle value is taken whole. With span 32
        // and hold 8, t = 20 gives x 0.5 and an even blend.
        const float x = std::clamp(static_cast<float>(t - hold) / static_cast<float>(span - hold), 0.0f, 1.0f);
        const float f = 0.5f + 0.5f * std::cos(static_cast<float>(pi) * x);
        table[t] = table[t] * (1.0f - f) + table[n / 2 + t] * f;
    }
    for (int t = 0; t < span; ++t) {
        const float x = std::clamp(static_cast<float>(t - hold) / static_cast<float>(span - hold), 0.0f, 1.0f);
        const float f = 0.5f + 0.5f * std::cos(static_cast<float>(pi) * x);
        // The tail end mirrors the head: entry n-1-t blends toward the entry just below the
        // middle, n/2-1-t.
        table[n - 1 - t] = table[n - 1 - t] * (1.0f - f) + table[n / 2 - 1 - t] * f;
    }
}

}  // namespace

float window_edge_value(int k, int m, float p) {
    const float q = static_cast<float>(2 * k + 1) / static_cast<float>(m);
    const float angle = q * static_cast<float>(pi);
    const double c = std::cos(static_cast<double>(angle));
    return std::pow(static_cast<float>(0.5 - 0.5 * c), p);
}

void build_window_shape(float* values, int n, int length, uint8_t dual) {
    if (dual) {
        for (int i = 0; i < n; ++i) {
            // The dual shape is a squared raised cosine over the whole frame, sampled at
            // half-sample midpoints; length is not read.
            const float v = static_cast<float>(0.5 - 0.5 * std::cos((2.0 * i + 1.0) * pi / n));
            values[i] = v * v;
        }
        return;
    }
    const int h = length / 2;
    const float p = 1.71f;
    if (h > 0) {
        // g scales the ramp so that the two samples either side of its middle, h - 1 and h, sum to
        // 1.
        const float g = 1.0f / (window_edge_value(h - 1, 4 * h, p) + window_edge_value(h, 4 * h, p));
        for (int i = 0; i < h; ++i) {
            values[i] = g * window_edge_value(i, 4 * h, p);
            values[n - h + i] = g * window_edge_value(3 * h + i, 4 * h, p);
        }
        for (int k = 0; k < h; ++k) {
            // The upper half of the rise is 1 minus the mirrored end of the fall, and the lower
            // half of the fall is 1 minus the start of the rise. Length 0 or 1 gives h = 0 and an
            // all-ones shape.
            values[2 * h - 1 - k] = 1.0f - values[n - 1 - k];
            values[n - 2 * h + k] = 1.0f - values[k];
        }
    }
    for (int i = 2 * h; i < n - 2 * h; ++i) values[i] = 1.0f;
}

void build_smooth_window(float* values, int n, int length) {
    // Each ramp holds length samples. Length 2 gives about 0.146 and 0.854, which add to 1, and
    // the falling edge repeats the same values in reverse.
    for (int i = 0; i < length; ++i)
        values[i] = static_cast<float>(0.5 - 0.5 * std::cos((2.0 * i + 1.0) * pi / (2.0 * length)));
    for (int i = length; i < n - length; ++i) values[i] = 1.0f;
    for (int j = 0; j < length; ++j)
        values[n - length + j] =
            static_cast<float>(0.5 - 0.5 * std::cos((2.0 * (length - j - 1) + 1.0) * pi / (2.0 * length)));
}

WindowMasks::WindowMasks(int order_mark) {
    built_for.order = order_mark;
    const size_t pair_floats = 2 * static_cast<size_t>(capacity_frames);
    const size_t frame_floats = capacity_frames;
    storage_ = aligned_array<float>(pair_tables * pair_floats + frame_tables * frame_floats);
    float* next = storage_;
    auto take = [&next](size_t n) {
        float* t = next;
        next += n;
        return t;
    };
    soft_inverse_pairs = take(pair_floats);
    tail_inverse_pairs = take(pair_floats);
    soft_pairs = take(pair_floats);
    analysis_window = take(pair_floats);
    hp_carry_window = take(pair_floats);
    analysis_frames = take(frame_floats);
    synthesis_frames = take(frame_floats);
    soft_inverse_frames = take(frame_floats);
    order_inverse_frames = take(frame_floats);
    release_inverse_frames = take(frame_floats);
    hp_pre_window = take(pair_floats);
    hp_post_window = take(pair_floats);
    raised_pairs = take(pair_floats);
    raised_soft_inverse_pairs = take(pair_floats);
    raised_inverse_pairs = take(pair_floats);
    analysis_over_raised_pairs = take(pair_floats);
    raised_over_analysis_pairs = take(pair_floats);
    soft_frames = take(frame_floats);
    inverse_frames = take(frame_floats);
    edge_analysis_frames = take(frame_floats);
    edge_inverse_frames = take(frame_floats);
}

WindowMasks::~WindowMasks() { release_array(storage_); }

int WindowMasks::build(const BlockContext& context, uint8_t ssb, uint8_t dual) {
    const int n = context.frames;
    const int l = context.length;
    if (n == built_for.frames && l == built_for.length && context.overlap == built_for.overlap &&
        context.order == built_for.order && ssb == built_for.ssb)
        return 0;
    // The tables mirror the first half of the frame, so the overlap can be
    // at most half of it.
    if (n < 2 || n > capacity_frames || (n & (n - 1)) != 0 || l < 0 || l > n / 2) return -1;
    ScratchPool* pool = context.scratch;
    if (!pool) return -1;
    // Both buffers are needed. If only one is claimed, it is given back, so a failed build leaves
    // the pool's claims as they were.
    float* shape = pool->claim("WindowMasks::window_shape");
    float* smooth = pool->claim("WindowMasks::window_shape_smooth");
    if (!shape || !smooth) {
        if (shape) pool->release(shape);
        if (smooth) pool->release(smooth);
        return -1;
    }

    const double e = order_constant(context.order);
    built_for = BuiltFor{n, l, context.overlap, context.order, ssb};
    build_window_shape(shape, n, l, dual);
    build_smooth_window(smooth, n, l);

    for (int j = 0; j < n; ++j) {
        // m folds the index onto the first half, so every table is symmetric: with n 8, j = 6
        // reads entry 1.
        const int m = j < n / 2 ? j : n - 1 - j;
        const float s = smooth[m];
        const float w = shape[m];
        // The floors keep reciprocals finite where the ramp is 0. s 0 gives a 0.001, inverse 1000
        // and soft_inverse 1 / 0.025975, about 38.5, while s 1 gives 1 throughout.
        const float a = 0.999f * s + 0.001f;
        const float c = 0.96f * s + 0.04f;
        const double ad = a;
        const double cd = c;
        const float soft_inverse = static_cast<float>(1.0 / (0.975 * ad + 0.025));
        const float soft = 1.0f / soft_inverse;
        const float inverse = 1.0f / std::max(a, 1e-10f);
        put_pair(soft_inverse_pairs, j, soft_inverse);
        // Only the second half is boosted, and by at most 10, since a is floored at 0.1 here.
        put_pair(tail_inverse_pairs, j, j < n / 2 ? 1.0f : static_cast<float>(1.0 / std::max(ad, 0.1)));
        put_pair(soft_pairs, j, soft);
        put_pair(analysis_window, j, a);
        put_pair(hp_carry_window, j, w / a);
        analysis_frames[j] = a;
        synthesis_frames[j] = w / a;
        soft_inverse_frames[j] = soft_inverse;
        // With e 0.35 for orders up to 9 and s 0, this is 1 / (0.65 × 0.001 + 0.35), about 2.85.
        order_inverse_frames[j] = static_cast<float>(1.0 / ((1.0 - e) * ad + e));
        release_inverse_frames[j] =
            j < n / 2 ? soft_inverse : static_cast<float>(1.0 / (0.999975 * ad + 0.000025));
        put_pair(hp_pre_window, j, inverse);
        put_pair(hp_post_window, j, 1.0f / inverse);
        put_pair(raised_pairs, j, c);
        put_pair(raised_soft_inverse_pairs, j, static_cast<float>(1.0 / (0.975 * cd + 0.025)));
        put_pair(raised_inverse_pairs, j, 1.0f / std::max(c, 1e-10f));
        put_pair(analysis_over_raised_pairs, j, a / c);
        put_pair(raised_over_analysis_pairs, j, c / a);
        soft_frames[j] = soft;
        inverse_frames[j] = inverse;
        edge_analysis_frames[j] = a;
        edge_inverse_frames[j] = inverse;
    }
    pool->release(smooth);
    pool->release(shape);

    // Order 11 without ssb gives edge 32, span 32 and hold 8. With n 16 the span is capped at 8;
    // since it is then not above hold, the blend is skipped, which also keeps crossfade_edges from
    // dividing by zero.
    const int edge = context.order < 10 ? 16 : (context.order == 10 ? 24 : 32);
    int span = ssb ? 2 * edge : edge;
    const int hold = ssb ? edge : edge / 4;
    span = std::min(span, n / 2);
    if (span > hold) {
        crossfade_edges(edge_analysis_frames, n, span, hold);
        crossfade_edges(edge_inverse_frames, n, span, hold);
    }
    return 1;
}
