/*
 * Runs the composite second stage of the clipper on a pair of lanes. `process` analyses both
 * lanes, runs the bass protection and the highs gap protection, then `pass_setup` iterates a
 * composite pass over both rows followed by each lane's own spectral and frame limits, and the
 * final row is copied out. Work that can be split is issued as a job: a code in `job_code`, its
 * arguments in `job_args` and its rows in `job_rows`, looked up in `job_table` and run by
 * `clip_coordinator_main`, lane 0 as the first half and any other lane as the second. Those shared
 * fields must be written before `run_job`, and results are read back from `job_args` afterwards.
 * Without `multicore` the composite passes run on the whole block in the caller instead.
 */
#include "clipper/clip_coordinator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipper/clip_scale.h"
#include "clipper/composite_bass_pass.h"
#include "clipper/lane_main_pass.h"
#include "clipper/processing_lane.h"
#include "composite/composite_block_generator.h"
#include "composite/spectrum_analyser.h"

namespace {

// Rows of the pair buffers: channel l starts at l * pair_row_floats, the same stride the callers'
// in, clean and out rows use.
constexpr int pair_rows = 2;
// The highs gap: the edge below which the trial keeps everything, the
// start of the crossfade back, the bass and mids edges of the measure, and
// the taper of the ten bins from the edge (both parts of each bin).
constexpr float gap_edge_hz = 3800.0f;
constexpr float gap_fade_hz = 3500.0f;
constexpr float gap_bass_hz = 200.0f;
constexpr float gap_mids_hz = 350.0f;
// Twenty entries because a bin takes two floats; gap_lowpass_spectrum walks them from float 2c, so
// the edge bin keeps 95 % and the tenth bin 5 %.
constexpr float gap_taper[20] = {0.95f, 0.95f, 0.85f, 0.85f, 0.75f, 0.75f, 0.65f, 0.65f, 0.55f, 0.55f,
                                 0.45f, 0.45f, 0.35f, 0.35f, 0.25f, 0.25f, 0.15f, 0.15f, 0.05f, 0.05f};
// Iterations of each highs gap run; protect_highs_gap lets frames clip only in the first 3 -
// repetition of them (two on repetition 1, one on repetition 2).
constexpr int gap_trial_iterations = 3;
// Full scale of a channel: the seams' composite check joins at it.
using clip_scale::full_scale;

// Low-passes a half spectrum of n samples at bin c: the taper over bins
// c .. c + 9, zero above (the Nyquist bin keeps its value).
void gap_lowpass_spectrum(float* x, int n, int c) {
    // Example: c = 100 scales floats 200 to 219 and zeroes 220 onward; the bound on i stops the
    // taper at the buffer end when the edge is close to it.
    for (int i = 0; i < 20 && 2 * c + i < n; ++i) x[2 * c + i] *= gap_taper[i];
    for (int i = 2 * c + 20; i < n; ++i) x[i] = 0.0f;
}

// The sum starts at 1 rather than 0, so the ratio in protect_highs_gap never divides by zero, and
// two silent rows give a ratio of 1.
float energy_of(const float* x, int n) {
    float e = 1.0f;
    for (int i = 0; i < n; ++i) e += x[i] * x[i];
    return e;
}

BlockPart part_of(JobHalf half) { return half == JobHalf::first ? BlockPart::first_half : BlockPart::second_half; }

// Jobs 17, 20, 33, 34, 36: one half of a composite pass.
void composite_pass_job(ClipCoordinator& c, JobHalf half) {
    // The rows are set by composite_pass before the job; with either one missing this half does
    // nothing.
    if (!c.job_rows[0] || !c.job_rows[1]) return;
    const BlockPart part = part_of(half);
    const ChannelPair pair{c.job_rows[0], c.job_rows[1]};
    // The multicore path stores the split limit table here; the pass settings travel in job_args
    // because the worker cannot see the caller's EnvelopePass.
    const float* lim = static_cast<const float*>(c.job_args[arg_limit].pointer);
    const float level = c.job_args[arg_level].real;
    const bool multipath = c.job_args[arg_multipath].byte != 0;
    EnvelopePass e;
    e.level = level;
    e.multipath = multipath;
    e.mode = c.job_args[arg_mode].integer;
    e.knee = c.job_args[arg_knee].real;
    e.count = c.job_args[arg_count].integer;
    e.rf_check = c.job_args[arg_rf].byte != 0;
    // Halves always come back as time signals, whatever the single-core path would output; passes
    // 17 and 20 take only level and multipath.
    switch (static_cast<ClipJob>(c.job_code)) {
        case ClipJob::composite_pass_17: c.passes.pass_17(part, pair, lim, level, multipath); break;
        case ClipJob::composite_pass_20: c.passes.pass_20(part, PassOutput::time, pair, lim, level, multipath); break;
        case ClipJob::composite_pass_33: c.passes.pass_33(part, pair, lim, e); break;
        case ClipJob::composite_pass_34: c.passes.pass_34(part, PassOutput::time, pair, lim, e); break;
        case ClipJob::composite_pass_36: c.passes.pass_36(part, PassOutput::time, pair, lim, e); break;
        default: break;
    }
}

// Job 96: the per-lane limits of one iteration, lane 0 on the master and
// lane 1 on the helper.
void clip_iteration_job(ClipCoordinator& c, JobHalf half) {
    // The half chooses the lane, lane 0 for the first and lane 1 for the second, each with its own
    // job block as scratch.
    const int l = half == JobHalf::first ? 0 : 1;
    if (!c.lane_pointers[l]) return;
    ProcessingLane& lane = *c.lane_pointers[l];
    const CompositeRunPlan& plan = c.run_plan;
    LaneIteration step;
    step.iteration = c.job_args[arg_iteration].integer;
    step.row = c.job_args[arg_row].integer;
    step.block_limit = plan.count;
    step.long_ramp = plan.long_ramp;
    step.short_ramp = plan.short_ramp;
    step.frame_limit = plan.frame_limit;
    step.spectrum_ready = plan.oversampled != 0;
    step.weight = plan.weight[l];
    // The bass protection's band limits apply only when they were computed for this block and this
    // lane has its bass protection on.
    step.second_limits = c.band_limits_current && lane.settings.bass_protection ? lane.band_sum.band_sum_limits
                                                                                : nullptr;
    // Halves come back as time signals: the spectrum first.
    if (c.job_args[arg_fft_first].byte) forward_fft(lane.working_row(step.row), lane.order, lane.fft_work);
    // Each lane writes its own result slot; lane_limits reads only lane 0's.
    const int r = clip_iteration(lane, static_cast<float*>(c.job_block[l]), step);
    c.job_args[l == 0 ? arg_result_first : arg_result_second].integer = r;
}

// Job 80: a lane's allowed-distortion analysis, with its job block as
// scratch.
void analysis_job(ClipCoordinator& c, JobHalf half) {
    const int l = half == JobHalf::first ? 0 : 1;
    if (!c.lane_pointers[l]) return;
    ProcessingLane& lane = *c.lane_pointers[l];
    const auto* in = static_cast<const float*>(c.job_args[arg_rows].pointer);
    const auto* clean = static_cast<const float*>(c.job_args[arg_limit].pointer);
    // Channel l's input and clean rows sit l * pair_row_floats in; the job block replaces the
    // shared frame_rows scratch so the two halves do not write the same buffer.
    const long row = static_cast<long>(l) * ClipCoordinator::pair_row_floats;
    lane.analysis.analyse(static_cast<float*>(c.job_block[l]), in + row, clean + row, lane.row0, lane.order,
                          lane.fft_work);
}

}  // namespace

// One iteration on a lane: a spectral clip in place on row r, then up to two frame clips, each
// writing from the current row into the other working row. The returned row holds the result, and
// the caller must carry it into the next iteration.
int clip_iteration(ProcessingLane& lane, float* scratch, const LaneIteration& step) {
    const LaneSettings& s = lane.settings;
    const int k = lane.order;
    const int n = 1 << k;
    void* work = lane.fft_work;
    int r = step.row;
    const int i = step.iteration;
    if (i < step.block_limit) {
        float* row = lane.working_row(r);
        // With spectrum_ready the row already holds a spectrum left by the composite pass.
        if (!step.spectrum_ready) forward_fft(row, k, work);
        // Past the 14th iteration the bins let 0.5 % more through each.
        const float scale = 1.0f + std::max(0.0f, static_cast<float>(i - 14) * 0.005f);
        const DcBin dc = s.remove_dc ? DcBin::limit : DcBin::keep;
        lane.smoothing.clip(row, lane.analysis.bin_limits, step.second_limits, n, scale, dc, n, s.sample_rate);
        inverse_fft(row, k, work);
    }
    // Short frames need order 10 or more; the long frames below need order 12.
    if (k > 9 && i < step.frame_limit) {
        // Past the 12th iteration the frames let 1 % more through each.
        const float late = 1.0f + std::max(0.0f, static_cast<float>(i - 12) * 0.01f);
        FrameGrid grid = lane.analysis.short_grid();
        grid.ramp = step.short_ramp;
        // Example: weight 0 and the default time_spread_short of 0.2 at i = 5 give a drive of 1.2;
        // the long frames use half the weight.
        const float short_drive = (step.weight + 1.0f) * (s.time_spread_short + 1.0f) * late;
        AllowedDistortion::clip_frames(scratch, grid, lane.working_row(r), lane.working_row(1 - r), short_drive, k,
                                       work);
        // The frame clip wrote into row 1 - r, which now holds the signal.
        r = 1 - r;
        if (k > 11) {
            grid = lane.analysis.long_grid();
            grid.ramp = step.long_ramp;
            const float long_drive = (0.5f * step.weight + 1.0f) * (s.time_spread_medium + 1.0f) * late;
            AllowedDistortion::clip_frames(scratch, grid, lane.working_row(r), lane.working_row(1 - r), long_drive,
                                           k, work);
            r = 1 - r;
        }
    }
    return r;
}

// The job bodies are registered before lanes.start, so a worker dispatching any of these codes
// finds its body.
ClipCoordinator::ClipCoordinator() {
    block_length = 0;
    overlap_length = 0;
    for (auto& block : job_block) block = aligned_calloc(job_block_bytes);
    saved_pair = aligned_array<float>(pair_rows * pair_row_floats);
    trial_pair = aligned_array<float>(pair_rows * pair_row_floats);
    measure_spectra = aligned_array<float>(pair_rows * pair_row_floats);
    band_sums = aligned_array<float>(pair_rows * pair_row_floats);
    shared_envelope = aligned_array<float>(pair_row_floats);
    shared_envelope_wrapped = aligned_array<float>(pair_row_floats);
    load_defaults();
    for (ClipJob code : {ClipJob::composite_pass_17, ClipJob::composite_pass_20, ClipJob::composite_pass_33,
                         ClipJob::composite_pass_34, ClipJob::composite_pass_36})
        job_table[static_cast<int>(code)] = composite_pass_job;
    job_table[static_cast<int>(ClipJob::clip_iteration)] = clip_iteration_job;
    job_table[static_cast<int>(ClipJob::analyse_spectra)] = analysis_job;
    job_table[static_cast<int>(ClipJob::low_band_balance)] = low_band_balance_job;
    job_table[static_cast<int>(ClipJob::clip_spectrum)] = clip_spectrum_job;
    job_table[static_cast<int>(ClipJob::distortion_masking)] = distortion_masking_job;
    lanes.start(this, &ClipCoordinator::clip_coordinator_main, helper_lane, helper_lane);
}

ClipCoordinator::~ClipCoordinator() {
    // The lanes stop before the job blocks and arrays they use are released.
    lanes.stop();
    for (auto& block : job_block) {
        aligned_release(block);
        block = nullptr;
    }
    release_array(saved_pair);
    release_array(trial_pair);
    release_array(measure_spectra);
    release_array(band_sums);
    release_array(shared_envelope);
    release_array(shared_envelope_wrapped);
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

// Bus 0 serves the coordinator itself and bus 1 only gives the helper half's FFT work area; any
// earlier analyser is destroyed before the new one is built.
void ClipCoordinator::attach_buses(const BusBuffer& bus0, const BusBuffer& bus1) {
    attach_bus(bus0);
    helper_work = bus1.fft_work;
    destroy_stage(analyser);
    analyser = new SpectrumAnalyser(bus0, bus1.fft_work);
}

// Codes outside the table give no body, and clip_coordinator_main then does nothing.
ClipCoordinator::JobBody ClipCoordinator::job_body(int32_t code) const {
    return code >= 0 && code < job_table_size ? job_table[code] : nullptr;
}

void ClipCoordinator::clip_coordinator_main(void* owner, int lane) {
    auto* self = static_cast<ClipCoordinator*>(owner);
    if (JobBody body = self->job_body(self->job_code)) body(*self, lane == 0 ? JobHalf::first : JobHalf::second);
}

void ClipCoordinator::run_job(ClipJob code) {
    // The code is set before the hand-over because the lanes read it to choose their body.
    job_code = static_cast<int32_t>(code);
    lanes.hand_over(2, multicore != 0);
}

// Works on both lanes' working row r, joins the seams at full scale and uses the analysis window
// tables as limits.
void ClipCoordinator::composite_pass(ClipJob code, int r, const EnvelopePass& pass, bool oversampled_output) {
    composite_pass(code, lane_pointers[0]->working_row(r), lane_pointers[1]->working_row(r), pass, oversampled_output,
                   full_scale);
}

void ClipCoordinator::composite_pass(ClipJob code, float* left, float* right, const EnvelopePass& pass,
                                     bool oversampled_output, float join_level, const float* lim,
                                     const float* lim_split) {
    const int n = frame_size;
    // Null limit tables fall back to the analysis windows: the whole one for the single-core call,
    // the split one for the halves.
    const float* whole_lim = lim ? lim : analysis_window;
    const float* split_lim = lim_split ? lim_split : analysis_window_split;
    job_rows[0] = left;
    job_rows[1] = right;
    const ChannelPair pair{job_rows[0], job_rows[1]};
    if (!multicore) {
        // On a single core an oversampled pass may leave spectra in the rows, which clip_iteration
        // then uses without a forward transform.
        const PassOutput out = oversampled_output ? PassOutput::spectra : PassOutput::time;
        const BlockPart whole = BlockPart::whole;
        switch (code) {
            case ClipJob::composite_pass_17:
                passes.pass_17(whole, pair, whole_lim, pass.level, pass.multipath);
                break;
            case ClipJob::composite_pass_20:
                passes.pass_20(whole, out, pair, whole_lim, pass.level, pass.multipath);
                break;
            case ClipJob::composite_pass_33: passes.pass_33(whole, pair, whole_lim, pass); break;
            case ClipJob::composite_pass_34: passes.pass_34(whole, out, pair, whole_lim, pass); break;
            case ClipJob::composite_pass_36: passes.pass_36(whole, out, pair, whole_lim, pass); break;
            default: break;
        }
        return;
    }
    // Everything both halves read is prepared here, before the helper starts.
    if (code == ClipJob::composite_pass_36) passes.prepare_rf_check(pass);
    if (generator && generator->ssb_enabled) generator->prepare_half_mask(4 * n);
    // The seams are wrapped before the halves run and joined after both return, using the whole
    // block's carriers and the unsplit analysis window.
    seams.wrap(job_rows[0], job_rows[1], n);
    // The job reads arg_limit as the split limit table; the const_cast only fits it into the
    // argument slot's pointer.
    job_args[arg_limit].pointer = const_cast<float*>(split_lim);
    job_args[arg_level].real = pass.level;
    job_args[arg_multipath].byte = pass.multipath ? 1 : 0;
    job_args[arg_mode].integer = pass.mode;
    job_args[arg_knee].real = pass.knee;
    job_args[arg_count].integer = pass.count;
    job_args[arg_rf].byte = pass.rf_check ? 1 : 0;
    run_job(code);
    const CompositePasses::Carriers whole = passes.carriers(BlockPart::whole);
    seams.join(job_rows[0], job_rows[1], n, analysis_window, join_level, whole.subcarrier, whole.pilot_rds);
}

// Publishes the plan and iteration for clip_iteration_job. Multicore composite halves return time
// signals, so the job transforms first; on a single core an oversampled pass left spectra, and
// clip_iteration skips the transform because spectrum_ready follows plan.oversampled. Lane 0's
// returned row is used for both lanes.
int ClipCoordinator::lane_limits(const CompositeRunPlan& plan, int iteration, int r) {
    run_plan = plan;
    job_args[arg_iteration].integer = iteration;
    job_args[arg_row].integer = r;
    job_args[arg_fft_first].byte = plan.oversampled && multicore ? 1 : 0;
    run_job(ClipJob::clip_iteration);
    return job_args[arg_result_first].integer;
}

// Runs plan.count iterations on both lanes and returns the working row with the result. Not
// oversampled: pass 33 every iteration. Oversampled: pass 36 at iteration 0, pass 34 at iterations
// 1 to split - 1, pass 36 for the rest; split 3 and count 6 give 36, 34, 34, 36, 36, 36.
int ClipCoordinator::pass_setup(const CompositeRunPlan& plan) {
    const int k = order;
    // With the RF check every iteration is a sixteen-times pass.
    const int eight_limit = plan.rf_check ? 0 : plan.split;
    int calls[3] = {0, 0, 0};  // passes 33, 34, 36: the first call of each is hard
    int r = 0;
    for (int i = 0; i < plan.count; ++i) {
        // 1. The limits spread around strong bins late in the run.
        if (i >= 11 && i <= 13)
            for (ProcessingLane* lane : lane_pointers) widen_limits(lane->analysis.bin_limits, i, k);
        // 2. The highs step, with the bass protection's highs levels.
        if (band_limits_current && i > 0 && i < highs_clip_strictness && bass_protection)
            for (int c = 0; c < 2; ++c)
                clip_highs_step(*lane_pointers[c], static_cast<float*>(job_block[c]),
                                lane_pointers[c]->working_row(r));
        // 3 and 4. The composite pass.
        EnvelopePass pass;
        // Multipath only in the first four iterations, unless the RF check is on.
        pass.multipath = plan.rf_check || i < 4;
        // The knee ramps from 0 at iterations 0 and 1 to 1 at the last; for count 6 it runs 0, 0,
        // 0.25, 0.5, 0.75, 1.
        pass.knee = static_cast<float>(std::max(i - 1, 0)) / static_cast<float>(std::max(plan.count - 2, 1));
        if (!plan.oversampled) {
            pass.level = CompositePasses::level_4x;
            // The calls of each pass are counted separately, so each pass's first call in this run
            // gets mode 1.
            pass.mode = ++calls[0];
            composite_pass(ClipJob::composite_pass_33, r, pass, false);
        } else if (i > 0 && i < eight_limit) {
            pass.level = CompositePasses::level_8x;
            pass.mode = ++calls[1];
            composite_pass(ClipJob::composite_pass_34, r, pass, true);
        } else {
            pass.level = CompositePasses::level_16x;
            pass.mode = ++calls[2];
            pass.count = plan.count;
            pass.rf_check = plan.rf_check != 0;
            composite_pass(ClipJob::composite_pass_36, r, pass, true);
        }
        // 5. Each lane's own limits.
        r = lane_limits(plan, i, r);
    }
    return r;
}

// Copies this block's peak factors and tone width into each lane's clipper, then analyses both
// channels, in parallel as a job or one after the other with frame_rows as shared scratch.
// strict_clip is read back only after both analyses have finished.
void ClipCoordinator::analyse_lanes(float* frame_rows, const float* in_rows, const float* clean_rows) {
    for (ProcessingLane* lane : lane_pointers) {
        // The lanes did not run: their clippers take this block's settings here.
        lane->clipper.positive_peak_factor = lane->settings.positive_peak_factor;
        lane->clipper.negative_peak_factor = lane->settings.negative_peak_factor;
        lane->smoothing.tone_width_limit = lane->settings.tone_width_limit;
    }
    if (multicore) {
        job_args[arg_rows].pointer = const_cast<float*>(in_rows);
        job_args[arg_limit].pointer = const_cast<float*>(clean_rows);
        run_job(ClipJob::analyse_spectra);
    } else {
        for (int c = 0; c < 2; ++c) {
            ProcessingLane& lane = *lane_pointers[c];
            const long row = static_cast<long>(c) * pair_row_floats;
            lane.analysis.analyse(frame_rows, in_rows + row, clean_rows + row, lane.row0, lane.order, lane.fft_work);
        }
    }
    for (ProcessingLane* lane : lane_pointers) lane->clipper.strict_clip = lane->analysis.strict_clip;
}

// Runs a trial on the input low-passed near 3.8 kHz and a full run on the unchanged input, merges
// their spectra, and blends the merge into working row 0 by gap_weight. Repetition 1 also measures
// gap_raise and gap_weight per channel; repetition 2 and the final run in process use them.
void ClipCoordinator::protect_highs_gap(int repetition) {
    const int k = order;
    const int n = frame_size;
    const float rate = sample_rate;
    // The edge bin stays at least ten bins below n / 2 so the taper fits, and the fade start never
    // lies above the edge.
    const int c = std::min(frequency_bin(n, rate, gap_edge_hz), n / 2 - 10);
    const int b = std::min(frequency_bin(n, rate, gap_fade_hz), c);
    // Both channels take lane 0's frame ramps.
    const AllowedDistortion& a = lane_pointers[0]->analysis;
    // 1 and 2. The input saved, and low-passed at the gap's edge.
    for (int l = 0; l < 2; ++l) {
        float* row = lane_pointers[l]->row0;
        std::memcpy(saved_pair + l * pair_row_floats, row, sizeof(float) * n);
        forward_fft(row, k, fft_work);
        gap_lowpass_spectrum(row, n, c);
        inverse_fft(row, k, fft_work);
    }
    // 3. The trial: what clipping does without highs to clip.
    const uint8_t preclip_oversampled = preclip_performance != 0.0f ? 1 : 0;
    CompositeRunPlan plan;
    plan.oversampled = 0;
    plan.short_ramp = a.short_window_param;
    plan.long_ramp = a.long_window_param;
    plan.count = gap_trial_iterations;
    // The trial is not oversampled, so pass_setup uses pass 33 throughout and never reads split.
    plan.split = preclip_oversampled ? 3 : 0;
    plan.frame_limit = gap_trial_iterations - repetition;
    plan.weight[0] = 1.0f - gap_weight[0];
    plan.weight[1] = 1.0f - gap_weight[1];
    const int trial_row = pass_setup(plan);
    // The trial result is copied out because the full run reuses the lanes' working rows.
    for (int l = 0; l < 2; ++l)
        std::memcpy(trial_pair + l * pair_row_floats, lane_pointers[l]->working_row(trial_row), sizeof(float) * n);
    // 4. The same run on the whole input.
    for (int l = 0; l < 2; ++l)
        std::memcpy(lane_pointers[l]->row0, saved_pair + l * pair_row_floats, sizeof(float) * n);
    plan.oversampled = preclip_oversampled;
    // For the full run, count 3 with split 3 gives passes 36, 34, 34 when oversampled, unless the
    // plan's RF check is on; otherwise pass 33 throughout.
    plan.split = 3;
    const int result_row = pass_setup(plan);
    for (int l = 0; l < 2; ++l) {
        float* y = lane_pointers[l]->working_row(result_row);
        float* t = trial_pair + l * pair_row_floats;
        float* s = saved_pair + l * pair_row_floats;
        // 5. The weights, once: how strong the bass is against the mids,
        // and how much below the edge the whole run keeps against the trial.
        if (repetition == 1) {
            float* m = measure_spectra + l * pair_row_floats;
            forward_fft(y, m, k, fft_work);
            float bass = 0.0f;
            for (int j = 0; j < frequency_bin(n, rate, gap_bass_hz); ++j) bass += bin_magnitude(m, j);
            float mids = 1.0f;
            for (int j = frequency_bin(n, rate, gap_mids_hz); j < c; ++j) mids += bin_magnitude(m, j);
            // Example: bass at 0.4 of the mids gives q = 1 and gap_raise 1; bass at 0.2 gives q
            // about 0.125 and gap_raise 0. gap_raise is nonzero only for q above 0.5.
            const float q = std::min(std::pow(2.5f * bass / mids, 3.0f), 1.0f);
            gap_raise[l] = std::max(0.0f, 2.0f * q - 1.0f);
            gap_lowpass_spectrum(m, n, c);
            inverse_fft(m, k, fft_work);
            // Both sides are time signals: m is the low-passed full run after its inverse
            // transform, t the trial.
            const float ratio = std::sqrt(energy_of(m, n)) / std::sqrt(energy_of(t, n));
            // Example: a ratio of 0.96 gives a weight of about 0.5; 0.987 or more gives 1, and
            // 0.93 or less gives 0.
            gap_weight[l] = 1.0f - std::min(std::max((1.0f - std::pow(ratio, 1.25f)) * 15.0f - 0.25f, 0.0f), 1.0f);
        }
        // 6. The merge: the trial takes over towards 200 Hz and up to
        // 3.5 kHz, then fades out up to the edge; above it the whole run.
        forward_fft(y, k, fft_work);
        forward_fft(t, k, fft_work);
        const int kk = std::max(frequency_bin(n, rate, gap_bass_hz), 1);
        // g sets how much of the full run survives at the lowest bins; with gap_raise 0 the trial
        // takes every bin below b.
        const float g = gap_raise[l] * gap_weight[l];
        for (int j = 0; j < std::min(kk, b); ++j) {
            const float h = g * (1.0f - static_cast<float>(j) / static_cast<float>(kk));
            for (int part = 0; part < 2; ++part) y[2 * j + part] = h * y[2 * j + part] + (1.0f - h) * t[2 * j + part];
        }
        for (int j = kk; j < b; ++j) {
            y[2 * j] = t[2 * j];
            y[2 * j + 1] = t[2 * j + 1];
        }
        for (int j = b; j < c; ++j) {
            // Example: c - b = 4 gives h = 0.1, 0.3, 0.5, 0.7 on the full run, so the trial fades
            // out towards the edge.
            const float h = (static_cast<float>(j - b) + 0.5f) / static_cast<float>(c - b + 1);
            for (int part = 0; part < 2; ++part) y[2 * j + part] = h * y[2 * j + part] + (1.0f - h) * t[2 * j + part];
        }
        inverse_fft(y, k, fft_work);
        // 7. Working row 0 towards the merge by the weight.
        float* row0 = lane_pointers[l]->row0;
        const float w = gap_weight[l];
        // w = 1 leaves row 0 as the saved input and w = 0 replaces it with the merge; the next
        // repetition or the final run starts from this row.
        for (int i = 0; i < n; ++i) row0[i] = w * s[i] + (1.0f - w) * y[i];
    }
}

// Copies row r of each lane out and sets the lane's output_energy_ratio; the energy sum starts at
// 0.1, so silence gives 0.1 / clean_energy.
void ClipCoordinator::copy_rows_out(float* out_rows, int r) {
    const int n = frame_size;
    for (int c = 0; c < 2; ++c) {
        ProcessingLane& lane = *lane_pointers[c];
        float* out = out_rows + static_cast<long>(c) * pair_row_floats;
        std::memcpy(out, lane.working_row(r), sizeof(float) * n);
        float energy = 0.1f;
        for (int i = 0; i < n; ++i) energy += out[i] * out[i];
        lane.output_energy_ratio = energy / lane.analysis.clean_energy;
    }
}

// The order of steps matters: the analysis feeds the bass pass and the runs, the bass pass sets
// band_limits_current for the highs steps, and the gap protection rewrites row 0 and the gap
// weights before the final run.
void ClipCoordinator::process(float* frame_rows, const float* in_rows, const float* clean_rows, float* out_rows,
                              uint8_t lane_flag, CompositeBlockGenerator* block_generator) {
    // A block without its lanes or window tables passes unchanged.
    if (!lane_pointers[0] || !lane_pointers[1] || !analysis_window || !analysis_window_split || !inverse_window ||
        !inverse_window_split || !in_rows || !out_rows || !frame_rows) {
        // Only frame_size floats of each row are copied, and nothing when clipping in place.
        if (in_rows && out_rows && in_rows != out_rows)
            for (int c = 0; c < 2; ++c)
                std::memcpy(out_rows + c * pair_row_floats, in_rows + c * pair_row_floats, sizeof(float) * frame_size);
        return;
    }
    // 1. The block.
    generator = block_generator;
    // The pass state is set on every block so it follows this block's order, generator and
    // settings.
    passes.set_block(order, sample_rate, generator);
    passes.lanes[0] = lane_pointers[0];
    passes.lanes[1] = lane_pointers[1];
    passes.analyser = analyser;
    passes.work = fft_work;
    passes.helper_work = helper_work;
    passes.inverse_window = inverse_window;
    passes.inverse_window_split = inverse_window_split;
    passes.demod_peak_clip = demod_peak_clip;
    passes.demod_peak_level = demod_peak_level;
    passes.step_shape = {rf_step_offset, rf_step_exponent, rf_step_budget, overshoot_allowance};
    seams.set_geometry(order, generator && generator->ssb_enabled);
    // Cleared on every block so limits from an earlier block's bass pass are never used.
    band_limits_current = false;

    // 2. The analysis, unless the lanes ran it.
    if (composite_low_frequencies) analyse_lanes(frame_rows, in_rows, clean_rows);
    const AllowedDistortion& a = lane_pointers[0]->analysis;

    // 3. The bass protection.
    if (bass_protection) {
        composite_bass_pass(*this, lane_flag);
        band_limits_current = true;
    }

    // 4. The highs gap protection.
    gap_weight[0] = gap_weight[1] = 1.0f;
    gap_raise[0] = gap_raise[1] = 0.0f;
    // highs_gap_mode is clamped, so 0 or less skips the protection and values above 2 run it
    // twice.
    for (int repetition = 1; repetition <= std::clamp(highs_gap_mode, 0, 2); ++repetition)
        protect_highs_gap(repetition);

    // 5. The final run.
    CompositeRunPlan plan;
    plan.oversampled = lane_flag;
    plan.short_ramp = a.short_window_param;
    plan.long_ramp = a.long_window_param;
    // The iteration count and split come from lane 0's analysis and serve both lanes.
    plan.count = a.iteration_count;
    plan.split = a.oversampling_split;
    plan.frame_limit = a.iteration_count;
    plan.weight[0] = 1.0f - gap_weight[0];
    plan.weight[1] = 1.0f - gap_weight[1];
    // Without a generator the RF check stays off.
    plan.rf_check = generator ? generator->pellarmask_active : 0;
    const int r = pass_setup(plan);

    // 6. Output rows and energy ratios.
    copy_rows_out(out_rows, r);
}
