// The AGC: measures a detection block and levels the program block in up to
// three bands. Processing is not built yet: the program block passes
// unchanged.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"

struct BlockContext;

class DualBandAgc : public ProcessingStage {
public:
    DualBandAgc(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;
    // The frame order of the stage (and of its filters once they exist).
    void set_order(int k) { set_frame_size(k); }
    // Measures `source`, applies the gains to `audio` and writes `out` (2N
    // floats, N the block's frames). Not built yet: `audio` is copied.
    void process(BlockContext* context, float* work, const float* source, const float* audio, float* out,
                 int unused = 0);

    float agc_target = 35000.0f;       // "AgTarget", sample units
    uint8_t bs412_active = 0;          // copied by the chain every block
    uint8_t prepare_bs412 = 1;         // "AgBS412"
    float remove_peaks_band1 = 1.3f;   // "AgRmPA1"
    int32_t band_count = 2;            // "AgBands"
    float agc_separation = 0.3f;       // "AgChSep"
    float startup_level = 0.0f;        // "AgStart"
    float preamp_gain = 1.0f;          // copied by the chain every block ("MainPreA")
    float max_applied_gain[2] = {1.0f, 1.0f};  // per channel, last block
    float* static_buffer = nullptr;
};
