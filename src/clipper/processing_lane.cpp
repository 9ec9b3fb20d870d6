/*
 * Sets up, resets and runs one clipper lane per block. The constructor allocates the lane's
 * working and band rows, and the destructor releases them. `process` copies the per-block peak and
 * tone settings into the helpers, then runs the analysis, the optional bass pass, the optional
 * highs gap protection and the main pass, in that order. Each step reads the rows the one before
 * it left. It finishes by copying out the result row and recording the output's energy against the
 * clean input's.
 */
#include "clipper/processing_lane.h"

#include <algorithm>
#include <cstring>

#include "clipper/lane_bass_pass.h"
#include "clipper/lane_main_pass.h"
#include "stage/memory.h"

namespace {

// Rows that go through a four-times clamp: an oversampled block.
constexpr int oversampled_row_floats = 4 * clip_max_frames + 8;

}  // namespace

// Band rows that may hold a four-times oversampled block get the larger size. The low and mid-low
// band rows and the tone flags are not allocated here: they point into the masking and band-sum
// members, so the destructor must not release them.
ProcessingLane::ProcessingLane(const BusBuffer& bus) {
    attach_bus(bus);
    row0 = aligned_array<float>(working_row_floats);
    row1 = aligned_array<float>(working_row_floats);
    gap_input = aligned_array<float>(clip_row_floats);
    gap_trial = aligned_array<float>(clip_row_floats);
    gap_spectrum = aligned_array<float>(clip_row_floats);
    clip_reference = aligned_array<float>(clip_row_floats);
    clipper.residual = aligned_array<float>(4 * clip_max_frames);
    smoothing.bin_magnitudes = aligned_array<float>(clip_max_frames / 2 + 8);
    smoothing.tone_flags = band_sum.tone_flags;
    bands.low_band = masking.low_band;
    bands.mid_low_band = masking.mid_low_band;
    bands.mid_band = aligned_array<float>(clip_row_floats);
    bands.high_band = aligned_array<float>(oversampled_row_floats);
    bands.clipped_highs = aligned_array<float>(clip_row_floats);
    bands.clipped_highs_reference = aligned_array<float>(oversampled_row_floats);
    bands.deep_distortion = aligned_array<float>(clip_row_floats);
    bands.low_distortion = aligned_array<float>(oversampled_row_floats);
    bands.band_scratch = aligned_array<float>(clip_row_floats);
    // The masking's rings are fresh zero blocks: clearing them again would
    // only fault them in.
    load_default_settings();
}

// Only the arrays the constructor allocated are released. The borrowed pointers stay with their
// owners.
ProcessingLane::~ProcessingLane() {
    for (float** p : {&row0, &row1, &gap_input, &gap_trial, &gap_spectrum, &clip_reference, &clipper.residual,
                      &smoothing.bin_magnitudes, &bands.mid_band, &bands.high_band, &bands.clipped_highs,
                      &bands.clipped_highs_reference, &bands.deep_distortion, &bands.low_distortion,
                      &bands.band_scratch})
        release_array(*p);
}

// Unlike `load_default_settings`, this also resets the masking state carried between blocks.
void ProcessingLane::load_defaults() {
    load_default_settings();
    masking.reset();
}

void ProcessingLane::load_default_settings() {
    clipper.strict_clip = 1;
    clipper.positive_peak_factor = 1.0f;
    clipper.negative_peak_factor = 1.0f;
    settings.composite_scale = 1.0f;
    settings.positive_peak_factor = 1.0f;
    settings.negative_peak_factor = 1.0f;
    settings.composite_mode = 0;
    smoothing.smoothing_width = -1;
    output_energy_ratio = 1.0f;
}

void ProcessingLane::process(float* frame_row, const float* in, const float* clean, float* out, uint8_t lane_flag) {
    const int k = order;
    const int n = 1 << k;
    clipper.positive_peak_factor = settings.positive_peak_factor;
    clipper.negative_peak_factor = settings.negative_peak_factor;
    smoothing.tone_width_limit = settings.tone_width_limit;

    // 1. What each bin may take, and the block into working row 0.
    analysis.analyse(frame_row, in, clean, row0, k, fft_work);
    // Taken after `analyse`, because the analysis decides strict clipping anew for each block.
    clipper.strict_clip = analysis.strict_clip;
    // 2. The bass on its own.
    if (settings.bass_protection) clip_pass_b(*this, frame_row, row0, lane_flag);
    // 3. In composite mode the second stage carries on.
    if (settings.composite_mode) return;
    // 4. The highs gap, then 5. the main pass.
    float weight = 0.0f;
    // Any mode other than 1 or 2 skips the protection and leaves the weight at 0, so there is no
    // blend.
    if (settings.highs_gap_mode == 1 || settings.highs_gap_mode == 2)
        weight = protect_highs_gap(*this, frame_row, lane_flag);
    // `frame_limit` equals the iteration count, so every iteration runs the frame passes.
    const MainPassPlan plan{lane_flag,
                            analysis.short_window_param,
                            analysis.long_window_param,
                            analysis.iteration_count,
                            analysis.oversampling_split,
                            analysis.iteration_count,
                            weight};
    const float* result = working_row(clip_pass_a(*this, frame_row, plan));
    std::memmove(out, result, sizeof(float) * n);
    // 6. The output's energy against the clean input's.
    float energy = 0.1f;
    // Starting at 0.1 keeps the ratio above zero for silent output. For example, all-zero output
    // with a clean energy of 10 gives 0.01.
    for (int i = 0; i < n; ++i) energy += out[i] * out[i];
    output_energy_ratio = energy / analysis.clean_energy;
}
