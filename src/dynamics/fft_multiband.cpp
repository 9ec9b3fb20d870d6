#include "dynamics/fft_multiband.h"

#include <algorithm>
#include <atomic>

#include "dynamics/fft_band_compressor.h"
#include "stage/block_context.h"

FftMultiband::FftMultiband(const LaneBusArray& buses) {
    attach_bus(buses.bus[0]);
    set_frame_size(12);
    sample_rate = 48000.0f;
    load_defaults();
    for (auto& band : mb_bands) band = new FftBandCompressor(buses.bus[0], 2);
    copy_lane_work_areas(buses);
    lane_phase = 0;
    // A lane exists only where the array has a bus (and so a work area).
    lanes_available = std::clamp(buses.count, 1, WorkerLanes::max_lanes);
    lanes.start(this, &FftMultiband::multiband_lane_main, 1, lanes_available - 1);
}

FftMultiband::~FftMultiband() {
    lanes.stop();
    for (auto& band : mb_bands) destroy_stage(band);
}

void FftMultiband::load_defaults() {
    mb_band_count = 5;
    mb_drive = 1.0f;
    mb_density = 1.0f;
    mb_output = 1.0f;
}

void FftMultiband::copy_lane_work_areas(const LaneBusArray& buses) {
    for (int i = 0; i < WorkerLanes::max_lanes; ++i)
        lane_work_areas[i] = i < buses.count ? buses.bus[i].fft_work : nullptr;
}

void FftMultiband::multiband_lane_main(void* owner, int) {
    auto* self = static_cast<FftMultiband*>(owner);
    std::atomic_ref<int>(self->lane_passes).fetch_add(1);
}

void FftMultiband::process(BlockContext* context, float* planar, int channels, int) {
    if (!context) return;
    if (context->order != order) set_frame_size(context->order);
    sample_rate = context->rate;
    planar_block = planar;
    const int n = std::clamp(channels, 0, lanes_available);
    lane_phase = 1;
    lanes.hand_over(n, use_multicore != 0);
    lane_phase = 2;
    lanes.hand_over(n, use_multicore != 0);
}
