#include "filters/fm_hiss_reducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace {

// Keeps the anti-phase measure finite on silent bins.
constexpr float ratio_floor = 1e-7f;

float magnitude(float re, float im) { return std::sqrt(re * re + im * im); }

// Truncates a non-negative float position into [0, last]; a position that
// is not a number counts as 0.
int position_in(float position, int last) {
    if (!(position > 0.0f)) return 0;
    if (position >= static_cast<float>(last)) return last;
    return static_cast<int>(position);
}

// Short runs sort by insertion, which is stable too (an element moves only
// past greater ones), so the result is the merge sort's.
constexpr int insertion_run = 24;

void insertion_sort(float* values, int count) {
    for (int i = 1; i < count; ++i) {
        const float v = values[i];
        int j = i;
        for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
        values[j] = v;
    }
}

void merge_range(float* values, float* scratch, int count) {
    if (count <= insertion_run) {
        insertion_sort(values, count);
        return;
    }
    const int middle = (count - 1) / 2 + 1;  // the left part ends at (count - 1) / 2
    merge_range(values, scratch, middle);
    merge_range(values + middle, scratch, count - middle);
    if (!(values[middle - 1] > values[middle])) return;  // already in order
    int i = 0, j = middle, o = 0;
    while (i < middle && j < count) scratch[o++] = values[i] <= values[j] ? values[i++] : values[j++];
    while (i < middle) scratch[o++] = values[i++];
    // What is left of the right part is already in place.
    std::memcpy(values, scratch, sizeof(float) * static_cast<size_t>(o));
}

}  // namespace

FmHissReducer::FmHissReducer(const BusBuffer& bus, float* static_buffer)
    : SplitFilterRunner(bus, static_buffer, ring_order) {
    set_order(ring_order);
    load_defaults();
}

void FmHissReducer::load_defaults() {
    median_position = 25.0f;
    median_multiplier = 2.0f;
    reduction_strength = 150.0f;
    history_seconds = 2.5f;
    history_position = 7.5f;
}

void FmHissReducer::order_changed() {
    std::memset(sorted_selective, 0, sizeof sorted_selective);
    std::memset(estimate_history, 0, sizeof estimate_history);
    smoothed_estimate = 0.0f;
    probe_active = 1;
    probe_count = watch_count = suppress_count = 0;
}

void FmHissReducer::merge_sort(float* values, float* scratch, int count) {
    if (values && scratch) merge_range(values, scratch, count);
}

void FmHissReducer::process(BlockContext* context, float* spectrum_scratch, float** block, uint8_t difference) {
    if (!context || !block || !*block) return;
    sample_rate = context->rate;
    const int block_order = context->order;
    if (block_order > ring_order) {
        // Long blocks stream through the rings at order 10. The chain's
        // blocks carry the analysis window: the stream is taken out of it
        // (softly, so the block edges stay bounded) and put back after.
        if (order != ring_order) set_order(ring_order);
        const WindowMasks* w = context->windows;
        assert_log(w != nullptr, "FmHissReducer::process: window tables");
        run_ring(context->scratch, block, block_order, difference != 0, w ? w->soft_inverse_pairs : nullptr,
                 w ? w->soft_pairs : nullptr);
        return;
    }
    if (block_order < 1) return;
    if (order != block_order) set_order(block_order);
    run_direct(spectrum_scratch, *block, context->frames, difference ? Output::Difference : Output::Processed);
}

int FmHissReducer::history_frames() const {
    const float frames = history_seconds * sample_rate / static_cast<float>(frame_size - hop);
    return position_in(frames, history_capacity - 1);
}

void FmHissReducer::process_spectrum(float* packed) {
    measure_bins(packed);
    float estimate = 0.0f, selective = 0.0f;
    frame_estimates(&estimate, &selective);
    const int frames = history_frames();
    const float level = frames > 0 ? history_level(estimate, frames) : estimate;
    selective = admit_selective(selective, level, frames);
    remove_hiss(packed, level, selective);
}

void FmHissReducer::measure_bins(const float* packed) {
    const int half = std::min(half_size, max_half);
    for (int k = 0; k < half; ++k) {
        const float* b = packed + 4 * k;
        const float left = magnitude(b[0], b[1]);
        const float right = magnitude(b[2], b[3]);
        const float mid = magnitude((b[0] + b[2]) * 0.5f, (b[1] + b[3]) * 0.5f);
        const float level = (left + right) * 0.5f;
        const float m = std::min(left, right);
        // 0 for equal channels in phase, about 1 for opposite ones.
        const float rho = (level - mid + ratio_floor) / (m + ratio_floor);
        bin_level[k] = level;
        anti_phase[k] = m * rho;
        selective_value[k] = std::min(2.0f * rho * rho * rho, 1.0f) * m;
    }
}

void FmHissReducer::frame_estimates(float* estimate, float* selective) {
    const int half = std::min(half_size, max_half);
    std::memcpy(sorted_levels, anti_phase, sizeof(float) * static_cast<size_t>(half));
    std::memcpy(sorted_selective, selective_value, sizeof(float) * static_cast<size_t>(half));
    merge_sort(sorted_levels, sort_scratch, half);
    merge_sort(sorted_selective, sort_scratch, half);
    // 25 % takes the value below which three quarters of the bins lie.
    const int p = position_in(static_cast<float>(half) * (0.99999f - 0.00999f * median_position), half - 1);
    *estimate = sorted_levels[p] * median_multiplier;
    *selective = sorted_selective[p] * median_multiplier;
}

float FmHissReducer::history_level(float estimate, int frames) {
    const int n = std::clamp(frames, 1, history_capacity - 1);
    std::memmove(estimate_history + 1, estimate_history, sizeof(float) * static_cast<size_t>(n));
    estimate_history[0] = estimate;
    std::memcpy(history_sorted, estimate_history, sizeof(float) * static_cast<size_t>(n));
    merge_sort(history_sorted, sort_scratch, n);
    const int at = position_in(static_cast<float>(n) * history_position * 0.00999f, n - 1);
    float level = std::min(estimate, 1.5f * history_sorted[at]);

    const float a = std::min(1.0f, 0.025f / history_seconds);
    smoothed_estimate = a * level + (1.0f - a) * smoothed_estimate;

    // Roughness: how far the history jumps above its smooth course.
    float sum = 0.0f, above = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum += estimate_history[i];
        const float d = std::max(estimate_history[i] - smoothed_estimate, 0.0f);
        above += d * d;
    }
    const float mean = sum / static_cast<float>(n);
    const float rough = above / (mean + ratio_floor) / (sum + ratio_floor) / 3.0f;
    const float t = history_position * 0.01f;
    if (rough > t) level = rough >= 2.0f * t ? 0.0f : level * (2.0f * t - rough) / (t + ratio_floor);
    return level;
}

float FmHissReducer::admit_selective(float selective, float level, int frames) {
    // After an order change the selective estimate is admitted for about
    // 2.5 history lengths, then watched for two: a spike then suppresses it
    // for two history lengths and extends the watch.
    if (selective > 1.5f * level) {
        if (watch_count > 0) suppress_count = watch_count = 2 * frames;
        else probe_active = 1;
    }
    if (probe_active) {
        ++probe_count;
        if (probe_count > static_cast<int>(2.5f * static_cast<float>(frames))) {
            probe_active = 0;
            probe_count = 0;
            watch_count = 2 * frames;
        }
    }
    if (suppress_count > 0) {
        --suppress_count;
        selective = 0.0f;
    }
    if (watch_count > 0) --watch_count;
    return selective;
}

void FmHissReducer::remove_hiss(float* packed, float level, float selective) const {
    const int half = std::min(half_size, max_half);
    // Neither channel's removal may exceed the other's by more than this.
    const float balance = std::max(reduction_strength / 100.0f, 1.0f);
    for (int k = 0; k < half; ++k) {
        const float a = bin_level[k];
        if (!(a >= 1e-12f)) continue;
        const float amount =
            std::min(std::max(std::min(anti_phase[k], level), std::min(selective_value[k], selective)) *
                         reduction_strength / 100.0f,
                     a);
        const float share = 1.0f - (a + ratio_floor - amount) / (a + ratio_floor);
        float* b = packed + 4 * k;
        float nl[2] = {share * b[0], share * b[1]};
        float nr[2] = {share * b[2], share * b[3]};
        float ml = magnitude(nl[0], nl[1]);
        float mr = magnitude(nr[0], nr[1]);
        if (ml > balance * mr) {
            const float s = balance * mr / ml;
            nl[0] *= s;
            nl[1] *= s;
            ml = balance * mr;
        } else if (mr > balance * ml) {
            const float s = balance * ml / mr;
            nr[0] *= s;
            nr[1] *= s;
            mr = balance * ml;
        }
        if (ml > 0.0f && mr > 0.0f) {
            // Take out the part common to both removals: what is left of
            // the removal is anti-phase.
            const float w = ml / mr;
            for (int c = 0; c < 2; ++c) {
                const float common = (nl[c] + w * nr[c]) / (1.0f + w);
                nl[c] -= common;
                nr[c] -= common;
            }
        }
        b[0] -= nl[0];
        b[1] -= nl[1];
        b[2] -= nr[0];
        b[3] -= nr[1];
    }
}
