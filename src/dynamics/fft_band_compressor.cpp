#include "dynamics/fft_band_compressor.h"

FftBandCompressor::FftBandCompressor(const BusBuffer& bus, int kind_in) {
    attach_bus(bus);
    kind = kind_in;
    sample_rate = 0.0f;
    load_defaults();
}

void FftBandCompressor::load_defaults() {
    band_drive = 1.0f;
    band_output = 1.0f;
    density = 1.0f;
    threshold = kind == 1 ? 1.5f : (kind == 2 ? 8192.0f : 16384.0f);
    threshold_scale = 1.0f;
    for (int c = 0; c < max_channels; ++c) {
        gain_at_hop[c] = 1.0f;
        blended_gain_at_hop[c] = 1.0f;
        limiter_min[c] = 1.0f;
        coupled_gain_at_hop[c] = 0.0f;
    }
    for (float& a : aggressiveness) a = 1.0f;
}

void FftBandCompressor::process_single(BlockContext*, float*, int, int) {}
