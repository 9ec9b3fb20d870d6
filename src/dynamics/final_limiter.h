// The final limiter before the clipper: limits the block's peaks with an
// optional look-ahead pre-limiter. Processing is not built yet: blocks pass
// unchanged.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class PeakLookahead;

class FinalLimiter : public ProcessingStage {
public:
    static constexpr int max_ramp = 2048;

    FinalLimiter(const BusBuffer& bus, float* static_buffer);
    ~FinalLimiter() override;
    void load_defaults() override;
    void set_order(int k) { set_frame_size(k); }
    // Limits the block; may replace it through the pointer, releasing the
    // old buffer. Not built yet.
    void process(BlockContext* context, float* work, float** block, int unused = 0);

    uint8_t FiLiPrOn = 0;          // pre-limiter on
    float FiLiPrAm = 1.75f;        // pre-limiter volume, fraction of full scale
    uint8_t FiLiLoCp = 0;          // reduced CPU
    uint8_t FiLiDiff = 0;          // difference
    float FiLiAmp = 1.0f;          // volume (output gain)
    uint8_t FiLiEnab = 0;          // enabled
    // Written by the chain before every block.
    uint8_t bs412_active = 0;
    uint8_t clipper_active = 0;
    uint8_t output_filter_on[2] = {};
    uint8_t dc_removal = 0;
    float output_lowpass_hz = 0.0f;
    float difference_gain = 1.0f;  // the volume, for the chain's Difference monitor
    PeakLookahead* lookahead = nullptr;
};
