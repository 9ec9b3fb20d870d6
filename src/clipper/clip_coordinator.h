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

#include "clipper/composite_passes.h"
#include "clipper/half_block_seams.h"
#include "stage/processing_stage.h"
#include "stage/worker_lanes.h"

class CompositeBlockGenerator;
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

// The words of `job_args` that the jobs read.
enum JobArg : int {
    arg_rows = 0,       // float* [2]: the channel pair, or lane rows
    arg_limit = 1,      // const float*: the pass's limit table
    arg_level = 2,      // float: level or x
    arg_multipath = 3,  // byte
    arg_mode = 4,       // int32
    arg_knee = 5,       // float
    arg_count = 6,      // int32: iterations of the run
    arg_rf = 7,         // byte: the RF-spectrum check
    arg_iteration = 8,  // int32
    arg_row = 9,        // int32: the working row that holds the signal
    arg_short_ramp = 10,
    arg_long_ramp = 11,
    arg_frame_limit = 12,
    arg_fft_first = 13,  // byte: transform the row before the limits
    arg_result_first = 14,  // int32: the row a lane's iteration left its result in (lane 0, lane 1)
    arg_result_second = 15,
};

// One clipping run of the second stage (the counterpart of a lane's main
// pass for the channel pair).
struct CompositeRunPlan {
    uint8_t oversampled = 0;  // passes 34 and 36 (else 33 in every iteration)
    int short_ramp = 128;     // frame-window ramps of the allowed-distortion analysis
    int long_ramp = 512;
    int count = 0;            // iterations
    int split = 0;            // iterations 1 .. split - 1 at eight times the rate
    int frame_limit = 0;      // iterations below this run the frame passes
    float weight[2] = {};     // per lane: the frame passes' extra drive
    uint8_t rf_check = 0;     // every iteration at sixteen times, RF check and multipath limiter on
};

// One argument of a job: the master writes them, both halves read them.
union JobWord {
    void* pointer;
    float* floats;
    int32_t integer;
    float real;
    uint8_t byte;
};

// Steps of `clip_iteration` on one lane (the per-lane limits of one
// iteration of a run): the block spectrum held to the lane's bin limits,
// then (from order 10) the 256- and 1024-point frames to theirs.
struct LaneIteration {
    int iteration = 0;
    int row = 0;               // working row that holds the signal
    int block_limit = 0;       // iterations below this limit the block spectrum
    int long_ramp = 512;
    int short_ramp = 128;
    int frame_limit = 0;       // iterations below this run the frame passes
    bool spectrum_ready = false;  // the row holds its spectrum already
    float weight = 0.0f;       // the frame passes' extra drive
    const float* second_limits = nullptr;  // the band sum's table, or null
};

// Runs one iteration's per-lane limits; `scratch` holds a 1024-point frame.
// Returns the working row that holds the result.
int clip_iteration(ProcessingLane& lane, float* scratch, const LaneIteration& step);

class ClipCoordinator : public ProcessingStage {
public:
    static constexpr int job_block_bytes = 66176;
    static constexpr int helper_lane = 1;
    static constexpr int job_table_size = 128;
    static constexpr int job_word_count = 16;
    static constexpr int range_pair_count = 1024;

    static constexpr int pair_row_floats = 4128;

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

    // Clips the block of both channels together (composite mode): the
    // allowed-distortion analysis of both lanes unless they ran it, the
    // highs gap protection, the final clipping run; writes N samples of
    // output rows 0 and 1 and each lane's output energy ratio. Rows are
    // `pair_row_floats` apart; `frame_rows` is the caller's scratch.
    void process(float* frame_rows, const float* in_rows, const float* clean_rows, float* out_rows,
                 uint8_t lane_flag, CompositeBlockGenerator* generator);
    // One clipping run from the lanes' working rows 0; returns the working
    // row (0 or 1) that holds the result in both lanes.
    int pass_setup(const CompositeRunPlan& plan);
    // The composite pass `code` (17, 20, 33, 34 or 36) on working rows r:
    // split between the master and the helper with multicore (the rows'
    // seams wrapped before and joined after), else on the whole frame.
    void composite_pass(ClipJob code, int r, const EnvelopePass& pass, bool oversampled_output);
    // The same on any pair of rows; with multicore the seams are joined at
    // `join_level` (the channel level the pass clips at).
    // `lim` and `lim_split` replace the analysis window and its split form.
    void composite_pass(ClipJob code, float* left, float* right, const EnvelopePass& pass, bool oversampled_output,
                        float join_level, const float* lim = nullptr, const float* lim_split = nullptr);
    // The per-lane limits of one iteration on both lanes (lane 1 as job 96
    // with multicore); returns the row that holds the result.
    int lane_limits(const CompositeRunPlan& plan, int iteration, int r);
    // One repetition (1 or 2) of the highs gap protection: how much of the
    // lanes' clipping to blend back below 3.5 kHz.
    void protect_highs_gap(int repetition);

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

    float tone_width_limit = 4.0f;
    // The block's frame tables (per channel sample): the analysis window, its
    // split form for halves (edges crossfaded) and their inverses.
    const float* analysis_window = nullptr;
    const float* overlap_weights = nullptr;
    const float* analysis_window_split = nullptr;
    const float* inverse_window = nullptr;
    const float* inverse_window_split = nullptr;

    void* job_block[2] = {};
    void* helper_work = nullptr;
    SpectrumAnalyser* analyser = nullptr;
    ProcessingLane* lane_pointers[2] = {};

    // The current job.
    int32_t job_code = 0;
    JobWord job_args[job_word_count] = {};
    JobBody job_table[job_table_size] = {};
    WorkerLanes lanes;

    // The passes and their buffers, the half seams, and the coordinator's
    // rows (two channels, `pair_row_floats` apart): the highs gap
    // protection's saved input, trial result and measuring spectra.
    CompositePasses passes;
    HalfBlockSeams seams;
    float* saved_pair = nullptr;
    float* trial_pair = nullptr;
    float* measure_spectra = nullptr;
    float* band_sums = nullptr;  // the bass pass's sums of bands
    // The bass pass's clip envelope of the deep bass (the mean of both
    // lanes' masking envelopes) and its form for halves.
    float* shared_envelope = nullptr;
    float* shared_envelope_wrapped = nullptr;
    // The highs gap protection's blend weight and low-band raise per lane.
    float gap_weight[2] = {1.0f, 1.0f};
    float gap_raise[2] = {};
    CompositeBlockGenerator* generator = nullptr;
    // The run and the rows of the current job.
    CompositeRunPlan run_plan;
    float* job_rows[2] = {};
    // Whether the lanes' band-sum limits and highs levels belong to this
    // block: the bass pass sets them; without them the
    // highs step and the second limit table are left out.
    bool band_limits_current = false;

private:
    void copy_rows_out(float* out_rows, int r);
    void analyse_lanes(float* frame_rows, const float* in_rows, const float* clean_rows);
    // The unit of each lane: lane 0 is the master's half, lane 1 the helper's.
    static void clip_coordinator_main(void* owner, int lane);
};
