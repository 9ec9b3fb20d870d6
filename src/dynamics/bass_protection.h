// Bass protection ahead of the clipper: keeps the bass from driving the
// clipper into audible distortion. The block is split into bass and rest,
// the bass clipped against a level that follows the block's window (raised
// towards a flat level when the bass overshoots at the block's ends), the
// clipping products removed with a low-pass, the parts recombined and passed
// through a spectral guard against the unprocessed block. Optionally the
// deep bass below 125 Hz is boosted through a sine-shaped saturator, and
// optionally the whole is done a second time at a higher split ("two
// steps"). The clip level follows the clipper's drive, so the bass stays
// below the clipper's threshold after the drive.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class FftCrossoverStage;

class BassProtection : public ProcessingStage {
public:
    BassProtection(const BusBuffer& bus, float* static_buffer);
    ~BassProtection() override;
    void load_defaults() override;
    void set_order(int k);
    // The small-signal gain of the deep bass boost as an estimate for the
    // engine's maximum gain: 1 with the boost at 0, about 1.8 at 100.
    float input_gain() const;
    // Writes the protected block into `out`. The input block's buffer serves
    // as work space: it is overwritten.
    void process(BlockContext* context, float* work, float* in, float* out);

    // Steps of `process`, each usable alone.
    // The first step from `x` into `out` (a spectrum with `spectrum_out`);
    // `x` then holds x's spectrum. False when the pool ran out (`out` then
    // holds x).
    bool first_step(BlockContext& context, float* work, float* x, float* out, float clip_level, bool spectrum_out);
    // The deep bass of the spectrum in `out` saturated; `out` becomes time
    // samples.
    void boost_deep_bass(BlockContext& context, float* work, float* out, float clip_level);
    // The second step on `out`, with `x`'s buffer as work space.
    void second_step(BlockContext& context, float* work, float* x, float* out, float clip_level);

    uint8_t LdBsPr2S = 0;        // two steps
    float LdBsFilt = 140.0f;     // clip level, percent
    float LdBsShap = 0.0f;       // deep bass boost, percent
    float clipper_drive = 0.0f;  // the clipper's drive minus one, written by the chain
    FftBlockFilter* bass_split_1 = nullptr;    // with a spectrum stash
    FftBlockFilter* bass_smooth_1 = nullptr;
    FftBlockFilter* bass_split_2 = nullptr;    // with a spectrum stash
    FftBlockFilter* bass_smooth_2 = nullptr;
    FftBlockFilter* deep_split = nullptr;
    FftBlockFilter* deep_harmonics = nullptr;
    FftCrossoverStage* bass_edge_stage_1 = nullptr;
    FftCrossoverStage* bass_edge_stage_2 = nullptr;
};
