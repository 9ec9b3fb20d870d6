// One clipper lane on its own bus with the window tables of a block
// geometry, its settings as the clipper would copy them (the clipper's
// defaults), and helpers to make windowed blocks of a test signal.
#pragma once

#include <memory>
#include <vector>

#include "clipper/clip.h"
#include "clipper/processing_lane.h"
#include "filters/filter_fixture.h"
#include "stage/block_context.h"
#include "stage/memory.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

struct LaneRig {
    explicit LaneRig(int k, float quality = 1.0f) : order(k) {
        const int n = 1 << k;
        context.frames = n;
        context.length = 8 * static_cast<int>(static_cast<float>(n / 16) * quality);
        context.overlap = context.length;
        context.quality = quality;
        context.order = k;
        context.rate = 44100.0f;
        context.update_windows(0, 0);
        lane = std::make_unique<ProcessingLane>(test_bus.bus);
        lane->set_order(k);
        LaneSettings& s = lane->settings;
        s.sample_rate = 44100.0f;
        s.block_length = context.length;
        s.overlap_length = context.overlap;
        s.analysis_window_x2 = masks.analysis_window;
        s.overlap_weights_x2 = masks.hp_carry_window;
        s.analysis_window = masks.analysis_frames;
        s.overlap_weights = masks.synthesis_frames;
        s.inverse_window = masks.inverse_frames;
        frame = aligned_array<float>(4 * 4128);
    }
    ~LaneRig() { release_array(frame); }
    LaneRig(const LaneRig&) = delete;
    LaneRig& operator=(const LaneRig&) = delete;

    int n() const { return 1 << order; }
    const float* a() const { return masks.analysis_frames; }

    // Frames [start, start + N) of channel `c` of an interleaved signal,
    // times the analysis window.
    std::vector<float> windowed_block(const std::vector<float>& x, long start, int c = 0) const {
        std::vector<float> b(4128 + 4 * 4096, 0.0f);
        for (int i = 0; i < n(); ++i) b[i] = x[2 * (start + i) + c] * masks.analysis_frames[i];
        return b;
    }

    int order;
    TestBus test_bus;
    ScratchPool pool;
    WindowMasks masks;
    BlockContext context{&masks, &pool};
    std::unique_ptr<ProcessingLane> lane;
    float* frame = nullptr;
};
