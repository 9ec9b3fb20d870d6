// The look-ahead output limiter ("HaEnab"): the last dynamics stage. For
// every channel and every position of the block it computes a gain that
// holds the output's peaks at full scale, with a look-ahead so that the gain
// comes down before a peak and recovers after it. It does not change the
// block: it leaves one gain row per channel in `limiter_gains`, which the
// output synthesis applies.
//
// Each channel is measured directly (the peaks of its samples, through its
// sample detector) or, with `oversample`, between the samples as well: the
// channel interpolated to four times the rate by FFT zero padding, its four
// values per sample folded into one detector value (through its
// oversampled detector). After the measure a start-of-block correction
// scales the first gains down wherever the block's own data still exceed
// the limit: the detectors start each block from what the previous block saw
// of the same samples.
//
// The combined measure of the block composite mode (one gain for the whole
// multiplex) needs the composite generator's multiplex step, which this
// program does not have; with the combined flag set each channel is
// measured oversampled instead, which holds every channel's peaks as well.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class CompositeBlockGenerator;
class PeakDetector;

class OutputPeakLimiter : public ProcessingStage {
public:
    static constexpr int max_channels = 8;
    static constexpr int row_floats = 4128;
    static constexpr int max_frames = 4096;

    OutputPeakLimiter(const BusBuffer& bus, int unused_a = 0, int unused_b = 0);
    ~OutputPeakLimiter() override;
    void load_defaults() override;
    // Fills rows 0 to channels - 1 of `limiter_gains` (entries 0 to N - 1)
    // for the planar block (rows 4128 floats apart, N values each, as the
    // chain gathered them: times the analysis window). `work` and `filter`
    // are not read: the stage transforms in its own buffers. A block whose
    // geometry the stage cannot take (N not a power of two from 64 to 4096,
    // an overlap above N/2) gets gains of 1.
    void process(BlockContext* context, float* work, float* planar, FftBlockFilter* filter, int channels,
                 uint8_t composite_mode, CompositeBlockGenerator* generator);

    // The prepared row `d` (N floats) of channel c: the block as the output
    // synthesis will lay it out (the overlap added to the previous block's
    // tail with the synthesis weights `overlap_weights`), times
    // `input_margin`, with the n_r true samples that preceded the block faded
    // in at the row's end, where a circular transform sees them as its past.
    // Resizes both detectors of the channel and keeps the channel's tail for
    // the next block.
    void prepare_channel(int c, float* d, int n_r, const float* planar, int n, int l, const float* overlap_weights);

    // Scales the first 2B gains of `gains` down wherever `levels` times the
    // gain still exceeds a ceiling (32768 x the limit of its sign), along
    // the flattest line that covers every overshoot, never below the factor
    // the largest one needs, and lets the next 2B gains climb back at the
    // same slope.
    static void correct_block_start(float* gains, const float* levels, int b, float positive_ceiling,
                                    float negative_ceiling);

    float* limiter_gains = nullptr;   // max_channels rows of row_floats
    uint8_t oversample = 0;           // written by the chain
    float input_margin = 1.000701904296875f;  // every prepared sample is multiplied by it; written by the chain
    uint8_t short_detectors = 0;      // clipper or final limiter present, written by the chain
    float pilot_rds_fraction = 0.0f;  // written by the chain
    float positive_limit = 1.0f;      // ceiling of positive peaks in full scales, written by the chain
    float negative_limit = 1.0f;
    float* history_tail = nullptr;    // max_channels rows of max_frames: the previous block's samples
    PeakDetector* sample_detectors[max_channels] = {};
    PeakDetector* oversampled_detectors[max_channels] = {};

private:
    // The detector sizes of this block, into every channel's two detectors.
    void size_detectors(int count, float quality, bool combined);
    void measure_direct(int c, const float* planar, const BlockContext& context);
    void measure_oversampled(int c, const float* planar, const BlockContext& context);
    // The channel's prepared row at four times the rate, at a quarter of
    // its level, in `upsampled`. False when a transform is missing.
    bool interpolate(const float* d, int n, int order);

    float* prepared = nullptr;        // the prepared row (row_floats)
    float* levels = nullptr;          // the fed detector values of the oversampled measure (row_floats)
    float* spectrum = nullptr;        // 4N + 4 floats: the zero-padded half spectrum
    float* upsampled = nullptr;       // 4N floats
};
