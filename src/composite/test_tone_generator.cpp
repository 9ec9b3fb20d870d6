/*
 * Plays the test tone one sample at a time and applies the gain and phase response to each
 * analysed stereo frame. next_sample folds frequencies in the subcarrier band to their baseband
 * image and keeps a running phase in tone_phase. end_of_block runs the stereo analysis into
 * spectrum_buffer, then apply_response, then synthesis. apply_response spreads the 19 stored
 * points over 21 frequency points and interpolates gain and phase bin by bin between neighbouring
 * test frequencies.
 */
#include "composite/test_tone_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "filters/stereo_stft.h"

namespace {

// The table ascends, so the bins of consecutive points never decrease; response point k uses entry
// k, and point 20 uses the out-of-table frequency.
constexpr float tone_frequencies[20] = {0,     20,    40,    80,    160,   320,   640,   1280,  2560,  5120,
                                        10240, 19000, 23000, 28000, 33000, 38000, 43000, 48000, 53000, 57000};
constexpr float out_of_table_frequency = 192000.0f;
// The stereo subcarrier's band, played at its baseband image.
constexpr float subcarrier_hz = 38000.0f;
constexpr float subcarrier_band_low = 23000.0f;
constexpr float subcarrier_band_high = 53000.0f;
// Where a tone above the Nyquist frequency parks the phase: sin(0.707) x
// 32767 = 21283.994, a constant level that shows on any meter.
constexpr float parked_phase = 0.707f;
constexpr double full_scale = 32767.0;
constexpr float two_pi = 6.2831855f;
// Response points: one per test frequency, 0 .. 20 (20 the out-of-table one).
constexpr int point_count = 21;
constexpr int pilot_point = 11;                  // 19000 Hz
constexpr int difference_points[2] = {14, 17};   // 33000 .. 48000 Hz, around the subcarrier
constexpr int lower_sideband_points[2] = {12, 14};  // 23000 .. 33000 Hz
constexpr int upper_sideband_points[2] = {16, 18};  // 43000 .. 53000 Hz
// The pilot's phase under a pure difference signal: a quarter turn (in
// units of pi) to line it up with the subcarrier's sine.
constexpr float pilot_phase_shift = 0.25f;
// Mode -1 selects the sideband variants by these tone indices.
constexpr int lower_sideband_index = -2;
constexpr int upper_sideband_index = -3;

void scale_points(float* gain, const int (&range)[2], float factor) {
    for (int k = range[0]; k <= range[1]; ++k) gain[k] *= factor;
}

}  // namespace

float test_tone_frequency(int index) {
    // Negative indices, such as the sideband selectors -2 and -3, also land here.
    if (index < 0 || index >= 20) return out_of_table_frequency;
    return tone_frequencies[index];
}

TestToneGenerator::TestToneGenerator(const BusBuffer& bus, int, int) {
    attach_bus(bus);
    hop_shift = 0;
    // Buffer sizes are fixed for order 13, the largest that set_order allows; the ramp table holds
    // 2^12 = 4096 floats.
    block_buffer = aligned_array<float>(input_ring_floats);
    history_ring = aligned_array<float>(output_ring_floats);
    complex_work = aligned_array<float>(overlap_floats);
    ramp_table = aligned_array<float>(size_t(1) << (max_order - 1));
    spectrum_buffer = aligned_array<float>(spectrum_floats);
    analysis_scratch = aligned_array<float>(analysis_floats);
    synthesis_scratch = aligned_array<float>(synthesis_floats);
    set_order(max_order);
    load_defaults();
}

TestToneGenerator::~TestToneGenerator() {
    release_array(block_buffer);
    release_array(history_ring);
    release_array(complex_work);
    release_array(ramp_table);
    release_array(spectrum_buffer);
    release_array(analysis_scratch);
    release_array(synthesis_scratch);
}

void TestToneGenerator::load_defaults() {
    for (int i = 0; i < response_points; ++i) {
        phase_points[i] = 0.0f;
        gain_points[i] = 1.0f;
    }
    tone_index = 0;
    tone_mode = off;
    tone_phase = 0.0;
}

void TestToneGenerator::set_order(int k) {
    if (k > max_order) k = max_order;
    if (k < 1) k = 1;
    set_frame_size(k);
    layout_frames(hop_shift);
    build_crossfade_ramp();
}

float TestToneGenerator::next_sample(float frequency) {
    float f = frequency;
    // For example, 28000 Hz and 48000 Hz both play as 10000 Hz, and 38000 Hz plays as 0 Hz, a
    // phase that never moves.
    if (tone_mode != both_channels && f >= subcarrier_band_low && f <= subcarrier_band_high)
        f = std::fabs(subcarrier_hz - f);
    // A rate that is not positive has no frequency below its half either.
    if (!(sample_rate > 0.0f) || f >= 0.5f * sample_rate || f != f) {
        // Parking also resets the running phase, so a later in-range tone starts from 0.707 rad;
        // the test f != f catches NaN.
        tone_phase = static_cast<double>(parked_phase);
        return static_cast<float>(std::sin(static_cast<double>(parked_phase)) * full_scale);
    }
    const float increment = (f / sample_rate) * two_pi;
    double phase = static_cast<double>(increment) + tone_phase;
    // Because f is below half the rate, the step is under pi, so one subtraction keeps the phase
    // within 0 to 2 pi.
    if (phase > static_cast<double>(two_pi)) phase -= static_cast<double>(two_pi);
    tone_phase = phase;
    return static_cast<float>(std::sin(phase) * full_scale);
}

void TestToneGenerator::end_of_block() {
    stft_analyze_stereo(*this, analysis_scratch, spectrum_buffer, 0);
    apply_response(spectrum_buffer);
    stft_synthesize_stereo(*this, spectrum_buffer, synthesis_scratch, 1, 0);
}

void TestToneGenerator::apply_response(float* packed) {
    const int n = frame_size;
    const int half = n / 2;
    float gain[point_count];
    float phase[point_count];
    // Point k takes stored entry k-1; point 0 (0 Hz) copies point 1 and point 20 copies point 19,
    // so the response is flat below 20 Hz and above 57000 Hz.
    for (int k = 1; k <= response_points; ++k) {
        gain[k] = gain_points[k - 1];
        phase[k] = phase_points[k - 1];
    }
    gain[0] = gain[1];
    phase[0] = phase[1];
    gain[point_count - 1] = gain[response_points];
    phase[point_count - 1] = phase[response_points];
    if (tone_mode == anti_phase) {
        phase[pilot_point] += pilot_phase_shift;
        for (int k = difference_points[0]; k <= difference_points[1]; ++k) phase[k] = 0.0f;
    }
    // Point 15 (38000 Hz) keeps its gain, so the gain ramps from the doubled side to it.
    if (tone_mode == lower_sideband || (tone_mode == mute_right && tone_index == lower_sideband_index)) {
        scale_points(gain, upper_sideband_points, 0.0f);
        scale_points(gain, lower_sideband_points, 2.0f);
    }
    if (tone_mode == upper_sideband || (tone_mode == mute_right && tone_index == upper_sideband_index)) {
        scale_points(gain, lower_sideband_points, 0.0f);
        scale_points(gain, upper_sideband_points, 2.0f);
    }
    // The frame means are scaled by the stored gain at 20 Hz, the same gain that point 0 copies.
    frame_mean_left *= gain_points[0];
    frame_mean_right *= gain_points[0];

    // A rate without bins leaves the spectrum as it is, apart from bin N/2.
    if (sample_rate > 0.0f) {
        auto bin_of = [&](int k) {
            // Positions are truncated and clamped to N/2; for example, with N 8192 at 192000 Hz,
            // 57000 Hz falls in bin 2432 and the 192000 Hz point falls in bin 4096.
            const float position = std::min(test_tone_frequency(k) * static_cast<float>(n) / sample_rate,
                                            static_cast<float>(half));
            return static_cast<int>(position);
        };
        for (int k = 0; k + 1 < point_count; ++k) {
            const int from = bin_of(k);
            const int to = bin_of(k + 1);
            // Points that share a bin add no bins; examples are 0 and 20 Hz in the example above,
            // or points clamped to N/2 at lower rates.
            if (to <= from) continue;
            const float span = static_cast<float>(to - from);
            for (int bin = from; bin < to; ++bin) {
                const float t = static_cast<float>(bin - from) / span;
                const float g = gain[k] * (1.0f - t) + gain[k + 1] * t;
                const float a = (phase[k] * (1.0f - t) + phase[k + 1] * t) * std::numbers::pi_v<float>;
                const float c = std::cos(a);
                const float sn = std::sin(a);
                for (int ch = 0; ch < 2; ++ch) {
                    float* x = packed + 4 * bin + 2 * ch;
                    const float re = x[0];
                    const float im = x[1];
                    // Multiplies each channel's bin by g times e^(-ia), with the phase given in
                    // units of pi.
                    x[0] = g * (re * c + im * sn);
                    x[1] = g * (im * c - re * sn);
                }
            }
        }
    }
    // The loop stops below bin N/2, so that bin is cleared for both channels here.
    for (int i = 0; i < 4; ++i) packed[4 * half + i] = 0.0f;
}
