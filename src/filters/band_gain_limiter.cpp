/*
 * Limits a processed stereo block, bin by bin, against a reference. process hands the whole block
 * to the base class's overlapped framing and swaps in a pool buffer holding the result.
 * process_block, the per-frame override, turns both frames into packed spectra of four floats per
 * bin, scales each bin with limit_bins, and transforms back. Scratch buffers come from a
 * ScratchPool and are returned before each call ends.
 */
#include "filters/band_gain_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "stage/scratch_pool.h"
#include "filters/band_gain_limiter_avx.h"
#include "filters/packed_spectrum.h"

namespace {

// The floor rises to 1 at this frequency: nothing above it is reduced.
constexpr float top_frequency = 8000.0f;
// The floor falls from 1 at bin 0 by this much a bin.
constexpr float floor_step = 0.1f;

float pair_magnitude(const float* bin) { return std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]); }

}  // namespace

BandGainLimiter::BandGainLimiter(const BusBuffer& bus) {
    attach_bus(bus);
    hop_shift = 0;
    set_order_8();
    load_defaults();
    ramp_steep = 0;
}

void BandGainLimiter::load_defaults() {
    limit_top = 0.0f;
    limit_enabled = 0;
    limit_top_on = 0;
}

// Passes the fixed order 8, so N is 256 and half_size is 128.
void BandGainLimiter::set_order_8() { set_frame_order(frame_order); }

void BandGainLimiter::process(float* spectrum_work, ScratchPool* pool, float** block, float* reference,
                              int block_order, int length, int overlap) {
    // Any missing input, or an empty pool, leaves *block unchanged.
    if (!pool || !block || !*block || !reference) return;
    float* limited = pool->claim("band_gain_limited");
    if (!limited) return;
    int ends = 0;  // no floats at either end are left out of the frames
    process_overlapped(pool, spectrum_work, *block, reference, block_order, limited, &ends,
                       &ends, 0, 0, length, overlap);
    // The old block goes back to the pool only after the limited copy has been filled.
    pool->release(*block);
    *block = limited;
}

void BandGainLimiter::process_block(ScratchPool* pool, float* work, float* in, float* out, float* in2, int,
                                    FrameForm, SecondInput in2_form) {
    if (!pool || !work || !in || !out || !in2) return;
    float* reference = pool->claim("band_gain_reference");
    if (!reference) return;
    const int half = half_size;
    stereo_forward(*this, in, work);
    if (in2_form == SecondInput::Spectrum) std::memcpy(reference, in2, sizeof(float) * 4 * (half + 1));
    else stereo_forward(*this, in2, reference);
    // Clears bin `half` in both spectra; limit_bins stops before that bin.
    std::fill(work + 4 * half, work + 4 * half + 4, 0.0f);
    std::fill(reference + 4 * half, reference + 4 * half + 4, 0.0f);
    limit_bins(reference, work);
    stereo_inverse(*this, work, out);
    pool->release(reference);
}

void BandGainLimiter::limit_bins(const float* reference, float* processed) const {
    if (!limit_enabled) return;
    const int half = half_size;
    const float n = static_cast<float>(frame_size);
    const float fs = sample_rate;
    int end = half;
    // Converts the cutoff frequency to a bin, then clamps the result to 0..half. For example, fs
    // 48000, N 256 and 3000 Hz give 16, so end is 17 if bin_index returns 16.
    if (limit_top_on) end = std::clamp(bin_index(limit_top * (1.0f / fs) * n) + 1, 0, half);
    // The vector routine handles a leading run of bins and returns how many it did; the scalar
    // loop finishes the rest.
    int i = band_gain_limits_avx_runs() ? band_gain_limits_8(reference, processed, end, floor_step, fs, top_frequency * n)
                                        : 0;
    for (; i < end; ++i) {
        const float g = bin_gain(reference + 4 * i, processed + 4 * i, i, fs, n);
        for (int c = 0; c < 4; ++c) processed[4 * i + c] *= g;
    }
}

float BandGainLimiter::bin_gain(const float* x, const float* s, int i, float fs, float n) {
    const float fi = static_cast<float>(i);
    // Example at fs 48000 and N 256: bin 0 has floor 1 and is never reduced; bin 5 has floor 0.5;
    // bin 10 has floor 0.234; from bin 43 the floor exceeds 1, so the gain is 1.
    const float floor = std::max(1.0f - floor_step * fi, fi * fs / (top_frequency * n));
    // The 1e-9 keeps the division finite. A silent processed bin gives a huge ratio that is
    // clamped to 1, and two silent bins give exactly 1.
    const float ratio = (pair_magnitude(x) + 1e-9f + pair_magnitude(x + 2)) /
                        (pair_magnitude(s) + 1e-9f + pair_magnitude(s + 2));
    return std::min(1.0f, std::max(floor, ratio));
}
