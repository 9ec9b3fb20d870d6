// The phase rotator below block order 11: a short FIR cut from the
// rotator's impulse response (the convolver's rotation of a unit impulse at
// 4096 points), keeping `MbIAhead` samples of the response before its
// centre and `MbIBack` after it. The look-ahead delays each channel by that
// many samples, which the engine adds to its delay.
#pragma once

#include <algorithm>

#include "stage/processing_stage.h"

struct BlockContext;
class PhaseRotatorConvolver;
class RotatorFirCore;

class PhaseRotatorFir : public ProcessingStage {
public:
    // The impulse response is 4096 frames long, centred on frame 2048.
    static constexpr int impulse_order = 12;
    static constexpr int impulse_frames = 1 << impulse_order;
    static constexpr int impulse_centre = impulse_frames / 2;
    static constexpr int max_lookahead = impulse_centre;         // reaches frame 0
    static constexpr int max_lookback = impulse_frames - 1 - impulse_centre;  // reaches frame 4095

    // The look-ahead and look-back in use: the settings held inside the
    // impulse. The engine's delay counts `lookahead_in_use`.
    static int lookahead_in_use(int ahead) { return std::clamp(ahead, 0, max_lookahead); }
    static int lookback_in_use(int back) { return std::clamp(back, 0, max_lookback); }

    PhaseRotatorFir();
    ~PhaseRotatorFir() override;
    void load_defaults() override;
    // Rebuilds the taps when the model's settings or the look values
    // changed, then filters the interleaved block in place (the chain's
    // overlapped block of the context's geometry). `work` must hold the
    // packed spectrum of 4096 frames.
    void process(BlockContext* context, float* work, float* block, PhaseRotatorConvolver* model);

    // The tap build alone (claims a scratch buffer from the context's pool).
    void build_taps(BlockContext* context, float* work, PhaseRotatorConvolver* model);

    int MbIAhead = 20;    // look-ahead, samples; adds to the engine delay at low latency
    int MbIBack = 112;    // look-back, samples
    RotatorFirCore* core = nullptr;
    // The inputs of the last tap build.
    float stored_start = 0.0f, stored_speed = 0.0f, stored_smooth = 0.0f;
    int stored_delay = -1;
    float stored_rotations = 0.0f;
    int stored_ahead = -1, stored_back = -1;

private:
    bool taps_current(const PhaseRotatorConvolver& model) const;
    void filter_block(const BlockContext& context, float* block);
    void filter_block_serially(const BlockContext& context, float* block);
};
