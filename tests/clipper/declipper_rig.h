// A declipper driven the way the chain drives it: overlapped frames with the
// analysis window in, the synthesis window out, so that an unchanged block
// sums back to its input. Also clipping helpers and the measures the tests
// use (runs, error against the unclipped original).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "clipper/declipper_lane.h"
#include "clipper/declipper_lane_container.h"
#include "clipper/declipper_wrapper.h"
#include "stage/block_context.h"
#include "stage/bus_buffer.h"
#include "stage/fft_plans.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace declipper_test {

using Channels = std::vector<std::vector<float>>;

struct Rig {
    explicit Rig(int order = 12, int bus_count = LaneBusArray::max_buses) {
        setup_fft_plans();
        buses.count = bus_count;
        for (int i = 0; i < bus_count; ++i) buses.bus[i].allocate(fft_work_max());
        container = std::make_unique<DeclipperLaneContainer>(buses);
        wrapper = std::make_unique<DeclipperWrapper>(buses.bus[0]);
        set_order(order);
    }
    ~Rig() {
        wrapper.reset();
        container.reset();
        for (int i = 0; i < buses.count; ++i) {
            buses.bus[i].free_work();
            buses.bus[i].free_buffer();
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Block order k with the chain's overlap at quality 1: half the frame.
    void set_order(int k) {
        context.order = k;
        context.frames = 1 << k;
        context.length = context.overlap = 8 * ((1 << k) / 16);
        context.rate = 44100.0f;
        context.quality = 1.0f;
        pool.empty();
        context.update_windows(0, 0);
    }
    int frames() const { return context.frames; }
    int hop() const { return context.frames - context.length; }

    // One block of planar rows through the front end, as the chain calls it.
    void run_block(float* rows, int channels) {
        pool.empty();
        wrapper->process(&context, nullptr, rows, container.get(), channels);
    }

    // Every whole block of `in` (one vector per channel, equal lengths):
    // analysis window, the declipper, synthesis window, overlap-add.
    // `after_block` sees each block's start. Samples before the first
    // block's overlap and after the last block are not complete.
    template <class AfterBlock>
    Channels run(const Channels& in, AfterBlock after_block) {
        const int n = frames();
        const int channels = static_cast<int>(in.size());
        const long length = static_cast<long>(in[0].size());
        Channels out(channels, std::vector<float>(in[0].size(), 0.0f));
        std::vector<float> rows(static_cast<size_t>(max_planar_rows) * planar_row_stride, 0.0f);
        const float* a = windows.analysis_frames;
        const float* synthesis = windows.synthesis_frames;
        for (long start = 0; start + n <= length; start += hop()) {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i) rows[c * planar_row_stride + i] = in[c][start + i] * a[i];
            run_block(rows.data(), channels);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i) out[c][start + i] += rows[c * planar_row_stride + i] * synthesis[i];
            after_block(start);
        }
        return out;
    }
    Channels run(const Channels& in) {
        return run(in, [](long) {});
    }

    LaneBusArray buses;
    WindowMasks windows;
    ScratchPool pool;
    BlockContext context{&windows, &pool};
    std::unique_ptr<DeclipperLaneContainer> container;
    std::unique_ptr<DeclipperWrapper> wrapper;
};

inline std::vector<float> sine(long count, double hz, double amplitude, double phase = 0.0) {
    std::vector<float> x(count);
    for (long i = 0; i < count; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / 44100.0 + phase));
    return x;
}

inline std::vector<float> hard_clip(const std::vector<float>& x, float level) {
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = std::clamp(x[i], -level, level);
    return y;
}

// Runs of samples at or beyond `level` (either side) starting in [from, to).
inline int clipped_runs(const std::vector<float>& x, float level, long from, long to) {
    int runs = 0;
    for (long i = from; i < to; ++i) {
        const int side = x[i] >= level ? 1 : (x[i] <= -level ? 2 : 0);
        const int before = i > 0 ? (x[i - 1] >= level ? 1 : (x[i - 1] <= -level ? 2 : 0)) : 0;
        if (side != 0 && side != before) ++runs;
    }
    return runs;
}

// RMS of a - b over [from, to).
inline double rms_error(const std::vector<float>& a, const std::vector<float>& b, long from, long to) {
    double sum = 0.0;
    for (long i = from; i < to; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum / static_cast<double>(to - from));
}

inline float peak(const std::vector<float>& x, long from, long to) {
    float p = 0.0f;
    for (long i = from; i < to; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

}  // namespace declipper_test
