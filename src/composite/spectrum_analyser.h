// The RF spectrum analyser of the multiplex signal (and the clipper's RF
// mask check). Analysis is not built yet.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class SpectrumAnalyser : public ProcessingStage {
public:
    // On `bus`, with a second FFT work area of its own.
    SpectrumAnalyser(const BusBuffer& bus, void* second_work, int unused = 0);
    void load_defaults() override {}
    // Order 12, N 4096, hop 3072 and an upsampled block of 16384.
    void set_fixed_geometry();

    int spectrum_count = 0;
    int write_pos = 0;
    int hop_count = 0;
    int hop_length = 3072;
    int upsampled_length = 16384;
    float upsampled_rate = -1.0f;
    void* second_work_area = nullptr;
    // Changes whenever there is new spectrum data (the RF display follows it).
    int32_t generation = 0;
    // Accumulated spectra; the RF display clears them on its reset.
    float accumulated_a[256] = {};
    float accumulated_b[256] = {};
};
