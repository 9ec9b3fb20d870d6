// The phase equaliser: a 256-point delay curve (milliseconds, roughly)
// turned into an all-pass FIR per channel. The curve is resampled to the
// bins of a 4096-point transform, limited to 2 between neighbouring bins,
// summed into a phase that rises with the delay, applied to a unit impulse,
// and the part of the response that the curve's delays span becomes the
// taps. The magnitude stays flat; the latency follows the curve.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "filters/curve_record.h"

struct BlockContext;
class PhaseEqualizerFir;

class PhaseEqualizer : public ProcessingStage {
public:
    static constexpr int design_order = 12;
    static constexpr int design_size = 1 << design_order;
    static constexpr int design_bins = design_size / 2;
    // Neighbouring bins differ by at most this much delay.
    static constexpr float max_step = 2.0f;
    // The span's far ends are sized from the delays, but never less than
    // these bounds: the smallest delay read is at most 10, the largest at
    // least -10.
    static constexpr float span_bound = 10.0f;
    // How far a delay point reaches, far beyond the points' limits (-100 ..
    // 100): a settings file may hold any finite value. Points are held there
    // before the slope limit, which would otherwise stretch one far beyond
    // into a ramp across the whole spectrum; bounded so, the phase summed
    // over the bins stays a number (below pi x 47,000 at 44.1 kHz) and the
    // spans stay inside int range.
    static constexpr float delay_reach = 1000.0f;

    // Works on the first bus of the array.
    explicit PhaseEqualizer(const LaneBusArray& buses);
    ~PhaseEqualizer() override;
    void load_defaults() override;
    // Phase-equalises the planar lanes (4128 floats apart) in place.
    void process(BlockContext* context, float* lanes, int channels, int unused = 0);
    // Designs the taps when the curve's change counter or the rate changed.
    void build_fir(const CurveRecord* curve, BlockContext* context);
    // The delay in frames that the taps add to every frequency beyond its
    // curve value, as the design for the curve and `rate` makes them: a
    // curve value of 0 comes out this late (17 frames for a flat curve).
    // Negative where the curve's smallest delay is large enough for the
    // taps to take part of it away. Worked out again only when the curve's
    // change counter or the rate changed.
    int latency(float rate);

    CurveRecord curve;           // "PhEqPeq": delay value per curve point
    float bin_delay[design_bins + 1];  // zero from the constructor
    PhaseEqualizerFir* fir = nullptr;
    int32_t stored_counter = 0;
    float stored_rate = -1.0f;
    int32_t stored_size = -1;
    // The inputs of the last latency worked out, and the result.
    int32_t latency_counter = 0;
    float latency_rate = -1.0f;
    int latency_frames = 0;

private:
    // The stretch of the design buffer that becomes the taps: buffer
    // positions `first` (H'') to `last` (I''), from the span of the delays.
    struct TapSpan {
        int first = 0;
        int last = 0;
    };
    static void sample_delay_curve(const CurveRecord& c, float rate, float* delays);
    static TapSpan tap_span(const float* delays, float rate);
    void rotate_impulse(float* b, float rate);
    void cut_taps(float* b, float rate);
};
