#include "dynamics/fft_multiband.h"

#include <algorithm>
#include <atomic>

#include "dynamics/band_level_detector.h"
#include "dynamics/fft_band_compressor.h"
#include "fft/fft.h"
#include "stage/assert_log.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/memory.h"
#include "stage/scratch_pool.h"

namespace {

enum LanePhase : int { split_phase = 1, gain_phase = 2 };

// Multiplies the half spectrum (bins 0 .. half, both parts) by a mask.
void mask_spectrum(const float* spectrum, const float* mask, int half, float* out) {
    for (int j = 0; j <= half; ++j) {
        out[2 * j] = spectrum[2 * j] * mask[j];
        out[2 * j + 1] = spectrum[2 * j + 1] * mask[j];
    }
}

bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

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
    if (!context || !context->scratch || !planar || !power_of_two(n) || n < 16 || n > max_frames) {
        assert_log(false, "FftMultiband::process: block geometry");
        return;
    }
    const int lanes_in_use = std::clamp(channels, 0, lanes_available);
    ScratchPool& pool = *context->scratch;

    // The block's geometry and what the lanes read.
    if (frame_size != n) set_frame_size(order_of(n));
    sample_rate = context->rate;
    planar_block = planar;
    bands_in_use = std::clamp(mb_band_count, 0, max_bands);
    coupling_in_use = band_coupling;
    block_overlap = context->length;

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

    // The split pass.
    product_rows = pool.claim("fft_mull");
    if (product_rows) {
        lane_phase = split_phase;
        lanes.hand_over(lanes_in_use, use_multicore != 0);
        pool.release(product_rows);
        product_rows = nullptr;

        // The channels' levels linked in every band.
        for (int b = 0; b < bands_in_use; ++b) mb_bands[b]->link_channel_levels();

        // The gain pass, with the coupling and the sum.
        lane_phase = gain_phase;
        lanes.hand_over(lanes_in_use, use_multicore != 0);
    }

    release_bands();
    pool.release(spectrum_rows);
    spectrum_rows = nullptr;
}

void FftMultiband::multiband_lane_main(void* owner, int lane) {
    auto* self = static_cast<FftMultiband*>(owner);
    if (self->lane_phase == split_phase)
        self->split_pass(lane);
    else
        self->gain_pass(lane);
    std::atomic_ref<int>(self->lane_passes).fetch_add(1);
}

void FftMultiband::split_pass(int c) {
    const FftPlan* plan = fft_plan(order);
    void* work = lane_work_areas[c];
    LevelWork* levels = lane_work_[c];
    if (!plan || !work || !levels) return;
    float* spectrum = spectrum_rows + c * row_floats;
    float* product = product_rows + c * row_floats;
    fft_forward_real(planar_block + c * row_floats, spectrum, plan, work);
    for (int b = 0; b < bands_in_use; ++b) {
        mask_spectrum(spectrum, masks.analysis[b], half_size, product);
        fft_inverse_real(product, band_row(b, c), plan, work);
        mb_bands[b]->measure_levels(c, *levels, work);
    }
}

void FftMultiband::filter_flat_response(int b, int c) {
    const FftPlan* plan = fft_plan(order);
    void* work = lane_work_areas[c];
    float* row = band_row(b, c);
    fft_forward_real_inplace(row, plan, work);
    mask_spectrum(row, masks.synthesis[b], half_size, row);
    fft_inverse_real_inplace(row, plan, work);
}

void FftMultiband::couple_bands(int c) {
    const int n = frame_size;
    // The gains as reciprocals (the gain rows are not read again), every
    // band's coupled gain (in its burst-amount row, free by now), then each
    // band's block takes it with its output factor.
    const float* inverse[max_bands];
    for (int b = 0; b < bands_in_use; ++b) {
        invert_gains(mb_bands[b]->gain_row(c), n);
        inverse[b] = mb_bands[b]->gain_row(c);
    }
    for (int b = 0; b < bands_in_use; ++b)
        coupled_gain(coupling_weights[b], inverse, bands_in_use, n, mb_bands[b]->burst_amount_row(c));
    for (int b = 0; b < bands_in_use; ++b) {
        FftBandCompressor& band = *mb_bands[b];
        const float* coupled = band.burst_amount_row(c);
        const float factor = band.output_factor();
        float* row = band_row(b, c);
        for (int i = 0; i < n; ++i) row[i] *= coupled[i] * factor;
        band.coupled_gain_at_hop[c] = coupled[std::min(n - block_overlap, n - 1)];
    }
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

void FftMultiband::gain_pass(int c) {
    if (!fft_plan(order) || !lane_work_areas[c]) return;
    // With coupling the gain is only stored, and the band is filtered before
    // the coupled gain is applied; without, after its own gain.
    const bool coupled = coupling_in_use > 0.0f;
    const auto output = coupled ? FftBandCompressor::GainOutput::StoreOnly : FftBandCompressor::GainOutput::ApplyToBlock;
    for (int b = 0; b < bands_in_use; ++b) {
        mb_bands[b]->compute_gain(c, output);
        if (flat_in_use > 0.0f) filter_flat_response(b, c);
    }
    if (coupled) couple_bands(c);
    sum_bands(c);
}
