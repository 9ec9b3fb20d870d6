/*
 * Runs a block of planar channel rows through one ProcessingLane per channel, each on its own
 * worker, plus an optional second stage that clips a channel pair's multiplex through the
 * ClipCoordinator. `process` checks the block's geometry, claims three row sets from the scratch
 * pool, copies the user settings into each lane in use, copies input and clean rows, hands the
 * lanes to the workers, then copies the output back and updates the meters. The member pointers
 * `rows_in`, `rows_clean`, `rows_out`, `frame_rows` and `lane_flag` are set by `process` before
 * the workers run, because `clip_lane_main` reads them from the shared object. `prepare` is a
 * separate entry that shapes both channels' spectra of an interleaved block through lane 0's
 * buffers.
 */
#include "clipper/clip.h"

#include <algorithm>
#include <cstring>

#include "clipper/clip_coordinator.h"
#include "clipper/processing_lane.h"
#include "clipper/spectral_passes.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace {

// The strictness items offer whole numbers from 0 to 20.
constexpr int max_strictness = 20;

// A whole-number setting kept as a float, truncated into 0 .. max (a value
// that is no number counts as 0).
int whole_setting(float v, int max) {
    // Written as a negated comparison so that NaN also fails and yields 0; for example 6.7 gives 6
    // and 25 gives 20 with max 20.
    if (!(v >= 0.0f)) return 0;
    if (v >= static_cast<float>(max)) return max;
    return static_cast<int>(v);
}

void copy_rows(const float* from, float* to, int rows, int n) {
    // Skipping identical pointers lets callers pass the same rows as source and destination
    // without a memcpy onto itself.
    if (from == to) return;
    for (int c = 0; c < rows; ++c)
        std::memcpy(to + c * planar_row_stride, from + c * planar_row_stride, sizeof(float) * n);
}

}  // namespace

Clip::Clip(const LaneBusArray& buses) {
    // Lanes beyond the bus count share bus 0, so all max_lanes lanes exist whatever the count; the
    // coordinator takes bus 1 only when there are at least two.
    const int count = std::clamp(buses.count, 1, max_lanes);
    for (int i = 0; i < max_lanes; ++i) lanes[i] = new ProcessingLane(buses.bus[i < count ? i : 0]);
    coordinator = new ClipCoordinator();
    coordinator->attach_buses(buses.bus[0], buses.bus[count > 1 ? 1 : 0]);
    attach_bus(buses.bus[0]);
    set_defaults(1);
    workers.start(this, &Clip::clip_lane_main, 1, max_lanes - 1);
    // The -1 marks the frame window as never built, so the first ensure_frame_window call builds
    // it.
    window_params[0] = window_params[1] = -1;
}

Clip::~Clip() {
    workers.stop();
    destroy_stage(coordinator);
    for (auto& lane : lanes) destroy_stage(lane);
}

// With `full` zero the composite strictness and the COMPOST switch keep their values; every other
// setting and the meter state are reset.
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
    // Resetting the meter flags makes the next update_meters take the lanes' values directly
    // instead of folding them into these starting values.
    for (int c = 0; c < 2; ++c) {
        masking_floor_min[c] = 1.0f;
        masking_top_max[c] = 0.0f;
        energy_ratio_last[c] = 1.0f;
        meter_reset[c] = 1;
    }
}

// Returns 0 (no gap), 1 or 2; for example always off with preemphasized, its hq flag and
// preemphasized output all on gives 2, while always on without its hq flag and without all three
// preemphasized flags gives 1.
int Clip::highs_gap_mode() const {
    if (highs_gap_always) {
        const bool preemphasized_hq = highs_gap_preemphasized && highs_gap_preemphasized_hq && preemphasized_output;
        return highs_gap_always_hq || preemphasized_hq ? 2 : 1;
    }
    if (highs_gap_preemphasized && preemphasized_output) return highs_gap_preemphasized_hq ? 2 : 1;
    return 0;
}

void Clip::apply_order(int k) {
    // Lanes, coordinator and frame size are changed only when the order differs from the stored
    // one, so repeated blocks of one size cost nothing here.
    if (k == order) return;
    for (ProcessingLane* lane : lanes) lane->set_order(k);
    coordinator->set_order(k);
    set_frame_size(k);
}

void Clip::ensure_frame_window() {
    // The window is built once into lane 0 and copied to the other lanes, so all lanes share
    // identical 256/128 frame windows.
    if (window_params[0] == 256 && window_params[1] == 128) return;
    window_params[0] = 256;
    window_params[1] = 128;
    build_frame_window(lanes[0]->frame_window);
    for (int i = 1; i < max_lanes; ++i)
        std::memcpy(lanes[i]->frame_window, lanes[0]->frame_window, sizeof(lanes[0]->frame_window));
}

void Clip::copy_lane_settings(ProcessingLane& lane, const BlockContext& context, int gap_mode, bool composite) {
    const WindowMasks& w = *context.windows;
    LaneSettings& s = lane.settings;
    s.sample_rate = sample_rate;
    s.block_length = context.length;
    s.overlap_length = context.overlap;
    s.analysis_window_x2 = w.analysis_window;
    s.overlap_weights_x2 = w.hp_carry_window;
    s.analysis_window = w.analysis_frames;
    s.overlap_weights = w.synthesis_frames;
    s.inverse_window = w.inverse_frames;
    // Composite mode uses its own strictness; both are truncated to whole numbers 0 .. 20 by
    // whole_setting.
    s.strictness = whole_setting(composite ? composite_strictness : strictness, max_strictness);
    s.remove_dc = remove_dc;
    s.softness = softness;
    s.shortcuts = shortcuts;
    s.oversampling_shortcuts = oversampling_shortcuts;
    s.dirty_mids = dirty_mids;
    s.dirty_bass = dirty_bass;
    s.dirty_highs = dirty_highs;
    s.protect_tones = protect_tones;
    s.bass_protection = bass_protection;
    s.deep_bass_boost_edge = deep_bass_boost_edge;
    s.deep_bass_end_edge = deep_bass_end_edge;
    s.mids_sensitivity = mids_sensitivity;
    s.highs_sensitivity = highs_sensitivity;
    s.block_sensitivity = 0.75f;
    s.tone_width_limit = tone_width_limit;
    s.tone_peak_steepness = tone_peak_steepness;
    s.allowed_highs_distortion = allowed_highs_distortion;
    s.bass_clip_strictness = bass_clip_strictness;
    s.highs_clip_strictness = highs_clip_strictness;
    s.reduce_asymmetric_bass = reduce_asymmetric_bass;
    s.delay_time = bass_delay_time;
    s.release_speed = bass_release_speed;
    s.relative_sensitivity = bass_relative_sensitivity;
    s.highs_priority = highs_priority;
    s.tone_hold = tone_hold;
    s.tone_hold_edge = tone_hold_edge;
    s.time_spread_short = time_spread_short;
    s.time_spread_medium = time_spread_medium;
    s.frame_fill = frame_fill;
    s.block_fill = block_fill;
    s.fill_peak_cut = fill_peak_cut;
    s.highs_gap_mode = gap_mode;
    s.composite_mode = composite ? 1 : 0;
    s.positive_peak_factor = positive_peak_factor;
    s.negative_peak_factor = negative_peak_factor;
    // Composite clipping without the low frequencies leaves the pilot and
    // RDS their share: the bass levels come down by it.
    s.composite_scale = composite && !COMPOST ? 1.0f - composite_reduction : 1.0f;
    // Example: composite_reduction 0.2 without COMPOST gives a scale of 0.8, so deep_bass_lowest
    // 0.71 becomes 0.568; outside composite mode the scale stays 1.
    s.deep_bass_lowest = deep_bass_lowest * s.composite_scale;
    s.deep_bass_highest = deep_bass_highest * s.composite_scale;
    s.delay_level = bass_delay_level * s.composite_scale;
}

void Clip::prepare(BlockContext* context, float* work, float* block, float* clean, float, float, float) {
    // Any missing buffer or an order outside min_order .. max_order, or a frame count other than
    // 2^k, leaves the block untouched.
    if (!context || !work || !block || !clean) return;
    const int k = context->order;
    if (k < min_order || k > max_order || context->frames != (1 << k)) return;
    apply_order(k);
    // The order is still applied for small blocks, but only orders of 10 and above get spectral
    // preparation.
    if (k <= 9) return;
    ensure_frame_window();
    const int n = 1 << k;
    float* left = bus_left_spectrum;
    float* right = bus_right_spectrum;
    // The block is interleaved left/right; it is split into the two bus rows here and interleaved
    // back after both channels are processed.
    for (int i = 0; i < n; ++i) {
        left[i] = block[2 * i];
        right[i] = block[2 * i + 1];
    }
    // Both channels through lane 0's buffers, the right last.
    const FrameSpectralClipper clipper = lanes[0]->frame_clipper();
    prepare_channel_spectrum(clipper, work, left, clean, 0, k, lanes[0]->fft_work);
    prepare_channel_spectrum(clipper, work, right, clean, 1, k, lanes[0]->fft_work);
    for (int i = 0; i < n; ++i) {
        block[2 * i] = left[i];
        block[2 * i + 1] = right[i];
    }
}

void Clip::clip_lane_main(void* owner, int lane) {
    auto* self = static_cast<Clip*>(owner);
    // Each lane reads and writes its own planar row at lane × planar_row_stride, and its own frame
    // row at lane × (frame_size + 32), so lanes never share memory.
    const long row = static_cast<long>(lane) * planar_row_stride;
    const long frame_row = static_cast<long>(lane) * (self->frame_size + 32);
    self->lanes[lane]->process(self->frame_rows + frame_row, self->rows_in + row, self->rows_clean + row,
                               self->rows_out + row, self->lane_flag);
}

void Clip::update_meters(int channels) {
    // The meters hold two channels.
    for (int c = 0; c < std::min(channels, 2); ++c) {
        const ProcessingLane& lane = *lanes[c];
        energy_ratio_last[c] = lane.output_energy_ratio;
        // After a reset the lane's values are taken as they are; afterwards the floor keeps its
        // minimum and the top its maximum over all blocks since.
        if (meter_reset[c]) {
            masking_floor_min[c] = lane.masking.masking_floor;
            masking_top_max[c] = lane.masking.masking_top;
        } else {
            masking_floor_min[c] = std::min(masking_floor_min[c], lane.masking.masking_floor);
            masking_top_max[c] = std::max(masking_top_max[c], lane.masking.masking_top);
        }
        meter_reset[c] = 0;
    }
}

void Clip::process(BlockContext* context, float* frame_rows_in, float* in, float* clean, float* out,
                   uint8_t lane_flag_in, int channels, uint8_t composite_mode, CompositeBlockGenerator* generator) {
    if (!context || !in || !out) return;
    channels = std::clamp(channels, 0, max_lanes);
    const int k = context->order;
    const int n = context->frames;
    const WindowMasks* w = context->windows;
    ScratchPool* pool = context->scratch;
    // Any geometry mismatch, missing pool or frame rows, or a non-positive rate makes the block
    // pass through unchanged, with the copy length clamped into one row's stride.
    const bool usable = k >= min_order && k <= max_order && n == (1 << k) && w && w->built_for.frames == n && pool &&
                        frame_rows_in && context->rate > 0.0f;
    if (!usable) {
        copy_rows(in, out, channels, std::clamp(n, 0, planar_row_stride));
        return;
    }
    // 1. Geometry.
    apply_order(k);
    sample_rate = context->rate;
    frame_rows = frame_rows_in;
    lane_flag = lane_flag_in;
    // The second stage clips a channel pair's multiplex; it needs the
    // block's carriers.
    const bool composite = composite_mode && generator && channels == 2;

    // 3. The lanes' rows; without them the block passes as it is.
    float* input_rows = pool->claim("Clip::multicore_input1ch");
    float* clean_rows = pool->claim("Clip::multicore_input_clean1ch");
    float* output_rows = pool->claim("Clip::multicore_output1ch");
    // Rows already claimed are released before the pass-through, so a partial claim does not hold
    // pool memory.
    if (!input_rows || !clean_rows || !output_rows) {
        for (float* p : {output_rows, clean_rows, input_rows})
            if (p) pool->release(p);
        copy_rows(in, out, channels, n);
        return;
    }
    // 2 and 4. The settings into every lane in use, 5. the rows.
    const int gap_mode = highs_gap_mode();
    // Only lanes for channels in use get fresh settings; this must run before run_second_stage,
    // which reads lane 0's composite_scale.
    for (int c = 0; c < channels; ++c) copy_lane_settings(*lanes[c], *context, gap_mode, composite);
    copy_rows(in, input_rows, channels, n);
    // Without a clean signal the input itself serves as the clean reference.
    copy_rows(clean ? clean : in, clean_rows, channels, n);
    rows_in = input_rows;
    rows_clean = clean_rows;
    rows_out = output_rows;

    // 6. The lanes, lane i on channel i; with "COMPOST" in composite mode
    // the second stage does their work.
    if (!(composite && COMPOST)) workers.hand_over(channels, use_multicore != 0, WorkerLanes::none_next);

    // 7. The second stage.
    if (composite) run_second_stage(*context, gap_mode, input_rows, clean_rows, output_rows, generator);

    // 8. The stereo difference against the mono level, for FM output.
    if (pellar_enabled && channels == 2 && !composite) {
        // The pellar pass reads lane frame windows, so they must exist even when no spectral
        // preparation has run.
        ensure_frame_window();
        pellarmask_pass(*lanes[0], *lanes[1], *pool, frame_rows, output_rows, planar_row_stride, w->soft_inverse_pairs,
                        w->analysis_window, pellar_level, k);
    }

    // 9 and 10. Output, meters, rows back.
    copy_rows(output_rows, out, channels, n);
    update_meters(channels);
    // Rows are released in the reverse order of their claims.
    pool->release(output_rows);
    pool->release(clean_rows);
    pool->release(input_rows);
}

void Clip::run_second_stage(const BlockContext& context, int gap_mode, const float* input_rows,
                            const float* clean_rows, float* output_rows, CompositeBlockGenerator* generator) {
    const WindowMasks& w = *context.windows;
    ClipCoordinator& co = *coordinator;
    co.multicore = use_multicore;
    co.lane_pointers[0] = lanes[0];
    co.lane_pointers[1] = lanes[1];
    co.block_length = context.length;
    co.overlap_length = context.overlap;
    co.analysis_window = w.analysis_frames;
    co.overlap_weights = w.synthesis_frames;
    co.analysis_window_split = w.edge_analysis_frames;
    co.inverse_window = w.inverse_frames;
    co.inverse_window_split = w.edge_inverse_frames;
    co.bass_protection = bass_protection;
    co.sample_rate = sample_rate;
    co.remove_dc = remove_dc;
    co.softness = softness;
    co.deep_bass_boost_edge = deep_bass_boost_edge;
    co.deep_bass_end_edge = deep_bass_end_edge;
    co.tone_width_limit = tone_width_limit;
    co.bass_clip_strictness = bass_clip_strictness;
    co.highs_clip_strictness = highs_clip_strictness;
    co.highs_gap_mode = gap_mode;
    co.composite_mode = 1;
    co.composite_low_frequencies = COMPOST;
    // The scale comes from lane 0, whose settings copy_lane_settings filled earlier in the same
    // process call.
    co.composite_scale = lanes[0]->settings.composite_scale;
    co.process(frame_rows, input_rows, clean_rows, output_rows, lane_flag, generator);
}

// Counts the lane workers together with the coordinator's own worker threads.
int Clip::worker_thread_count() const { return workers.worker_count() + coordinator->worker_thread_count(); }
