#include "filters/rotator_fir_core.h"

#include <cstring>

void RotatorFirCore::filter_sample(float* sample) {
    float* line = lines[channel];
    line[write_pos] = *sample;
    const int last = lookahead + lookback;
    const int first = write_pos - last;
    float y = 0.0f;
    for (int j = 0; j <= last; ++j) y += line[(first + j) & line_mask] * taps[j];
    *sample = y;
    write_pos = (write_pos + channel) & line_mask;
    channel ^= 1;
}

void RotatorFirCore::save_state() {
    std::memcpy(saved_lines, lines, sizeof lines);
    saved_write_pos = write_pos;
}

void RotatorFirCore::restore_state() {
    std::memcpy(lines, saved_lines, sizeof lines);
    write_pos = saved_write_pos;
}
