// The declipper's front end in the chain: keeps a copy of the input,
// optionally moves the frames to the alternative window (when a recursive
// filter follows, whose ringing the analysis window's deep edges would
// show), lets the lane container detect and restore each channel, writes the
// result back into the block and on the way takes a snapshot for the
// declipper display and collects two peak meters per channel. Every
// declipper setting but "DcEnable" lives in the container.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class DeclipperLaneContainer;
class WindowMasks;

class DeclipperWrapper : public ProcessingStage {
public:
    // The display snapshot's six traces.
    enum Trace : int {
        trace_input = 0,           // the un-windowed input
        trace_tilt_corrected = 1,  // the frame the detection worked on
        trace_veil_upper = 2,
        trace_veil_lower = 3,
        trace_restored = 4,        // the un-windowed output
        trace_unreliable = 5,      // 1.0 where the sample was restored
    };
    static constexpr int display_trace_length = 2368;
    static constexpr int display_view_length = 1216;  // what the display shows at once

    explicit DeclipperWrapper(const BusBuffer& bus);
    void load_defaults() override;
    // Restores clipped passages in the planar rows of `block` (4128 floats
    // apart) in place, on the container's lanes (on worker threads with
    // `use_multicore`). A block whose geometry the declipper cannot take
    // (order outside 9 to 12, no window tables or scratch pool) passes
    // unchanged. `lane_work` is not read.
    void process(BlockContext* context, float* lane_work, float* block, DeclipperLaneContainer* container,
                 int channels);

    uint8_t use_alternative_window = 0;  // written by the chain: a recursive filter follows
    // Meters: input peaks of channels 0 and 1, restored peaks of both; held
    // at their maxima until the reader sets `meter_reset`.
    float peak_meters[4] = {};
    uint8_t meter_updated = 0;
    // The display snapshot: `display_length` samples of each trace (channels
    // 0 and 1) from the frame's centre, renewed in a block that finds
    // `display_ready` and `display_hold` clear.
    int display_length = 2;
    uint8_t display_ready = 0;
    uint8_t display_hold = 0;
    int display_scroll = 0;  // how far the display may move its view inside the snapshot
    uint8_t meter_reset = 1;
    // Zero from the zero-filled storage of `new` (the only way it is created).
    [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
    float display_traces[6][2][display_trace_length];
    // Set by every snapshot: only then has `load_defaults` traces to clear.
    bool display_traces_written = false;

private:
    bool can_declip(const BlockContext& context) const;
    void follow_geometry(const BlockContext& context, DeclipperLaneContainer& container);
    void take_snapshot(const DeclipperLaneContainer& container, const float* block, const float* result,
                       const float* inverse);
    void collect_meters(const DeclipperLaneContainer& container);
};
