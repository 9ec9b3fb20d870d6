// The declipper's eight lanes, one per channel, each with a worker thread
// (the lane-0 worker is never handed work: the master runs lane 0 itself).
// Detection and reconstruction are not built yet: each lane copies its input
// row to its result row.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"
#include "engine/worker_lanes.h"

class DeclipperLane;

class DeclipperLaneContainer : public ProcessingStage {
public:
    static constexpr int max_lanes = WorkerLanes::max_lanes;
    static constexpr int row_floats = 4128;

    // Lane i on bus i of the array; the container on bus 0.
    explicit DeclipperLaneContainer(const LaneBusArray& buses);
    // Lane 0 on `a`, lane 1 on `b`, the others without a bus of their own
    // (on `a`); serves at most two channels.
    DeclipperLaneContainer(const BusBuffer& a, const BusBuffer& b);
    ~DeclipperLaneContainer() override;
    void load_defaults() override;
    // The frame order of all eight lanes and of the container.
    void set_lane_order(int k);
    // Restores clipped passages of the rows of `in` into `result` (rows 4128
    // floats apart), lane c on channel c. Not built yet: rows are copied.
    void process(float* lane_work, float* in, float* result, float* copy, float* copy2, float* scratch, int length,
                 int overlap, int channels);
    int worker_thread_count() const { return workers.worker_count(); }

    DeclipperLane* lanes[max_lanes] = {};
    // Per channel and frame of the last block: 1 where the sample was judged
    // reliable (not clipped).
    uint8_t* reliable_rows = nullptr;
    int channel_limit = max_lanes;
    WorkerLanes workers;

private:
    void start_declipper_lanes();
    static void declipper_lane_main(void* owner, int lane);
    float* block_in = nullptr;
    float* block_result = nullptr;
};
