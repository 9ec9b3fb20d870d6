#include "clipper/clip.h"

#include <algorithm>

#include "clipper/clip_coordinator.h"
#include "clipper/processing_lane.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"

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
    softness = 0.1f;
    shortcuts = 1;
    oversampling_shortcuts = 1;
    dirty_mids = 0.0f;
    dirty_bass = 0.0f;
    dirty_highs = 0.0f;
    protect_tones = 1;
    bass_protection = 1;
    deep_bass_lowest = 0.71f;
    deep_bass_boost_edge = 80.0f;
    deep_bass_end_edge = 220.0f;
    deep_bass_highest = 0.91f;
    lane_value = 2.4f;
    mids_sensitivity = 1.5f;
    highs_sensitivity = 1.0f;
    tone_width_limit = 4.0f;
    tone_peak_steepness = 0.3f;
    allowed_highs_distortion = 0.01f;
    reduce_asymmetric_bass = 1;
    bass_delay_time = 0.033f;
    bass_delay_level = 1.0f;
    bass_release_speed = 20.0f;
    bass_relative_sensitivity = 0.5f;
    tone_hold = 0.0f;
    tone_hold_edge = 160.0f;
    highs_priority = 0.05f;
    time_spread_short = 0.2f;
    time_spread_medium = 0.2f;
    frame_fill = 2.0f;
    block_fill = 0.0f;
    fill_peak_cut = 0.5f;
    bass_clip_strictness = 4;
    highs_clip_strictness = 3;
    highs_gap_always = 0;
    highs_gap_always_hq = 0;
    highs_gap_preemphasized = 1;
    highs_gap_preemphasized_hq = 1;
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
