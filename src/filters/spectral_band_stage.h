// The layout shared by the band stages (noise gate, classic multiband,
// natural dynamics, the stereo boost's band processor): a block split into
// overlapping spectral bands whose processed sum goes to a result buffer of
// four floats per frame (left at 0, right at 2).
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"

class SpectralBandStage : public ProcessingStage {
public:
    static constexpr int result_entries = 4127;

    // Difference buffers from `static_buffer` (and 4096 floats on), the bus,
    // an own zeroed result buffer, frame order 11.
    SpectralBandStage(const BusBuffer& bus, float* static_buffer);
    ~SpectralBandStage() override;

    // Marks the band table stale; order k, N and masks; the band stages'
    // frame layout (ring length equal to the input length, read position 0).
    void set_order(int k);

    float* difference_buffers[2] = {};
    float table_rate = -1.0f;           // -1 marks the band table stale
    int frame_parity = 0;
    float* result_buffer = nullptr;     // the chain points it at its work area for a call
    float* own_result_buffer = nullptr;
    // Written by the chain before every block.
    const float* analysis_window = nullptr;
    const float* overlap_weights = nullptr;
    const float* soft_inverse_window = nullptr;
    int block_length = 0;
    uint8_t processed = 0;
};
