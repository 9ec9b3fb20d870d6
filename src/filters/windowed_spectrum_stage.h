// A stage whose frame step tapers both ends of a stereo frame, transforms
// both channels and leaves their packed spectrum in its frame buffer,
// raising two ready flags for a consumer, which clears them through
// `load_defaults`. Nothing in the program constructs one.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class WindowedSpectrumStage : public ProcessingStage {
public:
    static constexpr int max_order = 13;

    // On `bus`, at FFT order `k` (1 to 13): the frame buffer (4N floats),
    // the edge window (hop entries: a raised-cosine rise) and the output
    // buffer (2N floats).
    WindowedSpectrumStage(const BusBuffer& bus, int k);
    ~WindowedSpectrumStage() override;
    // Clears both ready flags.
    void load_defaults() override;
    // The frame step: frame i of the frame buffer is (F[4i], F[4i + 2]);
    // its first and last `hop` frames are weighted by the window (the last
    // mirrored), both channels transformed, and the packed spectrum (bins 0
    // to N/2 + 1, four floats each) written over the frame buffer.
    void end_of_block() override;

    uint8_t spectrum_ready = 0;
    float* frame_buffer = nullptr;
    float* window_table = nullptr;
    float* output_buffer = nullptr;
    uint8_t second_ready = 0;
};
