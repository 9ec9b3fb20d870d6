// The FFT band compressor: a band of the FFT multiband compressor (kind 2),
// and on its own the post-AGC compressor (kind 1) and the second singleband
// compressor (kind 0). Processing is not built yet: rows pass unchanged.
#pragma once

#include <cstdint>

#include "engine/processing_stage.h"

struct BlockContext;

class FftBandCompressor : public ProcessingStage {
public:
    static constexpr int max_channels = 8;

    FftBandCompressor(const BusBuffer& bus, int kind);
    void load_defaults() override;
    // Compresses the planar rows (4128 floats apart) in place. Not built yet.
    void process_single(BlockContext* context, float* planar, int channels, int unused = 0);

    int kind = 0;
    float band_drive = 1.0f;         // "Si2Amp"
    float band_output = 1.0f;        // "Si2AmpO" / "Mb3AmpO"
    float density = 1.0f;
    float threshold = 16384.0f;
    float threshold_scale = 1.0f;    // the AGC target for the post-AGC compressor
    float gain_at_hop[max_channels] = {};
    float blended_gain_at_hop[max_channels] = {};
    float limiter_min[max_channels] = {};
    float coupled_gain_at_hop[max_channels] = {};
    float aggressiveness[5] = {};
};
