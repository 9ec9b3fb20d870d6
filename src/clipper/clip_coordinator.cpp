#include "clipper/clip_coordinator.h"

#include "composite/spectrum_analyser.h"

ClipCoordinator::ClipCoordinator() {
    block_length = 0;
    overlap_length = 0;
    for (auto& block : job_block) block = aligned_calloc(job_block_bytes);
    load_defaults();
    lanes.start(this, &ClipCoordinator::clip_coordinator_main, helper_lane, helper_lane);
    for (auto& pair : range_pairs) {
        pair[0] = -2.0f;
        pair[1] = 2.0f;
    }
    for (float& slot : level_slots) slot = -1.0f;
    for (float& slot : more_level_slots) slot = -1.0f;
}

ClipCoordinator::~ClipCoordinator() {
    lanes.stop();
    for (auto& block : job_block) {
        aligned_release(block);
        block = nullptr;
    }
    destroy_stage(analyser);
}

void ClipCoordinator::load_defaults() {
    preclip_performance = 0.0f;
    composite_without_low = 1;
    composite_scale = 1.0f;
    multicore = 0;
    remove_dc = 0;
    softness = 0.1f;
    bass_protection = 1;
    deep_bass_boost_edge = 150.0f;
    deep_bass_end_edge = 250.0f;
    highs_gap_mode = 2;
    composite_mode = 0;
    composite_low_frequencies = 1;
    demod_peak_clip = 0;
    demod_peak_level = 1.2f;
    overshoot_allowance = 1.0f;
    bass_clip_strictness = 4;
    highs_clip_strictness = 3;
    rf_step_offset = 0.45f;
    rf_step_exponent = 2.0f;
    rf_step_budget = 0.56f;
}

void ClipCoordinator::attach_buses(const BusBuffer& bus0, const BusBuffer& bus1) {
    attach_bus(bus0);
    helper_work = bus1.fft_work;
    destroy_stage(analyser);
    analyser = new SpectrumAnalyser(bus0, bus1.fft_work);
}

ClipCoordinator::JobBody ClipCoordinator::job_body(int32_t code) const {
    return code >= 0 && code < job_table_size ? job_table[code] : nullptr;
}

void ClipCoordinator::clip_coordinator_main(void* owner, int lane) {
    auto* self = static_cast<ClipCoordinator*>(owner);
    if (JobBody body = self->job_body(self->job_code)) body(*self, lane == 0 ? JobHalf::first : JobHalf::second);
}

void ClipCoordinator::run_job(ClipJob code) {
    job_code = static_cast<int32_t>(code);
    lanes.hand_over(2, multicore != 0);
}
