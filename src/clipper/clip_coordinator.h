// The clipper's second stage for composite clipping. It keeps one helper
// thread that takes half of each job. Clipping is not built yet.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/worker_lanes.h"

class SpectrumAnalyser;
class ProcessingLane;

class ClipCoordinator : public ProcessingStage {
public:
    static constexpr int job_block_bytes = 66176;
    static constexpr int helper_lane = 1;

    ClipCoordinator();
    ~ClipCoordinator() override;
    void load_defaults() override;
    // Bus 0 becomes the coordinator's bus, bus 1's FFT work area its
    // helper's, and the RF spectrum analyser is built on both.
    void attach_buses(const BusBuffer& bus0, const BusBuffer& bus1);
    void set_order(int k) { set_frame_size(k); }
    // Runs the current job: the master's half here, the helper's half on the
    // helper thread when `multicore` is set. Not built yet: both halves are
    // empty jobs.
    void run_job(int code, bool multicore);
    int worker_thread_count() const { return lanes.worker_count(); }

    float preclip_performance = 0.0f;
    uint8_t demod_peak_clip = 0;
    float demod_peak_level = 1.2f;
    float overshoot_allowance = 1.0f;
    float rf_step_offset = 0.45f;
    float rf_step_exponent = 2.0f;
    float rf_step_budget = 0.56f;
    int block_length = 0;
    int overlap_length = 0;
    void* job_block[2] = {};
    void* helper_work = nullptr;
    SpectrumAnalyser* analyser = nullptr;
    ProcessingLane* lane_pointers[2] = {};
    int job_code = 0;
    int jobs_run = 0;  // job halves run (a count for tests)
    WorkerLanes lanes;

private:
    static void clip_coordinator_main(void* owner, int lane);
};
