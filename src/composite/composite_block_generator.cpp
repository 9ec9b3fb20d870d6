#include "composite/composite_block_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "composite/carrier_clock.h"
#include "fft/fft.h"
#include "filters/fft_block_filter.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/window_masks.h"

namespace {

constexpr int carrier_tables = 10;
constexpr int max_positions = 1 << CompositeBlockGenerator::max_order;
// The pilot needs a rate of twice its frequency.
constexpr float pilot_subcarrier_rate_hz = 38000.0f;
// 32767 x 0.01 and 32768 x 0.0097 as single-precision products: the pilot
// peaks at its level in percent of 32767, RDS at 0.97 % of full scale per
// percent.
constexpr float pilot_percent_of_full_scale = 327.66998f;
constexpr float rds_fraction = 0.0097f;
constexpr float block_full_scale = 32768.0f;
// The single-sideband mask: the subcarrier and the half width of the
// stereo subband around it.
constexpr float subcarrier_hz = 38000.0f;
constexpr float subband_half_width_hz = 18000.0f;
constexpr float pi_float = 3.1415927f;

// The edge-blend length unit B by the frame's order.
int blend_unit(int order) { return order < 10 ? 16 : order == 10 ? 24 : 32; }

// The order of a power of two from 4 to 2^max_order, else -1.
int power_of_two_order(int n) {
    if (n < 4 || n > max_positions || (n & (n - 1)) != 0) return -1;
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

// A bin position truncated toward zero, held within -1 .. limit so that a
// far-off position never becomes an out-of-range integer.
int bin_of(float position, int limit) {
    if (!(position > -1.0f)) return -1;
    if (position > static_cast<float>(limit)) return limit;
    return static_cast<int>(position);
}

FftBlockFilter* make_rds_filter(const BusBuffer& bus, float* shared) {
    auto* f = new FftBlockFilter(bus, CompositeBlockGenerator::rds_filter_order, shared, FftBlockFilter::without_stash);
    f->set_order(CompositeBlockGenerator::rds_filter_order);
    f->hop_shift = CompositeBlockGenerator::rds_filter_hop_shift;
    f->layout_frames(CompositeBlockGenerator::rds_filter_hop_shift, 0);
    f->lowpass_frequency = CompositeBlockGenerator::rds_filter_corner_hz;
    return f;
}

}  // namespace

float rds_injection(float sin_rds, float symbol, float level_percent) {
    return sin_rds * symbol * rds_fraction * block_full_scale * level_percent;
}

float pilot_injection(float sin_pilot, float level_percent) {
    return pilot_percent_of_full_scale * level_percent * sin_pilot;
}

CompositeBlockGenerator::CompositeBlockGenerator(const BusBuffer& bus, float* shared, const BusBuffer& second_bus) {
    attach_bus(bus);
    second_fft_work = second_bus.fft_work;
    table_storage = aligned_array<float>(static_cast<size_t>(carrier_tables) * table_floats);
    float** tables[carrier_tables] = {&pilot_rds_windowed, &pilot_rds_clip,  &subcarrier_sin, &subcarrier_sin_clip,
                                      &subcarrier_sin_prev, &subcarrier_cos, &subcarrier_cos_clip,
                                      &subcarrier_cos_prev, &pilot_rds,      &pilot_rds_prev};
    for (int t = 0; t < carrier_tables; ++t) *tables[t] = table_storage + static_cast<size_t>(t) * table_floats;
    ssb_mask_full = aligned_array<float>(full_mask_floats);
    ssb_mask_half = aligned_array<float>(half_mask_floats);
    hilbert_left = aligned_array<float>(hilbert_floats);
    hilbert_right = aligned_array<float>(hilbert_floats);
    // Both halves' spectra: the second starts 4112 complex values in and
    // holds up to 4097 of them.
    spectrum_work = aligned_array<float>(2 * (2 * second_spectrum_offset));
    sample_rate = initial_rate;
    // The tables are fresh zero blocks; clearing them would only fault them in.
    reset_carriers(true);
    sample_rds_filter = make_rds_filter(bus, shared);
    block_rds_filter = make_rds_filter(second_bus, shared);
}

CompositeBlockGenerator::~CompositeBlockGenerator() {
    destroy_stage(sample_rds_filter);
    destroy_stage(block_rds_filter);
    release_array(table_storage);
    release_array(ssb_mask_full);
    release_array(ssb_mask_half);
    release_array(hilbert_left);
    release_array(hilbert_right);
    release_array(spectrum_work);
}

void CompositeBlockGenerator::reset_state(bool full) {
    reset_carriers(full);
    for (int t = 0; t < carrier_tables; ++t)
        std::memset(table_storage + static_cast<size_t>(t) * table_floats, 0, sizeof(float) * max_positions);
}

void CompositeBlockGenerator::reset_carriers(bool full) {
    if (full) {
        ssb_type = steep_optimal;
        ssb_enabled = 0;
        multipath_level = 2.0f;
        multipath_enabled = 0;
    }
    pellarmask_active = 0;
    sample_sin_pilot = sample_sin_subcarrier = sample_sin_rds = sample_rds_symbol = sample_rds_value = 0.0f;
    block_sin_pilot = block_sin_subcarrier = block_cos_subcarrier = 0.0f;
    block_sin_rds = block_rds_symbol = block_rds_value = 0.0f;
}

void CompositeBlockGenerator::set_order(int k) { set_frame_size(std::clamp(k, 1, max_order)); }

void CompositeBlockGenerator::generate_carriers(const BlockContext& context, uint8_t stereo, uint8_t rds,
                                                RdsEncoder* rds_encoder) {
    if (context.order < 1 || context.order > max_order || !context.windows) return;
    if (context.order != order) set_order(context.order);
    const int overlap = context.length;
    if (overlap < 0 || overlap > frame_size / 2) return;
    analysis_window_ptr = context.windows->analysis_frames;
    blended_window_ptr = context.windows->edge_analysis_frames;
    if (!analysis_window_ptr) return;
    block_rds_filter->sample_rate = context.rate;
    sample_rate = context.rate;
    carry_over(overlap);
    fill_new_positions(overlap, stereo != 0, rds != 0, rds_encoder);
    blend_clip_edges();
}

// The first L positions repeat the last L of the previous frame; the
// previous tables keep what they replace.
void CompositeBlockGenerator::carry_over(int overlap) {
    if (overlap <= 0) return;
    const int n = frame_size;
    const int from = n - overlap;
    std::memcpy(pilot_rds_prev, pilot_rds, sizeof(float) * overlap);
    std::memcpy(subcarrier_cos_prev, subcarrier_cos, sizeof(float) * overlap);
    std::memcpy(subcarrier_sin_prev, subcarrier_sin, sizeof(float) * overlap);
    // The sources lie above the targets: an ascending copy never reads an
    // entry it has already overwritten.
    for (int i = 0; i < overlap; ++i) {
        const float v = pilot_rds[from + i];
        pilot_rds[i] = v;
        pilot_rds_windowed[i] = pilot_rds_clip[i] = v * analysis_window_ptr[i] * 0.5f;
    }
    for (int i = 0; i < overlap; ++i) subcarrier_cos[i] = subcarrier_cos_clip[i] = subcarrier_cos[from + i];
    for (int i = 0; i < overlap; ++i) subcarrier_sin[i] = subcarrier_sin_clip[i] = subcarrier_sin[from + i];
}

// Positions L .. N - 1 take the carrier state, which then advances: the
// entries of position i hold the carriers computed after position i - 1.
void CompositeBlockGenerator::fill_new_positions(int overlap, bool stereo, bool rds, RdsEncoder* rds_encoder) {
    const int n = frame_size;
    const bool pilot_fits = sample_rate >= pilot_subcarrier_rate_hz;
    for (int i = overlap; i < n; ++i) {
        subcarrier_sin_prev[i] = subcarrier_sin[i];
        subcarrier_sin[i] = subcarrier_sin_clip[i] = stereo ? block_sin_subcarrier : 0.0f;
        subcarrier_cos_prev[i] = subcarrier_cos[i];
        subcarrier_cos[i] = subcarrier_cos_clip[i] = stereo ? block_cos_subcarrier : 0.0f;
        float x = 0.0f;
        if (rds) {
            // The symbol on the left channel, a constant on the right whose
            // output is dropped: the filter works on stereo pairs.
            block_rds_filter->push_pull(&block_rds_symbol);
            float right = 1.0f;
            block_rds_filter->push_pull(&right);
            block_rds_value = rds_injection(block_sin_rds, block_rds_symbol, rds_level);
            x = block_rds_value;
        }
        if (stereo && pilot_fits) x = x + pilot_injection(block_sin_pilot, pilot_level);
        pilot_rds_prev[i] = pilot_rds[i];
        pilot_rds[i] = x;
        pilot_rds_windowed[i] = pilot_rds_clip[i] = x * analysis_window_ptr[i] * 0.5f;
        if ((stereo || rds) && rds_encoder) {
            const CarrierValues v = next_carriers(*rds_encoder);
            block_sin_pilot = v.sin_pilot;
            block_sin_subcarrier = v.sin_subcarrier;
            block_cos_subcarrier = v.cos_subcarrier;
            block_sin_rds = v.sin_rds;
            block_rds_symbol = v.rds_symbol;
        }
    }
}

// The clip tables' first and last S positions take the values N/2 towards
// the middle, and the next K - S - 1 cross over to their own along a raised
// cosine: the composite clipper's frame edges then join smoothly.
void CompositeBlockGenerator::blend_clip_edges() {
    const int n = frame_size;
    const int b = blend_unit(order);
    const int span = ssb_enabled ? 8 * b : 4 * b;
    const int s = ssb_enabled ? span / 2 : span / 4;
    const float inverse_span = 1.0f / static_cast<float>(span - s);
    const int k = std::min(span, n / 2);
    float* clip_tables[3] = {subcarrier_sin_clip, subcarrier_cos_clip, pilot_rds_clip};
    auto weight = [&](int j) {
        const float t = std::clamp(static_cast<float>(j - s) * inverse_span, 0.0f, 1.0f);
        return 0.5f * std::cos(pi_float * t) + 0.5f;
    };
    for (int j = 0; j < k; ++j) {
        const float w = weight(j);
        for (float* t : clip_tables) t[j] = t[j] * (1.0f - w) + t[n / 2 + j] * w;
    }
    for (int j = 0; j < k; ++j) {
        const float w = weight(j);
        for (float* t : clip_tables) t[n - 1 - j] = t[n - 1 - j] * (1.0f - w) + t[n / 2 - 1 - j] * w;
    }
}

void CompositeBlockGenerator::multiplex_block(float* left, const float* right, int frame, int crossfade, int factor) {
    if (!left || !right) return;
    const long long wide_n = static_cast<long long>(frame) * factor;
    const long long wide_c = static_cast<long long>(crossfade) * factor;
    if (wide_n < 1 || wide_n > max_positions || wide_c < 0 || 2 * wide_c > wide_n) return;
    const int n = static_cast<int>(wide_n);
    const int c = static_cast<int>(wide_c);
    const int m = n - c;
    const float d = c > 1 ? 1.0f / static_cast<float>(c - 1) : 0.0f;
    // The carriers at position i: the current tables, crossfaded over the
    // last c positions into the previous block's tables from m - c on.
    auto subcarrier = [&](int i) {
        if (i < m) return subcarrier_sin[i];
        const float w = static_cast<float>(i - m) * d;
        return subcarrier_sin[i] * (1.0f - w) + subcarrier_sin_prev[i - c] * w;
    };
    auto injection = [&](int i) {
        if (i < m) return pilot_rds[i] * 0.5f;
        const float w = static_cast<float>(i - m) * d;
        return pilot_rds_windowed[i] * (1.0f - w) + pilot_rds_prev[i - c] * w * 0.5f;
    };
    const bool single_sideband = ssb_enabled != 0 && power_of_two_order(n) > 0;
    if (single_sideband && ssb_type == hilbert) {
        multiplex_hilbert(left, right, n, m, c, d);
        return;
    }
    if (!single_sideband) {
        for (int i = 0; i < n; ++i) {
            const float l = left[i];
            const float r = right[i];
            left[i] = (l + r) + (l - r) * subcarrier(i) + injection(i);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float l = left[i];
        const float r = right[i];
        left[i] = (l + r) + (l - r) * subcarrier(i);
    }
    ssb_mask(whole_block, left, n);
    for (int i = 0; i < n; ++i) left[i] = left[i] + injection(i);
}

// The quadrature term (Hilbert transforms of both rows times cos 2p)
// cancels the upper sideband of 38 kHz.
void CompositeBlockGenerator::multiplex_hilbert(float* left, const float* right, int n, int m, int c, float d) {
    const FftPlan* plan = fft_plan(power_of_two_order(n));
    float* areas[2] = {hilbert_left, hilbert_right};
    const float* rows[2] = {left, right};
    for (int r = 0; r < 2; ++r) {
        float* h = areas[r];
        fft_forward_real(rows[r], h, plan, second_fft_work);
        for (int b = 0; b < (n + 1) / 2; ++b) {
            const float re = h[2 * b];
            h[2 * b] = h[2 * b + 1];
            h[2 * b + 1] = -re;
        }
        fft_inverse_real_inplace(h, plan, second_fft_work);
    }
    for (int i = 0; i < n; ++i) {
        float s = subcarrier_sin[i];
        float q = subcarrier_cos[i];
        float p = pilot_rds[i] * 0.5f;
        if (i >= m) {
            const float w = static_cast<float>(i - m) * d;
            s = subcarrier_sin[i] * (1.0f - w) + subcarrier_sin_prev[i - c] * w;
            q = subcarrier_cos[i] * (1.0f - w) + subcarrier_cos_prev[i - c] * w;
            p = pilot_rds_windowed[i] * (1.0f - w) + pilot_rds_prev[i - c] * w * 0.5f;
        }
        const float l = left[i];
        const float r = right[i];
        left[i] = (l + r) + (l - r) * s - (hilbert_left[i] - hilbert_right[i]) * q + p;
    }
}

bool CompositeBlockGenerator::mask_stale(const MaskKey& key, int size) const {
    const float r = sample_rate;
    return r < key.rate || r > key.rate || ssb_type != key.type || size != key.size;
}

// Lower sideband doubled, upper removed: 1 within v of 38 kHz, falling as
// (1 - x)^1.5 to 0 at u above it and 0 up to 56 kHz; rising mirror-wise to 2
// at u below it and 2 down to 20 kHz.
void CompositeBlockGenerator::build_mask(float* mask, MaskKey& key, int size) {
    const float r = sample_rate;
    key.rate = r;
    key.type = ssb_type;
    key.size = size;
    const float bins_per_hz = static_cast<float>(size) * (1.0f / r);
    const float v = (ssb_type == standard ? 250.0f : ssb_type == steep_optimal ? 10000.0f : 500.0f) * bins_per_hz;
    const float u = (ssb_type == standard ? 1000.0f : 12666.67f) * bins_per_hz;
    const float g = subcarrier_hz * static_cast<float>(size) * (1.0f / r);
    const float h = subband_half_width_hz * static_cast<float>(size) * (1.0f / r);
    const int last = size - 1;
    const int top = bin_of(g + h, last);
    const int bottom = bin_of(g - h, last);
    for (int i = 0; i < size; ++i) mask[i] = 1.0f;

    const float a1 = g + v;
    const float b1 = g + u;
    const float inverse_upper = 1.0f / (b1 - a1);
    const int b1_bin = bin_of(b1, last);
    for (int bin = std::max(bin_of(a1, last) + 1, 0); bin <= b1_bin; ++bin) {
        const float f = std::clamp(1.0f - (static_cast<float>(bin) - a1) * inverse_upper, 0.0f, 1.0f);
        mask[bin] = f * std::sqrt(f);
    }
    for (int bin = std::max(b1_bin + 1, 0); bin <= top; ++bin) mask[bin] = 0.0f;

    const float a2 = g - v;
    const float b2 = g - u;
    const float inverse_lower = 1.0f / (a2 - b2);
    const int b2_bin = bin_of(b2, last);
    for (int bin = std::min(bin_of(a2, last) - 1, last); bin >= std::max(b2_bin, 0); --bin) {
        const float e = std::clamp(1.0f - (a2 - static_cast<float>(bin)) * inverse_lower, 0.0f, 1.0f);
        mask[bin] = 2.0f - e * std::sqrt(e);
    }
    for (int bin = std::max(bottom, 0); bin < b2_bin; ++bin) mask[bin] = 2.0f;
}

void CompositeBlockGenerator::prepare_half_mask(int size) {
    const int m = size / 2;
    const float r = sample_rate;
    if (power_of_two_order(m) < 0 || m > half_mask_floats || !(r > 0.0f) || !std::isfinite(r)) return;
    if (mask_stale(mask_key_half, m)) build_mask(ssb_mask_half, mask_key_half, m);
}

int CompositeBlockGenerator::ssb_mask(int part, float* data, int size) {
    const bool half = part == first_half || part == second_half;
    const int m = half ? size / 2 : size;
    const int k = power_of_two_order(m);
    const float r = sample_rate;
    if (!data || k < 0 || m > (half ? half_mask_floats : full_mask_floats) || !(r > 0.0f) || !std::isfinite(r))
        return -1;
    float* values = part == second_half ? data + size / 2 : data;
    float* spectrum = part == second_half ? spectrum_work + 2 * second_spectrum_offset : spectrum_work;
    void* work = part == first_half ? fft_work : second_fft_work;
    float* mask = half ? ssb_mask_half : ssb_mask_full;
    if (part == first_half && mask_stale(mask_key_half, m)) build_mask(ssb_mask_half, mask_key_half, m);
    if (part == whole_block && mask_stale(mask_key_full, m)) build_mask(ssb_mask_full, mask_key_full, m);

    // Only the bins from 20 kHz to 56 kHz change, rounded outwards to
    // multiples of 4 and kept inside the half spectrum.
    const float g = subcarrier_hz * static_cast<float>(m) * (1.0f / r);
    const float h = subband_half_width_hz * static_cast<float>(m) * (1.0f / r);
    const int top = bin_of(g + h, m);
    const int bottom = bin_of(g - h, m);
    const int lo = std::max(bottom / 4 * 4, 0);
    const int hi = std::min({m, top / 4 * 4 + 4, m / 2 + 1});
    const FftPlan* plan = fft_plan(k);
    fft_forward_real(values, spectrum, plan, work);
    for (int bin = lo; bin < hi; ++bin) {
        spectrum[2 * bin] *= mask[bin];
        spectrum[2 * bin + 1] *= mask[bin];
    }
    return fft_inverse_real(spectrum, values, plan, work);
}
