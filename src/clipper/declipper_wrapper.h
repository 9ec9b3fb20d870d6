// The declipper's front end: prepares the rows, hands them to the lane
// container and keeps the meters and the display snapshot. Restoration is
// not built yet: the block passes unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class DeclipperLaneContainer;

class DeclipperWrapper : public ProcessingStage {
public:
    explicit DeclipperWrapper(const BusBuffer& bus);
    void load_defaults() override;
    // Restores clipped passages in the planar rows in place, on the
    // container's lanes (on worker threads with `use_multicore`).
    void process(BlockContext* context, float* lane_work, float* block, DeclipperLaneContainer* container,
                 int channels);

    uint8_t use_alternative_window = 0;  // written by the chain: the short-filter condition
    float peak_meters[4] = {};           // input peaks of channels 0 and 1, restored peaks of both
    uint8_t meter_updated = 0;
    int display_length = 2;
    uint8_t display_ready = 0;
    uint8_t display_hold = 0;
    int display_scroll = 0;
    uint8_t meter_reset = 1;
    // The display snapshot's six traces (0 input x weight, 4 processed x
    // weight, 5 marks, 1 to 3 lane data), each a left and a right half.
    static constexpr int display_trace_length = 2368;
    float display_traces[6][2][display_trace_length] = {};
};
