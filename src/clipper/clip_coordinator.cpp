#include "clipper/clip_coordinator.h"

#include <atomic>

#include "composite/spectrum_analyser.h"

ClipCoordinator::ClipCoordinator() {
    block_length = 0;
    overlap_length = 0;
    for (auto& block : job_block) block = aligned_calloc(job_block_bytes);
    load_defaults();
    lanes.start(this, &ClipCoordinator::clip_coordinator_main, helper_lane, helper_lane);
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
    demod_peak_clip = 0;
    demod_peak_level = 1.2f;
    overshoot_allowance = 1.0f;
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

void ClipCoordinator::clip_coordinator_main(void* owner, int) {
    auto* self = static_cast<ClipCoordinator*>(owner);
    std::atomic_ref<int>(self->jobs_run).fetch_add(1);
}

void ClipCoordinator::run_job(int code, bool multicore) {
    job_code = code;
    lanes.hand_over(2, multicore);
}
