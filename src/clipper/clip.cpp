#include "clipper/clip.h"

#include <algorithm>

#include "clipper/clip_coordinator.h"
#include "clipper/processing_lane.h"
#include "engine/block_context.h"
#include "engine/sample_blocks.h"

Clip::Clip(const LaneBusArray& buses) {
    const int count = std::clamp(buses.count, 1, max_lanes);
    for (int i = 0; i < max_lanes; ++i) lanes[i] = new ProcessingLane(buses.bus[i < count ? i : 0]);
    coordinator = new ClipCoordinator();
    coordinator->attach_buses(buses.bus[0], buses.bus[count > 1 ? 1 : 0]);
    attach_bus(buses.bus[0]);
    set_defaults(1);
    workers.start(this, &Clip::clip_lane_main, 1, max_lanes - 1);
    window_params[0] = window_params[1] = -1;
}

Clip::~Clip() {
    workers.stop();
    destroy_stage(coordinator);
    for (auto& lane : lanes) destroy_stage(lane);
}

void Clip::set_defaults(uint8_t full) {
    strictness = 6.0f;
    if (full) {
        composite_strictness = 15.0f;
        COMPOST = 0;
    }
    remove_dc = 0;
    pellar_enabled = 0;
    pellar_level = 1.0f;
    preemphasized_output = 0;
    composite_reduction = 0.0f;
    positive_peak_factor = 1.0f;
    negative_peak_factor = 1.0f;
    for (int c = 0; c < 2; ++c) {
        masking_floor_min[c] = 1.0f;
        masking_top_max[c] = 0.0f;
        energy_ratio_last[c] = 1.0f;
        meter_reset[c] = 1;
    }
}

void Clip::prepare(BlockContext*, float*, float*, float*, float, float, float) {}

void Clip::clip_lane_main(void* owner, int lane) {
    auto* self = static_cast<Clip*>(owner);
    const long offset = static_cast<long>(lane) * planar_row_stride;
    self->lanes[lane]->process(self->frame_rows, self->block_in + offset,
                               self->block_clean ? self->block_clean + offset : nullptr, self->block_out + offset,
                               self->lane_flag, self->block_frames);
}

void Clip::process(BlockContext* context, float* frame_rows_in, float* in, float* clean, float* out,
                   uint8_t lane_flag_in, int channels, uint8_t, CompositeBlockGenerator*) {
    if (!context || !in || !out) return;
    block_in = in;
    block_clean = clean;
    block_out = out;
    frame_rows = frame_rows_in;
    lane_flag = lane_flag_in;
    block_frames = std::clamp(context->frames, 0, planar_row_stride);
    workers.hand_over(std::clamp(channels, 0, max_lanes), use_multicore != 0);
}

int Clip::worker_thread_count() const { return workers.worker_count() + coordinator->worker_thread_count(); }
