// The multicore look-ahead clipper: one lane per channel on worker threads,
// and a second stage (the coordinator) for composite clipping. Clipping is
// not built yet: every lane copies its input row to its output row.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"
#include "engine/worker_lanes.h"

struct BlockContext;
class ClipCoordinator;
class CompositeBlockGenerator;
class ProcessingLane;

class Clip : public ProcessingStage {
public:
    static constexpr int max_lanes = WorkerLanes::max_lanes;

    // Lane i on bus i of the array, the coordinator on buses 0 and 1, the
    // clipper itself on bus 0; workers for lanes 1 to 7.
    explicit Clip(const LaneBusArray& buses);
    ~Clip() override;
    // Settings survive it; they are reset only by `set_defaults`.
    void load_defaults() override {}
    // Every default; the composite strictness and "COMPOST" only with `full`.
    void set_defaults(uint8_t full);

    // Keeps the block's spectrum under that of the clean reference. Not built
    // yet: neither block is changed.
    void prepare(BlockContext* context, float* work, float* block, float* clean, float drive_a, float drive_b,
                 float drive_c);
    // Clips the rows of `in` (4128 floats apart) into `out`, lane i on
    // channel i. Not built yet: each lane copies its row.
    void process(BlockContext* context, float* frame_rows_in, float* in, float* clean, float* out, uint8_t lane_flag_in,
                 int channels, uint8_t composite_mode, CompositeBlockGenerator* generator);
    int worker_thread_count() const;

    float strictness = 6.0f;            // "LdQual"
    float composite_strictness = 15.0f; // "LdQualCo"
    uint8_t COMPOST = 0;                // also composite clip low frequencies
    // Written by the chain before every block.
    uint8_t remove_dc = 0;              // "LdBsDc"
    uint8_t pellar_enabled = 0;         // run the Pellarmask pass
    float pellar_level = 1.0f;
    uint8_t preemphasized_output = 0;
    float composite_reduction = 0.0f;   // share of the composite taken by pilot and RDS
    float positive_peak_factor = 1.0f;  // AM asymmetry
    float negative_peak_factor = 1.0f;
    // Meters.
    float masking_floor_min[2] = {1.0f, 1.0f};
    float masking_top_max[2] = {};
    float energy_ratio_last[2] = {1.0f, 1.0f};
    uint8_t meter_reset[2] = {1, 1};
    int window_params[2] = {-1, -1};
    ProcessingLane* lanes[max_lanes] = {};
    ClipCoordinator* coordinator = nullptr;
    WorkerLanes workers;

private:
    static void clip_lane_main(void* owner, int lane);
    // The current block, for the lanes.
    const float* block_in = nullptr;
    const float* block_clean = nullptr;
    float* block_out = nullptr;
    float* frame_rows = nullptr;
    uint8_t lane_flag = 0;
    int block_frames = 0;
};
