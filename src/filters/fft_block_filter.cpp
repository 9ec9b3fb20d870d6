#include "filters/fft_block_filter.h"

FftBlockFilter::FftBlockFilter(const BusBuffer& bus, int stft_order_in, float* shared, uint8_t stash) {
    attach_bus(bus);
    hop_shift = 0;
    short_latency = 0;
    shared_output = shared;
    stft_order = stft_order_in > 0 && stft_order_in <= 16 ? stft_order_in : 0;
    if (stft_order > 0) {
        const size_t n = size_t(1) << stft_order;
        spectrum_buffer = aligned_array<float>(4 * n + 8);
        analysis_tail = aligned_array<float>(n);
        synthesis_tail = aligned_array<float>(2 * n);
        block_buffer = aligned_array<float>(2 * n);
        history_ring = aligned_array<float>(2 * n + 2);
        complex_work = aligned_array<float>(4 * n);
        ramp_table = aligned_array<float>(n / 2);
    }
    if (stash) spectrum_stash = aligned_array<float>(16392);
    set_order(11);
    load_defaults();
    ramp_steep = 0;
}

FftBlockFilter::~FftBlockFilter() {
    release_array(spectrum_buffer);
    release_array(analysis_tail);
    release_array(synthesis_tail);
    release_array(block_buffer);
    release_array(history_ring);
    release_array(complex_work);
    release_array(ramp_table);
    release_array(spectrum_stash);
}

void FftBlockFilter::load_defaults() {
    lowpass_frequency = 15000.0f;
    ramp_start_frequency = -1.0f;
    no_ramp = 0;
    highpass_frequency = 20.0f;
    highpass_on = 0;
    exact_edge = 0;
    lower_edge = 1;
    analysis_shift = 0;
    synthesis_shift = 0;
    measure_mode = 0;
    channel_spread = 1.0f;
    overlap_count = 0;
    block_multiple = 0;
}

void FftBlockFilter::set_order(int k) {
    overlap_count = 0;
    block_multiple = 8;
    set_frame_size(k);
    layout_frames(hop_shift, short_latency);
}

void FftBlockFilter::layout_frames(int s, uint8_t short_latency_flag) {
    short_latency = short_latency_flag;
    ProcessingStage::layout_frames(s);
    if (short_latency) {
        input_offset = 2 * frame_size - 64;
        ring_length = history_floats;
        ring_end = 0;
    }
    if (stft_order > 0 && frame_size <= (1 << stft_order)) build_crossfade_ramp();
}

void FftBlockFilter::process(float*, float*, float*, float*, int, int, int, int) {}

void FftBlockFilter::lowpass_blocks(float*, int) {}
