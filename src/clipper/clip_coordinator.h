// The clipper's second stage for composite (multiplex) clipping: it clips
// the two channels together. Its work splits into two halves (the first and
// second half of a block, or channel 0 and channel 1), so it keeps one helper
// thread: for each job the master writes a job code and the job's arguments,
// wakes the helper for the second half, does the first half itself and waits.
// Without multicore the master runs both halves, first then second.
//
// The job table maps each job code to the body that runs one half; the
// second stage's passes fill it. A code without a body does nothing (the
// helper still reports done).
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/worker_lanes.h"

class SpectrumAnalyser;
class ProcessingLane;

// The jobs of the second stage, by code.
enum class ClipJob : int32_t {
    composite_pass_17 = 17,
    composite_pass_20 = 20,
    composite_pass_33 = 33,
    composite_pass_34 = 34,
    composite_pass_36 = 36,
    distortion_masking = 48,
    clip_spectrum = 64,
    analyse_spectra = 80,
    clip_iteration = 96,
    low_band_balance = 112,
};

// Which half of a job a body runs: the master's or the helper's.
enum class JobHalf : int { first = 1, second = 2 };

// One argument of a job: the master writes them, both halves read them.
union JobWord {
    void* pointer;
    float* floats;
    int32_t integer;
    float real;
    uint8_t byte;
};

class ClipCoordinator : public ProcessingStage {
public:
    static constexpr int job_block_bytes = 66176;
    static constexpr int helper_lane = 1;
    static constexpr int job_table_size = 128;
    static constexpr int job_word_count = 16;
    static constexpr int range_pair_count = 1024;

    using JobBody = void (*)(ClipCoordinator& coordinator, JobHalf half);

    ClipCoordinator();
    ~ClipCoordinator() override;
    void load_defaults() override;
    // Bus 0 becomes the coordinator's bus, bus 1's FFT work area its
    // helper's, and the RF spectrum analyser is built on both.
    void attach_buses(const BusBuffer& bus0, const BusBuffer& bus1);
    void set_order(int k) { set_frame_size(k); }

    // Runs job `code` with the arguments already in `job_args`: the second
    // half on the helper while the master runs the first when `multicore`
    // is set, else both halves here, first then second.
    void run_job(ClipJob code);
    // The body of `code`, or null.
    JobBody job_body(int32_t code) const;
    int worker_thread_count() const { return lanes.worker_count(); }

    // Settings and copies of the clipper's settings (refreshed before
    // every composite block; these are the values before the first).
    float preclip_performance = 0.0f;   // "COMPMpPO"
    uint8_t composite_without_low = 1;  // composite mode without "COMPOST"
    float composite_scale = 1.0f;
    uint8_t multicore = 0;
    int block_length = 0;
    int overlap_length = 0;
    uint8_t remove_dc = 0;
    float softness = 0.1f;
    uint8_t bass_protection = 1;
    float deep_bass_boost_edge = 150.0f;
    float deep_bass_end_edge = 250.0f;
    int highs_gap_mode = 2;
    uint8_t composite_mode = 0;
    uint8_t composite_low_frequencies = 1;  // "COMPOST" copy
    uint8_t demod_peak_clip = 0;         // "COMPLimP"
    float demod_peak_level = 1.2f;       // "COMPLimV"
    float overshoot_allowance = 1.0f;    // "PlarLoos"
    int bass_clip_strictness = 4;
    int highs_clip_strictness = 3;
    float rf_step_offset = 0.45f;        // the RF step limiter's shape (no setting)
    float rf_step_exponent = 2.0f;
    float rf_step_budget = 0.56f;

    void* job_block[2] = {};
    float level_slots[3] = {-1.0f, -1.0f, -1.0f};
    float more_level_slots[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    float range_pairs[range_pair_count][2] = {};
    void* helper_work = nullptr;
    SpectrumAnalyser* analyser = nullptr;
    ProcessingLane* lane_pointers[2] = {};

    // The current job.
    int32_t job_code = 0;
    JobWord job_args[job_word_count] = {};
    JobBody job_table[job_table_size] = {};
    WorkerLanes lanes;

private:
    // The unit of each lane: lane 0 is the master's half, lane 1 the helper's.
    static void clip_coordinator_main(void* owner, int lane);
};
