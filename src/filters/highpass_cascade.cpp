#include "filters/highpass_cascade.h"

#include <cstring>

HighpassCascade::HighpassCascade() {
    input_offset = 0;
    load_defaults();
}

void HighpassCascade::load_defaults() {
    channel_index = 0;
    order_in_use = 1;
    std::memset(filter_state, 0, sizeof filter_state);
    std::memset(overlap_tail, 0, sizeof overlap_tail);
}

void HighpassCascade::design(float cutoff_hz, int order_setting) {
    cutoff = cutoff_hz;
    order_in_use = order_setting;
}

void HighpassCascade::process_sample(float*) { channel_index ^= 1; }

void HighpassCascade::save_state() { std::memcpy(saved_state, filter_state, sizeof saved_state); }

void HighpassCascade::restore_state() { std::memcpy(filter_state, saved_state, sizeof filter_state); }
