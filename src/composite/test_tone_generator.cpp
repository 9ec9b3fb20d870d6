#include "composite/test_tone_generator.h"

#include <cmath>

namespace {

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

}  // namespace

float test_tone_frequency(int index) {
    if (index < 0 || index >= 20) return out_of_table_frequency;
    return tone_frequencies[index];
}

TestToneGenerator::TestToneGenerator(const BusBuffer& bus, int, int) {
    attach_bus(bus);
    hop_shift = 0;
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
    if (tone_mode != both_channels && f >= subcarrier_band_low && f <= subcarrier_band_high)
        f = std::fabs(subcarrier_hz - f);
    // A rate that is not positive has no frequency below its half either.
    if (!(sample_rate > 0.0f) || f >= 0.5f * sample_rate || f != f) {
        tone_phase = static_cast<double>(parked_phase);
        return static_cast<float>(std::sin(static_cast<double>(parked_phase)) * full_scale);
    }
    const float increment = (f / sample_rate) * two_pi;
    double phase = static_cast<double>(increment) + tone_phase;
    if (phase > static_cast<double>(two_pi)) phase -= static_cast<double>(two_pi);
    tone_phase = phase;
    return static_cast<float>(std::sin(phase) * full_scale);
}
