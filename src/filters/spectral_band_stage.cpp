#include "filters/spectral_band_stage.h"

SpectralBandStage::SpectralBandStage(const BusBuffer& bus, float* static_buffer) {
    difference_buffers[0] = static_buffer;
    difference_buffers[1] = static_buffer ? static_buffer + 4096 : nullptr;
    attach_bus(bus);
    own_result_buffer = aligned_array<float>(4 * static_cast<size_t>(result_entries));
    result_buffer = own_result_buffer;
    sample_rate = 0.0f;
    table_rate = -1.0f;
    hop_shift = 0;
    frame_parity = 0;
    set_order(11);
    ramp_steep = 0;
}

SpectralBandStage::~SpectralBandStage() { release_array(own_result_buffer); }

void SpectralBandStage::set_order(int k) {
    table_rate = -1.0f;
    set_frame_size(k);
    layout_frames(hop_shift);
    ring_length = history_floats;
    ring_end = 0;
}
