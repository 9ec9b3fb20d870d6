#include "dynamics/singleband_compressor.h"

SinglebandCompressor::SinglebandCompressor() {
    gain_state[0] = gain_state[1] = 1.0f;
    load_defaults();
}

void SinglebandCompressor::load_defaults() {
    min_gain = 0.0f;
    max_volume = 1.5f;
    peak_target = 32767;
    si_up_speed = 0.004095f;
    si_down_speed = 0.0005396f;
    compress_limit = 0.0f;
    state_count = 1;
    release_weight[0] = release_weight[1] = 1.0f;
    state_index = 1;
}

void SinglebandCompressor::process(float*, int) {}
