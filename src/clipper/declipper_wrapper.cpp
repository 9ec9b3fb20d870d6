/*
 * Runs the declipper over one planar block in place. It checks the block's order, rate, window
 * tables and scratch pool, then points the container at the matching window tables. Next it claims
 * four scratch rows, keeps a copy of the incoming block, optionally rescales the block to the
 * alternative window and lets the container restore every channel. The result goes back to the
 * analysis window before it replaces the block. Any early exit still sets `meter_updated`, and a
 * snapshot and the meters are taken only after a full run.
 */
#include "clipper/declipper_wrapper.h"

#include <algorithm>
#include <cstring>

#include "clipper/declipper_lane.h"
#include "clipper/declipper_lane_container.h"
#include "stage/block_context.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace {

// Multiplies the first n samples of each row by a pair table (entry 2i for
// sample i).
void scale_rows(float* rows, int channels, int n, const float* pairs) {
    for (int c = 0; c < channels; ++c) {
        float* row = rows + c * planar_row_stride;
        for (int i = 0; i < n; ++i) row[i] *= pairs[2 * i];
    }
}

void copy_rows(const float* from, float* to, int channels, int n) {
    for (int c = 0; c < channels; ++c)
        std::memcpy(to + c * planar_row_stride, from + c * planar_row_stride, sizeof(float) * static_cast<size_t>(n));
}

// The order is checked before `follow_geometry`, so `set_frame_size` and `set_lane_order` never
// see a size the lanes cannot take.
bool supported_order(int k) { return k >= DeclipperLane::min_order && k <= DeclipperLane::max_order; }

}  // namespace

DeclipperWrapper::DeclipperWrapper(const BusBuffer& bus) {
    attach_bus(bus);
    load_defaults();
}

void DeclipperWrapper::load_defaults() {
    for (float& m : peak_meters) m = 0.0f;
    meter_updated = 0;
    display_length = 2;
    clear_if_written(display_traces, sizeof display_traces, display_traces_written);
    meter_reset = 1;
    display_ready = 0;
    display_hold = 0;
    display_scroll = 0;
}

void DeclipperWrapper::process(BlockContext* context, float* lane_work, float* block,
                               DeclipperLaneContainer* container, int channels) {
    if (!context || !container || !block) return;
    // Capped by both the container's lanes and the planar rows; a negative count becomes 0.
    channels = std::clamp(channels, 0, std::min(container->channel_limit, max_planar_rows));
    if (!supported_order(context->order)) {
        meter_updated = 1;
        return;
    }
    follow_geometry(*context, *container);
    // Written as `!(rate > 0)` so a NaN rate is refused as well as zero or a negative one.
    if (!context->windows || !context->scratch || !(context->rate > 0.0f)) {
        meter_updated = 1;
        return;
    }
    const WindowMasks& w = *context->windows;
    const bool alternative = use_alternative_window != 0;
    // `inverse` is kept for the snapshot, which un-windows the traces with the same table the
    // container was given.
    const float* inverse = alternative ? w.raised_inverse_pairs : w.hp_pre_window;
    container->window_pairs = alternative ? w.raised_pairs : w.analysis_window;
    container->inverse_pairs = inverse;
    container->soft_inverse_pairs = alternative ? w.raised_soft_inverse_pairs : w.soft_inverse_pairs;
    container->use_multicore = use_multicore;

    const int n = frame_size;
    ScratchPool& pool = *context->scratch;
    // A failed claim is logged by the pool; the block then passes unchanged.
    float* copy = pool.claim("DeclipperWrapper::incoming_copy");
    if (!copy) {
        meter_updated = 1;
        return;
    }
    // The copy is taken before any rescaling, so it holds the block as it arrived. The failure
    // path below restores the block from it.
    copy_rows(block, copy, channels, n);
    if (alternative) scale_rows(block, channels, n, w.raised_over_analysis_pairs);
    float* result = pool.claim("incoming_declipped");
    float* copy2 = pool.claim("DeclipperWrapper::incoming_copy_2");
    float* temp = pool.claim("DeclipperWrapper::temp");
    // A partial claim releases whatever was obtained. It also undoes the alternative-window
    // scaling already applied to `block`, so the block leaves unchanged.
    if (!result || !copy2 || !temp) {
        for (float* b : {temp, copy2, result})
            if (b) pool.release(b);
        if (alternative) copy_rows(copy, block, channels, n);
        pool.release(copy);
        meter_updated = 1;
        return;
    }
    container->process(lane_work, block, result, copy, copy2, temp, context->length, context->overlap, channels);
    pool.release(temp);
    pool.release(copy2);

    // `collect_meters` sets `display_ready`, so one snapshot is taken and then none until the
    // reader clears that flag. It runs before the rescaling below, while `result` is still in the
    // same window as `inverse`.
    if (!display_hold && !display_ready) take_snapshot(*container, block, result, inverse);
    if (alternative) scale_rows(result, channels, n, w.analysis_over_raised_pairs);
    pool.release(copy);
    collect_meters(*container);
    copy_rows(result, block, channels, n);
    pool.release(result);
}

// A new block order resets the lanes (their histories are per frame size).
void DeclipperWrapper::follow_geometry(const BlockContext& context, DeclipperLaneContainer& container) {
    // The container's order is compared separately, so lanes are reset only when their own order
    // differs from the frame size.
    if (context.order != order) set_frame_size(context.order);
    if (container.order != order) container.set_lane_order(order);
    sample_rate = context.rate;
    container.sample_rate = context.rate;
}

// The centre of the frame, un-windowed, for channels 0 and 1 whatever the
// block's channel count.
void DeclipperWrapper::take_snapshot(const DeclipperLaneContainer& container, const float* block,
                                     const float* result, const float* inverse) {
    const int n = frame_size;
    // The trace length is rounded down to a multiple of 8. For n = 4096, m = 2368, scroll = 2368 −
    // 1216 = 1152 and d = 864. For n = 512, m = 512 and scroll and d are 0.
    const int m = std::min(n, display_trace_length) / 8 * 8;
    display_traces_written = true;
    display_length = m;
    display_scroll = m - std::min(n, display_view_length) / 8 * 8;
    const int d = (n - m) / 2;
    for (int c = 0; c < 2; ++c) {
        const long row = static_cast<long>(c) * planar_row_stride;
        for (int j = 0; j < m; ++j) {
            const long at = row + d + j;
            const float un_window = inverse[2 * (d + j)];
            display_traces[trace_input][c][j] = block[at] * un_window;
            display_traces[trace_tilt_corrected][c][j] = container.tilt_rows[at];
            display_traces[trace_veil_upper][c][j] = container.veil_upper_rows[at];
            display_traces[trace_veil_lower][c][j] = container.veil_lower_rows[at];
            display_traces[trace_restored][c][j] = result[at] * un_window;
            display_traces[trace_unreliable][c][j] = container.reliable_rows[at] ? 0.0f : 1.0f;
        }
    }
}

void DeclipperWrapper::collect_meters(const DeclipperLaneContainer& container) {
    const DeclipperLane& left = *container.lanes[0];
    const DeclipperLane& right = *container.lanes[1];
    const float fresh[4] = {left.input_peak, right.input_peak, left.restored_peak, right.restored_peak};
    // After a reset the meters take this block's peaks; after that they keep the running maximum
    // until `meter_reset` is set again.
    for (int i = 0; i < 4; ++i) peak_meters[i] = meter_reset ? fresh[i] : std::max(peak_meters[i], fresh[i]);
    meter_reset = 0;
    meter_updated = 1;
    display_ready = 1;
}
