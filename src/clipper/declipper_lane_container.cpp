#include "clipper/declipper_lane_container.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// The threshold factors reach the lanes below 1, so that the soft
// threshold's h - theta stays positive; the first one is at least 1 %.
constexpr float max_threshold_factor = 0.99f;
constexpr float min_first_threshold = 0.01f;

float below_one(float v) { return v <= max_threshold_factor ? v : max_threshold_factor; }

float first_threshold(float v) {
    if (!(v >= min_first_threshold)) return min_first_threshold;
    return below_one(v);
}

// The quality steps per factor 0.825^2 of the first threshold away from 10 %,
// as the single-precision values of 0.825^2 and its inverse.
constexpr float threshold_step_down = 0.68062496f;
constexpr float threshold_step_up = 1.4692379f;
constexpr float reference_threshold = 0.1f;
constexpr int min_iterations = 8;

int saturating_int(float v) {
    if (!(v > -1.0e6f)) return std::isnan(v) ? 0 : -1000000;
    if (!(v < 1.0e6f)) return 1000000;
    return static_cast<int>(v);
}

}  // namespace

int declipper_iteration_count(float quality, float max_distortion, float step_reduction) {
    int q = saturating_int(quality);
    q -= q % 2;  // toward zero to an even number
    float x = first_threshold(max_distortion);
    if (x > reference_threshold) {
        do {
            x *= threshold_step_down;
            q += 2;
        } while (x > reference_threshold);
    } else if (x < reference_threshold) {
        do {
            x *= threshold_step_up;
            q -= 2;
        } while (x < reference_threshold);
    }
    const float s = below_one(step_reduction);
    // ln s is undefined for s <= 0; as s falls to 0 the count falls to its floor.
    if (!(s > 0.0f)) return min_iterations;
    const double rounds = q / (std::log(static_cast<double>(s)) / std::log(0.825)) + 0.5;
    if (!(rounds < DeclipperLaneContainer::max_iterations)) return DeclipperLaneContainer::max_iterations;
    return rounds > min_iterations ? static_cast<int>(rounds) : min_iterations;
}

DeclipperLaneContainer::DeclipperLaneContainer(const LaneBusArray& buses, int channels_in_use) {
    const int count = std::clamp(buses.count, 1, max_lanes);
    for (int i = 0; i < max_lanes; ++i) lanes[i] = new DeclipperLane(buses.bus[i < count ? i : 0]);
    attach_bus(buses.bus[0]);
    // Lanes without a bus of their own would share lane 0's FFT work area.
    channel_limit = count;
    start_declipper_lanes(channels_in_use);
}

DeclipperLaneContainer::DeclipperLaneContainer(const BusBuffer& a, const BusBuffer& b, int channels_in_use) {
    for (int i = 0; i < max_lanes; ++i) lanes[i] = new DeclipperLane(i == 1 ? b : a);
    attach_bus(a);
    channel_limit = 2;
    start_declipper_lanes(channels_in_use);
}

DeclipperLaneContainer::~DeclipperLaneContainer() {
    workers.stop();
    for (auto& lane : lanes) destroy_stage(lane);
    release_array(tilt_rows);
    release_array(veil_upper_rows);
    release_array(veil_lower_rows);
    release_array(reliable_rows);
    release_array(unwindowed_rows);
    release_array(restored_rows);
    release_array(marks_rows);
    release_array(input_rows);
}

void DeclipperLaneContainer::start_declipper_lanes(int channels_in_use) {
    const size_t cells = static_cast<size_t>(max_lanes) * row_floats;
    tilt_rows = aligned_array<float>(cells);
    veil_upper_rows = aligned_array<float>(cells);
    veil_lower_rows = aligned_array<float>(cells);
    reliable_rows = aligned_array<uint8_t>(cells);
    unwindowed_rows = aligned_array<float>(cells);
    restored_rows = aligned_array<float>(cells);
    marks_rows = aligned_array<int32_t>(cells);
    input_rows = aligned_array<float>(cells);
    std::fill(reliable_rows, reliable_rows + cells, uint8_t{1});
    input_offset = 0;
    load_defaults();
    start_workers(channels_in_use);
}

void DeclipperLaneContainer::start_workers(int channels) {
    // Lane 0 always runs on the master, so it never gets a thread. The call
    // also registers the lane unit, which a hand-over needs even when no
    // worker exists (an empty range starts nothing).
    constexpr int first_worker_lane = 1;
    const int last_lane = std::min(channels, channel_limit) - 1;
    workers.start(this, &DeclipperLaneContainer::declipper_lane_main, first_worker_lane, last_lane);
}

void DeclipperLaneContainer::load_defaults() {
    DcAnalog = 0;
    DcMaxPk = 4.0f;
    DcQual = 25.0f;
    DcStepRd = 0.87f;
    DcMaxDis = 0.11f;
    DcMarDef = 0.97f;
    DcMarLik = 0.8f;
    DcMarMay = 0.67f;
    DcNotBel = 4090.0f;
    DcChkTil = 1;
    DcStrMar = 0.45f;
    DcShoMar = 0.27f;
    DcShoMOn = 1;
    DcForHi = 0;
    DcIncStr = 1.0f;
    DcIncTxt = 1.0f;
    DcLMIgnL = 0.31f;
    DcLMIgnS = 0.62f;
    DcTilDef = 0.0f;
    DcTilMov = 0.027777778f;
    DcTiltOn = 1;
    DcTilMin = -0.25f;
    DcTilMax = 0.25f;
    DcChkSym = 0;
    DcIfType = 3;
    DcIfMar = 0.92f;
    DcDynLik = 1;
    DcDynMay = 1;
    DcVeiNDw = 0.44f;
    DcVeiSDw = 1.16f;
    DcVeiS2N = 1.62f;
    DcVeiMar = 0.9f;
    DcMp3 = 1;
    DcMp3Mar = 0.925f;
    DcMp3Smp = 1;
    set_lane_order(order);
}

void DeclipperLaneContainer::set_lane_order(int k) {
    for (auto* lane : lanes) lane->set_order(k);
    set_frame_size(k);
}

void DeclipperLaneContainer::declipper_lane_main(void* owner, int lane) {
    auto* self = static_cast<DeclipperLaneContainer*>(owner);
    self->detect(lane);
    self->restore(lane);
}

void DeclipperLaneContainer::process(float* work, float* in, float* result, float* copy, float* copy2, float* scratch,
                                     int length, int overlap, int channels) {
    if (!in || !result || !copy || !copy2 || !scratch) return;
    channels = std::clamp(channels, 0, channel_limit);
    const int n = std::min(frame_size, DeclipperLane::max_frame);
    if (order < DeclipperLane::min_order || order > DeclipperLane::max_order || !(sample_rate > 0.0f) ||
        !window_pairs || !inverse_pairs || !soft_inverse_pairs) {
        for (int c = 0; c < channels; ++c)
            std::memmove(result + c * row_floats, in + c * row_floats, sizeof(float) * static_cast<size_t>(n));
        return;
    }
    block_in = in;
    block_result = result;
    block_copy = copy;
    block_copy2 = copy2;
    block_scratch = scratch;
    block_length = length;
    block_overlap = overlap;
    lane_work = work;

    // One reading of the step reduction serves the lanes, the round count
    // and the write-back.
    const float stored_step = std::atomic_ref<float>(DcStepRd).load(std::memory_order_relaxed);
    const float step = below_one(stored_step);
    copy_settings_to_lanes(channels, step);
    unwindow_inputs(channels);
    iteration_count = declipper_iteration_count(DcQual, DcMaxDis, stored_step);

    // Each lane reads only the copies made above and writes only its own
    // lane and rows. Without multicore every detection runs first, then
    // every restoration.
    if (use_multicore && channels > 1) {
        workers.hand_over(channels, true, WorkerLanes::none_next);
    } else {
        for (int c = 0; c < channels; ++c) detect(c);
        for (int c = 0; c < channels; ++c) restore(c);
    }
    store_step_reduction(stored_step, step);
    collect_results(channels);
}

// The stored step reduction is limited to what the lanes use. The settings
// may be written meanwhile (by the settings layer, from another thread in
// other editions): the limit replaces only the value it was made from, so a
// newer setting is never overwritten, and nothing is written at all while
// the setting is in range.
void DeclipperLaneContainer::store_step_reduction(float read, float limited) {
    if (std::memcmp(&read, &limited, sizeof read) == 0) return;
    std::atomic_ref<float>(DcStepRd).compare_exchange_strong(read, limited, std::memory_order_relaxed);
}

void DeclipperLaneContainer::copy_settings_to_lanes(int channels, float step_reduction) {
    DeclipperLaneSettings s;
    s.DcAnalog = DcAnalog;
    s.DcMaxPk = DcMaxPk;
    s.DcStepRd = step_reduction;
    s.DcMaxDis = first_threshold(DcMaxDis);
    s.DcForHi = DcForHi;
    s.DcIncStr = DcIncStr;
    s.DcIncTxt = DcIncTxt;
    s.DcMarDef = DcMarDef;
    s.DcMarLik = DcMarLik;
    s.DcMarMay = DcMarMay;
    s.DcNotBel = DcNotBel;
    s.DcChkTil = DcChkTil;
    s.DcStrMar = DcStrMar;
    s.DcShoMar = DcShoMar;
    s.DcShoMOn = DcShoMOn;
    s.DcLMIgnL = DcLMIgnL;
    s.DcLMIgnS = DcLMIgnS;
    s.DcTilDef = DcTilDef;
    s.DcTilMov = DcTilMov;
    s.DcTiltOn = DcTiltOn;
    s.DcTilMin = DcTilMin;
    s.DcTilMax = DcTilMax;
    s.DcChkSym = DcChkSym;
    s.DcIfType = DcIfType;
    s.DcIfMar = DcIfMar;
    s.DcDynLik = DcDynLik;
    s.DcDynMay = DcDynMay;
    s.DcVeiNDw = DcVeiNDw;
    s.DcVeiSDw = DcVeiSDw;
    s.DcVeiS2N = DcVeiS2N;
    s.DcVeiMar = DcVeiMar;
    s.DcMp3 = DcMp3;
    s.DcMp3Mar = DcMp3Mar;
    s.DcMp3Smp = DcMp3Smp;
    for (int c = 0; c < channels; ++c) {
        DeclipperLane& lane = *lanes[c];
        lane.sample_rate = sample_rate;
        lane.settings = s;
        lane.window_pairs = window_pairs;
        lane.inverse_pairs = inverse_pairs;
        lane.soft_inverse_pairs = soft_inverse_pairs;
    }
}

// The detection works on the frames without their window.
void DeclipperLaneContainer::unwindow_inputs(int channels) {
    const int n = frame_size;
    for (int c = 0; c < channels; ++c) {
        const float* row = block_in + c * row_floats;
        float* plain = unwindowed_rows + c * row_floats;
        float peak = 0.0f;
        for (int i = 0; i < n; ++i) {
            plain[i] = row[i] * inverse_pairs[2 * i];
            peak = std::max(peak, std::fabs(plain[i]));
        }
        std::memcpy(input_rows + c * row_floats, row, sizeof(float) * static_cast<size_t>(n));
        peak_levels[c] = peak;
        gain_cap[c] = 0.0f;
    }
}

void DeclipperLaneContainer::detect(int c) {
    const float peak = peak_levels[c];
    const int whole_peak = peak < 1.0e9f ? static_cast<int>(peak) : 1000000000;
    lanes[c]->prepare_segment(unwindowed_rows + c * row_floats, whole_peak);
}

void DeclipperLaneContainer::restore(int c) {
    const long offset = static_cast<long>(c) * row_floats;
    accepted[c] = lanes[c]->reconstruct(block_in + offset, input_rows + offset, restored_rows + offset,
                                        iteration_count, &gain_cap[c], block_copy + offset, block_copy2 + offset,
                                        block_scratch + offset, block_length, block_overlap,
                                        DeclipperLane::Rejected::unfinished);  // collect_results takes the input
}

// Per channel the restoration or, where it was not worth it, the input; and
// the lanes' detection for the display and the chain.
void DeclipperLaneContainer::collect_results(int channels) {
    const size_t n = static_cast<size_t>(frame_size);
    for (int c = 0; c < channels; ++c) {
        const long offset = static_cast<long>(c) * row_floats;
        const float* chosen = accepted[c] ? restored_rows + offset : input_rows + offset;
        std::memcpy(block_result + offset, chosen, sizeof(float) * n);
        const DeclipperLane& lane = *lanes[c];
        std::memcpy(marks_rows + offset, lane.clip_marks, sizeof(int32_t) * n);
        std::memcpy(tilt_rows + offset, lane.tilt_corrected, sizeof(float) * n);
        std::memcpy(veil_upper_rows + offset, lane.veil_upper, sizeof(float) * n);
        std::memcpy(veil_lower_rows + offset, lane.veil_lower, sizeof(float) * n);
        std::memcpy(reliable_rows + offset, lane.reliable, n);
    }
}
