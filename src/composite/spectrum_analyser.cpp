#include "composite/spectrum_analyser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fft/fft.h"
#include "stage/fft_plans.h"

namespace {

constexpr int block_samples = 1 << SpectrumAnalyser::block_order;               // N
constexpr int upsampled_samples = SpectrumAnalyser::upsampling * block_samples;  // 4N
constexpr int upsampled_order = SpectrumAnalyser::block_order + 2;
constexpr int frame_points = 1 << SpectrumAnalyser::frame_order;
constexpr int ring_floats = 16384;
constexpr int block_floats = 65568;
constexpr int fm_floats = 65536;
// The block's trapezoid: linear ramps over the first and the last N/8.
constexpr int ramp_quarter = block_samples / 4;
// Frames of the FM signal: from N - 64 while below 3N + 64, every 28
// samples (298 frames over the middle of the upsampled block).
constexpr int first_frame = block_samples - 64;
constexpr int frame_end = 3 * block_samples + 64;
constexpr int frame_step = 28;
// The display analysis: 128-point length unit, two of them.
constexpr float display_length_unit = 128.0f;
constexpr int display_multiple = 2;
// The display window's width: rate / 192000 x 0.39 x 0.375 x 1.23.
constexpr float inverse_192k = 5.2083333e-06f;
constexpr float clip_width_factor = 0.39f;
constexpr float display_width_factor_a = 0.375f;
constexpr float display_width_factor_b = 1.23f;
// 75 kHz peak deviation for a full-scale sample; the carrier sits at a
// quarter of the upsampled rate (a phase step of pi/2 per sample).
constexpr float peak_deviation_hz = 75000.0f;
constexpr double quarter_turn = 1.5707963705062866;
constexpr float inverse_8192 = 1.0f / 8192.0f;  // the upsampled block is at a quarter of full scale
// Display points: -122 .. 122 steps of 1250 Hz (1/60 of 75 kHz) from the carrier.
constexpr int display_half_span = 122;
constexpr float display_step = 0.016666668f;
constexpr float euler = 2.7182817f;

// The RF mask: dB below the carrier that a bin at `offset_khz` from it may
// not exceed; -100 where there is no limit.
float mask_level(float offset_khz) {
    constexpr float no_limit = -100.0f;
    float level = no_limit;
    if (offset_khz > 74.0f && offset_khz <= 107.5f) level = (offset_khz - 74.0f) * 0.029850746f * 15.0f;
    else if (offset_khz > 107.5f && offset_khz <= 124.0f) level = (offset_khz - 107.5f) * 0.060606062f * 15.0f + 15.0f;
    else if (offset_khz > 124.0f && offset_khz <= 152.5f) level = (offset_khz - 124.0f) * 0.03508772f * 10.0f + 30.0f;
    return level < 15.0f ? no_limit : level;
}

}  // namespace

SpectrumAnalyser::SpectrumAnalyser(const BusBuffer& bus, void* second_work, int) {
    attach_bus(bus);
    second_work_area = second_work;
    set_fixed_geometry();
    upsampled_rate = -1.0f;
    sample_ring = aligned_array<float>(ring_floats);
    block = aligned_array<float>(block_floats);
    fm_signal = aligned_array<float>(fm_floats);
}

SpectrumAnalyser::~SpectrumAnalyser() {
    release_array(sample_ring);
    release_array(block);
    release_array(fm_signal);
}

void SpectrumAnalyser::set_fixed_geometry() {
    set_frame_size(block_order);
    hop_length = hop_samples;
    upsampled_length = upsampled_samples;
}

void SpectrumAnalyser::push_sample(float x) {
    const float rate = sample_rate;
    if (display_width < 0.0f)
        display_width = rate * inverse_192k * clip_width_factor * display_width_factor_a * display_width_factor_b;
    sample_ring[write_pos] = x;
    write_pos = (write_pos + 1) & (block_samples - 1);
    if (++hop_count < hop_samples) return;
    hop_count = 0;
    // Without a rate there is no carrier to place.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    upsample_block();
    modulate_carrier();
    compute_rf_spectrum(display_length_unit, false, display_multiple, display_width);
    measure_power();
    fold_display_points();
    ++spectrum_count;
}

// The last N samples, oldest first, under a trapezoid, upsampled 4 times by
// zero padding their spectrum: the block at 4R and a quarter of its level.
void SpectrumAnalyser::upsample_block() {
    for (int i = 0; i < block_samples; ++i) {
        float ramp = 1.0f;
        if (i < ramp_quarter) ramp = std::min(2.0f * static_cast<float>(i) / ramp_quarter, 1.0f);
        else if (i >= block_samples - ramp_quarter)
            ramp = std::min(2.0f * static_cast<float>(block_samples - i) / ramp_quarter, 1.0f);
        block[i] = sample_ring[(write_pos + i) & (block_samples - 1)] * ramp;
    }
    fft_forward_real_inplace(block, fft_plan(block_order), fft_work);
    std::memset(block + block_samples + 2, 0, sizeof(float) * (upsampled_samples + 6 - block_samples));
    fft_inverse_real_inplace(block, fft_plan(upsampled_order), fft_work);
}

// The FM signal: the carrier at a quarter of the upsampled rate (R Hz), its
// phase step lowered by the block value, 75 kHz for full scale.
void SpectrumAnalyser::modulate_carrier() {
    const float k = peak_deviation_hz / (sample_rate * 4.0f) * 4.0f;
    double phase = 0.0;
    for (int i = 0; i < upsampled_samples; ++i) {
        fm_signal[i] = static_cast<float>(std::sin(phase));
        const float step = 1.0f - block[i] * k * inverse_8192;
        phase += static_cast<double>(step) * quarter_turn;
    }
}

// The largest power per bin over the 298 windowed frames.
void SpectrumAnalyser::measure_power() {
    std::fill(std::begin(power), std::end(power), 0.0f);
    const int points = display_multiple * static_cast<int>(display_length_unit);
    for (int s = first_frame; s < frame_end; s += frame_step) {
        for (int j = 0; j < frame_points; ++j) frame[j] = j < points ? analysis_window[j] * fm_signal[s + j] : 0.0f;
        fft_forward_real_inplace(frame, fft_plan(frame_order), fft_work);
        for (int b = 0; b < frame_points / 2; ++b) {
            const float p = frame[2 * b] * frame[2 * b] + frame[2 * b + 1] * frame[2 * b + 1];
            if (p > power[b]) power[b] = p;
        }
    }
}

void SpectrumAnalyser::fold_display_points() {
    if (!(window_sum > 0.0f)) return;
    for (int d = 0; d < display_points; ++d) {
        const int b = bin_map[d];
        if (b < 0) continue;
        const float f = bin_fraction[d];
        const float a = (std::sqrt(power[b]) * (1.0f - f) + std::sqrt(power[b + 1]) * f) * 2.0f / window_sum;
        for (auto& spectrum : peak_spectrum) spectrum[display_offset + d] = std::max(spectrum[display_offset + d], a);
    }
}

void SpectrumAnalyser::compute_rf_spectrum(float length_unit, bool mask, int multiple, float width) {
    multiple = std::clamp(multiple, 1, 2);
    const float length = static_cast<float>(multiple) * length_unit;
    const int points = 128 * multiple;
    const float rate = sample_rate;
    if (length != built_length || rate != built_rate || width != built_width) {
        built_length = length;
        built_rate = rate;
        built_width = width;
        build_window(length, points, width);
        build_bin_map(points);
    }
    if (mask) build_mask(multiple);
}

// The Gaussian window: exp(-0.5 ((i - centre) / (width x centre))^2) over
// the window length, 0 beyond it.
void SpectrumAnalyser::build_window(float length, int points, float width) {
    const float rounded = length + 0.5f;
    const int n = rounded > 0.0f ? std::min(static_cast<int>(std::min(rounded, 1e6f)), points) : 0;
    const float centre = (length - 1.0f) * 0.5f;
    const float s = 1.0f / (width * centre);
    window_sum = 0.0f;
    for (int i = 0; i < max_window_points; ++i) {
        float v = 0.0f;
        if (i < n) {
            const float z = (static_cast<float>(i) - centre) * s;
            v = std::pow(euler, -0.5f * z * z);
            // A width or length without a defined window gives no window.
            if (!std::isfinite(v)) v = 0.0f;
        }
        analysis_window[i] = v;
        window_sum += v;
    }
}

// Display point j sits at M/4 x (1 + j x 1250 / R): bin and fraction. The
// frames give power for bins 0 .. M/2 - 1, so a point needs its bin and
// the next inside them.
void SpectrumAnalyser::build_bin_map(int points) {
    const float rate = sample_rate;
    const float inverse_upsampled_rate = 1.0f / (4.0f * rate);
    const float last_bin = static_cast<float>(points / 2 - 1);
    for (int j = -display_half_span; j <= display_half_span; ++j) {
        const int d = j + display_half_span;
        const float position = ((static_cast<float>(j) * display_step) * (peak_deviation_hz * inverse_upsampled_rate * 4.0f) +
                                1.0f) *
                               rate * inverse_upsampled_rate * static_cast<float>(points);
        if (position >= 0.0f && position < last_bin) {
            bin_map[d] = static_cast<int>(position);
            bin_fraction[d] = position - static_cast<float>(bin_map[d]);
        } else {
            bin_map[d] = -1;
            bin_fraction[d] = 0.0f;
        }
    }
}

// The inverse of the power a bin may reach: (level + 1) dB below the peak
// power (window_sum / 2)^2 of a full carrier under this window. A weighted
// bin power above 1 exceeds the mask.
void SpectrumAnalyser::build_mask(int multiple) {
    const float points = static_cast<float>(128 * multiple);
    for (int k = 0; k < 64 * multiple; ++k) {
        const float offset_khz = std::fabs(static_cast<float>(k) / points - 0.25f) * 4.0f * sample_rate * 0.001f;
        const float allowed = std::pow(10.0f, -(mask_level(offset_khz) + 1.0f) * 0.05f);
        mask_weights[k] = 1.0f / (allowed * allowed * window_sum * window_sum * 0.25f);
    }
}
