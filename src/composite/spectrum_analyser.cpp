#include "composite/spectrum_analyser.h"

SpectrumAnalyser::SpectrumAnalyser(const BusBuffer& bus, void* second_work, int) {
    attach_bus(bus);
    second_work_area = second_work;
    set_fixed_geometry();
    upsampled_rate = -1.0f;
}

void SpectrumAnalyser::set_fixed_geometry() {
    set_frame_size(12);
    hop_length = 3072;
    upsampled_length = 16384;
}
