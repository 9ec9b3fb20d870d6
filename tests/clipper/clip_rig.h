// A clipper driven the way the chain drives it: overlapping windowed blocks
// (see dynamics/block_runner.h), each split into planar rows, clipped in
// place and laid back together with the synthesis window. The lanes get
// buses with full FFT work areas; lane buses and the clipper live as long as
// the rig, so its state carries from block to block.
#pragma once

#include <memory>
#include <vector>

#include "clipper/clip.h"
#include "clipper/processing_lane.h"
#include "dynamics/block_runner.h"
#include "stage/fft_plans.h"
#include "stage/sample_blocks.h"

struct FullLaneBuses {
    LaneBusArray lanes;
    FullLaneBuses() {
        setup_fft_plans();
        lanes.count = LaneBusArray::max_buses;
        for (auto& bus : lanes.bus) bus.allocate(fft_work_max());
    }
    ~FullLaneBuses() {
        for (auto& bus : lanes.bus) {
            bus.free_work();
            bus.free_buffer();
        }
    }
    FullLaneBuses(const FullLaneBuses&) = delete;
    FullLaneBuses& operator=(const FullLaneBuses&) = delete;
};

class ClipRig {
public:
    explicit ClipRig(int order = 12) : runner(order), clip(std::make_unique<Clip>(buses.lanes)) {
        rows.resize(max_planar_rows * planar_row_stride);
        frame_rows = aligned_array<float>(max_planar_rows * planar_row_stride);
    }
    ~ClipRig() { release_array(frame_rows); }

    // The whole signal through the clipper; `each_block` (if any) sees the
    // clipped planar rows of every block.
    std::vector<float> run(const std::vector<float>& in, uint8_t lane_flag = 0,
                           const std::function<void(const float*)>& each_block = nullptr) {
        return runner.run(in, [&](float* block) {
            const int n = runner.frames();
            deinterleave_to_planar(block, rows.data(), 2, n);
            clip->process(&runner.context, frame_rows, rows.data(), rows.data(), rows.data(), lane_flag, 2, 0,
                          nullptr);
            if (each_block) each_block(rows.data());
            interleave_planar(rows.data(), block, 2, n);
            return block;
        });
    }

    FullLaneBuses buses;
    BlockRunner runner;
    std::unique_ptr<Clip> clip;
    std::vector<float> rows;
    float* frame_rows = nullptr;
};
