#include "dynamics/fft_multiband.h"

#include <algorithm>
#include <atomic>

#include "dynamics/band_gain_computer.h"
#include "dynamics/band_level_detector.h"
#include "dynamics/fft_band_compressor.h"
#include "fft/fft.h"
#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/memory.h"
#include "stage/scratch_pool.h"

namespace {

enum LanePhase : int {
    spectrum_phase = 1,
    split_phase = 2,
    gain_phase = 3,
    couple_phase = 4,
    sum_phase = 5,
    apply_phase = 6,
};


// Multiplies the half spectrum (bins 0 .. half, both parts) by a mask.
void mask_spectrum(const float* spectrum, const float* mask, int half, float* out) {
    for (int j = 0; j <= half; ++j) {
        out[2 * j] = spectrum[2 * j] * mask[j];
        out[2 * j + 1] = spectrum[2 * j + 1] * mask[j];
    }
}

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

int order_of(int n) {
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

}  // namespace

FftMultiband::FftMultiband(const LaneBusArray& buses) {
    attach_bus(buses.bus[0]);
    set_frame_size(12);
    sample_rate = 48000.0f;
    load_defaults();
    for (auto& band : mb_bands) band = new FftBandCompressor(buses.bus[0], FftBandCompressor::band_kind);
    band_blocks = aligned_array<float>(static_cast<size_t>(max_bands) * max_planar_channels * row_floats);
    copy_lane_work_areas(buses);
    flat_in_use = -1.0f;
    lane_phase = 0;
    // A lane exists only where the array has a bus (and so a work area).
    lanes_available = std::clamp(buses.count, 1, WorkerLanes::max_lanes);
    for (int i = 0; i < lanes_available; ++i) lane_work_[i] = new LevelWork;
    lanes.start(this, &FftMultiband::multiband_lane_main, 1, lanes_available - 1);
}

FftMultiband::~FftMultiband() {
    lanes.stop();
    for (auto& band : mb_bands) destroy_stage(band);
    for (auto& work : lane_work_) {
        delete work;
        work = nullptr;
    }
    release_array(band_blocks);
}

void FftMultiband::load_defaults() {
    static constexpr float default_frequency[max_bands] = {60, 150, 500, 2000, 10000, 12000, 15000, 20000, 22000};
    mb_band_count = 5;
    mb_drive = 1.0f;
    mb_density = 1.0f;
    mb_output = 1.0f;
    flat_response = 0.33f;
    for (int b = 0; b < max_bands; ++b) {
        slope_from[b] = 32.0f;
        slope_to[b] = 32.0f;
        band_frequency[b] = default_frequency[b];
        band_monitor[b] = 0;
    }
    mb_aggressiveness = 1.0f;
    mb_attack_aggr = 1.0f;
    mb_attack_mult = 1.0f;
    mb_release_mult = 1.0f;
    mb_hold_mult = 1.0f;
    band_coupling = 0.4f;
    low_freedom = 0.71f;
    high_freedom = 0.71f;
    hide_median = 0;
}

void FftMultiband::copy_lane_work_areas(const LaneBusArray& buses) {
    for (int i = 0; i < WorkerLanes::max_lanes; ++i)
        lane_work_areas[i] = i < buses.count ? buses.bus[i].fft_work : nullptr;
}

void FftMultiband::setup_crossovers() {
    const int bands = std::clamp(mb_band_count, 0, max_bands);
    const int n = frame_size;
    const float rate = sample_rate;
    BuiltFor& r = built_for;
    bool same = r.bands == bands && r.frames == n && r.drive == mb_drive && r.rate == rate &&
                flat_in_use == flat_response;
    for (int b = 0; b < max_bands && same; ++b)
        same = r.frequency[b] == band_frequency[b] && r.slope_from[b] == slope_from[b] && r.slope_to[b] == slope_to[b];
    if (same) return;

    r.bands = bands;
    r.frames = n;
    r.drive = mb_drive;
    r.rate = rate;
    for (int b = 0; b < max_bands; ++b) {
        r.frequency[b] = band_frequency[b];
        r.slope_from[b] = slope_from[b];
        r.slope_to[b] = slope_to[b];
    }
    flat_in_use = flat_response;
    build_counter.fetch_add(1);

    BandMaskInputs in;
    in.bands = bands;
    in.frames = n;
    in.rate = rate;
    in.drive = mb_drive;
    in.flat = flat_in_use;
    in.frequency = band_frequency;
    in.slope_from = slope_from;
    in.slope_to = slope_to;
    masks.build(in);

    masks_rebuilt = 1;
    // Another build ran at the same time (the response display): build
    // again on the next call.
    if (build_counter.load() > 1) r.frames = -1;
    build_counter.fetch_sub(1);
}

bool FftMultiband::prepare_bands(BlockContext* context, int channels) {
    for (int b = 0; b < bands_in_use; ++b) {
        FftBandCompressor& band = *mb_bands[b];
        band.density = mb_density;
        band.aggressiveness[0] = mb_aggressiveness;
        band.aggressiveness[1] = mb_attack_aggr;
        band.aggressiveness[2] = mb_attack_mult;
        band.aggressiveness[3] = mb_release_mult;
        band.aggressiveness[4] = mb_hold_mult;
        if (!band.prepare_block(context, band_row(b, 0), channels, nullptr)) {
            for (int k = 0; k < b; ++k) mb_bands[k]->release_block();
            return false;
        }
    }
    return true;
}

void FftMultiband::release_bands() {
    for (int b = 0; b < bands_in_use; ++b) mb_bands[b]->release_block();
}

void FftMultiband::process(BlockContext* context, float* planar, int channels, int) {
    const int n = context ? context->frames : 0;
    if (!context || !context->scratch || !planar || !is_power_of_two(n) || n < 16 || n > max_frames) {
        assert_log(false, "FftMultiband::process: block geometry");
        return;
    }
    // A channel is processed only where a lane (and so its work area) exists.
    const int lanes_in_use = std::clamp(channels, 0, lanes_available);
    ScratchPool& pool = *context->scratch;

    // The block's geometry and what the lanes read.
    if (frame_size != n) set_frame_size(order_of(n));
    sample_rate = context->rate;
    planar_block = planar;
    bands_in_use = std::clamp(mb_band_count, 0, max_bands);
    coupling_in_use = band_coupling;
    block_overlap = context->length;
    channels_in_use = lanes_in_use;

    // The masks, rebuilt when their inputs changed.
    setup_crossovers();

    // Monitoring: some band in use is heard alone.
    monitor_any = 0;
    for (int b = 0; b < bands_in_use; ++b) monitor_any |= band_monitor[b] ? 1 : 0;

    if (bands_in_use == 0 || lanes_in_use == 0) return;
    if (coupling_in_use > 0.0f)
        build_coupling_weights(coupling_weights, band_frequency, bands_in_use, coupling_in_use, low_freedom,
                               high_freedom);

    // The spectrum rows and every band's block.
    spectrum_rows = pool.claim("fft");
    if (!spectrum_rows) return;
    if (!prepare_bands(context, lanes_in_use)) {
        pool.release(spectrum_rows);
        spectrum_rows = nullptr;
        return;
    }

    // The split, with the channels' levels linked in every band between it
    // and the gain; then the coupling and the sum.
    product_rows = pool.claim("fft_mull");
    if (product_rows) {
        // Each phase tells the lanes how many the next one takes.
        const bool bands_after_gain = coupling_in_use > 0.0f || flat_in_use > 0.0f;
        run_phase(spectrum_phase, per_channel_units(), per_band_units());
        run_phase(split_phase, per_band_units(), gain_units());
        pool.release(product_rows);
        product_rows = nullptr;

        run_phase(gain_phase, gain_units(), bands_after_gain ? per_band_units() : per_channel_units());
        if (coupling_in_use > 0.0f)
            run_phase(couple_phase, per_band_units(), per_channel_units());
        else if (flat_in_use > 0.0f)
            run_phase(apply_phase, per_band_units(), per_channel_units());
        run_phase(sum_phase, per_channel_units(), 0);
    }

    release_bands();
    pool.release(spectrum_rows);
    spectrum_rows = nullptr;
}

int FftMultiband::lanes_for(int units) const {
    // A lane's share must outweigh the hand-over: short blocks use fewer
    // lanes, and the shortest run on the caller alone.
    const int lanes_for_size = std::max(1, frame_size / min_frames_per_lane);
    return std::min({units, lanes_available, lanes_for_size, std::max(lane_limit, 1)});
}

void FftMultiband::run_phase(int phase, int units, int next_units) {
    lane_phase = phase;
    phase_units = units;
    phase_lanes = lanes_for(units);
    lanes.hand_over(phase_lanes, use_multicore != 0, next_units > 0 ? lanes_for(next_units) : WorkerLanes::none_next);
}

void FftMultiband::multiband_lane_main(void* owner, int lane) {
    auto* self = static_cast<FftMultiband*>(owner);
    // The phase's units dealt out over its lanes: lane k runs units k,
    // k + lanes, ... Every unit writes only its own band's and channel's
    // rows, so the results do not depend on which lane runs it or when.
    int units_run = 0;
    for (int unit = lane; unit < self->phase_units; unit += self->phase_lanes, ++units_run)
        self->run_unit(lane, unit);
    std::atomic_ref<int>(self->lane_passes).fetch_add(units_run);
}

void FftMultiband::run_unit(int lane, int unit) {
    const int c = unit % channels_in_use;
    const int b = unit / channels_in_use;
    switch (lane_phase) {
        case spectrum_phase: transform_channel(lane, c); break;
        case split_phase: split_band(lane, b, c); break;
        case gain_phase: gain_bands(unit); break;
        case couple_phase: couple_band(lane, b, c); break;
        case apply_phase: apply_band(lane, b, c); break;
        default: sum_bands(c); break;
    }
}

void FftMultiband::transform_channel(int lane, int c) {
    const FftPlan* plan = fft_plan(order);
    void* work = lane_work_areas[lane];
    if (!plan || !work) return;
    fft_forward_real(planar_block + c * row_floats, spectrum_rows + c * row_floats, plan, work);
}

void FftMultiband::split_band(int lane, int b, int c) {
    const FftPlan* plan = fft_plan(order);
    void* work = lane_work_areas[lane];
    LevelWork* levels = lane_work_[lane];
    if (!plan || !work || !levels) return;
    // The masked spectrum goes through the lane's own product row.
    float* product = product_rows + lane * row_floats;
    mask_spectrum(spectrum_rows + c * row_floats, masks.analysis[b], half_size, product);
    fft_inverse_real(product, band_row(b, c), plan, work);
    mb_bands[b]->measure_levels(c, *levels, work);
}

void FftMultiband::filter_flat_response(int lane, int b, int c) {
    const FftPlan* plan = fft_plan(order);
    void* work = lane_work_areas[lane];
    if (!plan || !work) return;
    float* row = band_row(b, c);
    fft_forward_real_inplace(row, plan, work);
    mask_spectrum(row, masks.synthesis[b], half_size, row);
    fft_inverse_real_inplace(row, plan, work);
}

void FftMultiband::couple_band(int lane, int b, int c) {
    const int n = frame_size;
    // The band's block was left as split; it is filtered first, as the
    // coupled gain follows the filter.
    if (flat_in_use > 0.0f) filter_flat_response(lane, b, c);
    // Every band's coupled gain from all bands' reciprocal gains (in its
    // burst-amount row, free by now), then its block takes it with its
    // output factor.
    const float* inverse[max_bands];
    for (int k = 0; k < bands_in_use; ++k) inverse[k] = mb_bands[k]->gain_row(c);
    FftBandCompressor& band = *mb_bands[b];
    float* coupled = band.burst_amount_row(c);
    coupled_gain(coupling_weights[b], inverse, bands_in_use, n, coupled);
    const float factor = band.output_factor();
    float* row = band_row(b, c);
    for (int i = 0; i < n; ++i) row[i] *= coupled[i] * factor;
    band.coupled_gain_at_hop[c] = coupled[std::min(n - block_overlap, n - 1)];
}

void FftMultiband::sum_bands(int c) {
    const int n = frame_size;
    float* out = planar_block + c * row_floats;
    bool first = true;
    for (int b = 0; b < bands_in_use; ++b) {
        if (monitor_any && !band_monitor[b]) continue;
        const float* row = band_row(b, c);
        if (first)
            for (int i = 0; i < n; ++i) out[i] = mb_output * row[i];
        else
            for (int i = 0; i < n; ++i) out[i] += mb_output * row[i];
        first = false;
    }
}

void FftMultiband::gain_bands(int unit) {
    if (!fft_plan(order)) return;
    // With coupling the gain is only stored (as its reciprocal: the gain
    // row is not read again), and the couple phase filters the band before
    // it applies the coupled gain. Without coupling but with the flat
    // response the gain is stored too, and the apply phase multiplies it in
    // (as the gain computer would) before it filters; else it is applied
    // here.
    const bool coupled = coupling_in_use > 0.0f;
    const bool stored = coupled || flat_in_use > 0.0f;
    const auto output = stored ? FftBandCompressor::GainOutput::StoreOnly : FftBandCompressor::GainOutput::ApplyToBlock;
    // Units take whole bands in order, their channels' levels linked first.
    const int first_band = unit * bands_per_gain_unit();
    const int last_band = std::min(first_band + bands_per_gain_unit(), bands_in_use);
    for (int b = first_band; b < last_band; ++b) mb_bands[b]->link_channel_levels();
    const int first = first_band * channels_in_use;
    const int count = (last_band - first_band) * channels_in_use;
    static_assert(max_planar_channels <= gains_per_unit, "a unit of one band holds all its channels");
    GainChannel gains[gains_per_unit];
    for (int k = 0; k < count; ++k) {
        const int pair = first + k;
        gains[k] = mb_bands[pair / channels_in_use]->gain_channel(pair % channels_in_use, output);
    }
    compute_channel_gains(gains, count, frame_size, block_overlap);
    if (coupled)
        for (int k = 0; k < count; ++k) invert_gains(gains[k].rows.gain, frame_size);
}

void FftMultiband::apply_band(int lane, int b, int c) {
    const int n = frame_size;
    FftBandCompressor& band = *mb_bands[b];
    // The stored gain (limited, without the output factor) times the
    // output factor: the product the gain computer multiplies a row by.
    const float* gain = band.gain_row(c);
    const float factor = band.output_factor();
    float* row = band_row(b, c);
    for (int i = 0; i < n; ++i) row[i] *= gain[i] * factor;
    filter_flat_response(lane, b, c);
}
