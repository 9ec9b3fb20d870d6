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
    feedback = kind == 1 ? 0.0f : 1.0f;
    release_hold_ms = 25.0f;
    detection_type = kind == 1 ? 1 : 0;
    limit_level = 2097152.0f;
    ratio = kind == 0 ? 6.0f : 3.0f;
    knee_db = kind == 1 ? 1.0f : 10.0f;
    band_gate = 512.0f;
    release_ms = kind == 1 ? 50.0f : 250.0f;
    attack_ms = 4.0f;
    dynamic_release = 1.0f;
    release_target_pull = 0.0f;
    band_separation = 0.0f;
    head_flag = bass_flag = peq_flag = 0;
    for (float& p : peq_curve.values) p = 0.0f;
    ++peq_curve.change_counter;
    burst_protect = 0;
    burst_level_diff = 2.0f;
    burst_attack_ms = 1.5f;
    burst_release_speedup = 1.0f;
    burst_min_drop = 4.0f;
    lookahead_ms = 0.0f;
}

void FftBandCompressor::process_single(BlockContext*, float*, int, int) {}
