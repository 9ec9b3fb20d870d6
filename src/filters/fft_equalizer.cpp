#include "filters/fft_equalizer.h"

#include <cstring>

FftEqualizer::FftEqualizer(const LaneBusArray& buses) {
    attach_bus(buses.bus[0]);
    equaliser_peak_gain = 1.0f;
    load_defaults();
    sample_rate = 0.0f;
    stored_rate = -1.0f;
    stored_counter = 0;
    stored_n = -1;
    set_frame_size(12);
}

void FftEqualizer::load_defaults() {
    std::memset(curve.values, 0, sizeof curve.values);
    ++curve.change_counter;
}

void FftEqualizer::process(BlockContext*, float*, int, const CurveRecord*) {}
