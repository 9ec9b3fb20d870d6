#include "filters/phase_equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#include "filters/curve_sampling.h"
#include "filters/phase_equalizer_fir.h"
#include "fft/fft.h"
#include "stage/block_context.h"
#include "stage/fft_plans.h"
#include "stage/memory.h"
#include "stage/scratch_pool.h"

namespace {

using std::numbers::pi;
// Curve values read as milliseconds for the span.
constexpr float per_millisecond = 0.001f;
// The margins: a quarter of the span plus 16 samples on each side.
constexpr int margin_divisor = 4;
constexpr int margin_floor = 16;

}  // namespace

PhaseEqualizer::PhaseEqualizer(const LaneBusArray& buses) {
    attach_bus(buses.bus[0]);
    // From `new` the table is fresh zero pages already.
    if (!in_zero_filled_storage(this)) std::fill(std::begin(bin_delay), std::end(bin_delay), 0.0f);
    fir = new PhaseEqualizerFir();
    sample_rate = 0.0f;
    stored_rate = -1.0f;
    stored_counter = 0;
    stored_size = -1;
    load_defaults();
}

PhaseEqualizer::~PhaseEqualizer() {
    delete fir;
    fir = nullptr;
}

void PhaseEqualizer::load_defaults() {
    std::memset(curve.values, 0, sizeof curve.values);
    curve.spare = 10;
    ++curve.change_counter;
}

void PhaseEqualizer::process(BlockContext* context, float* lanes, int channels, int) {
    if (!context || !lanes) return;
    sample_rate = context->rate;
    build_fir(&curve, context);
    fir->run(*context, lanes, channels);
}

// The curve at the 2048 bins below the top one, its points held within the
// delays' reach, limited to 2 between neighbours; the top bin repeats the
// one below.
void PhaseEqualizer::sample_delay_curve(const CurveRecord& c, float rate, float* delays) {
    sample_curve_at_bins(c, rate, design_bins, delay_reach, delays);
    limit_curve_slope(delays, design_bins, max_step);
    delays[design_bins] = delays[design_bins - 1];
}

// Every bin of the impulse's spectrum times e^(-i phi), phi = pi x the
// running sum of delay x 1000 / rate: a rising phase is a delay, a
// constant delay value s delays by s x 2,048,000 / rate samples.
void PhaseEqualizer::rotate_impulse(float* b, float rate) {
    const FftPlan* plan = fft_plan(design_order);
    fft_forward_real_inplace(b, plan, fft_work);
    const float q = 1000.0f / rate;
    float sum = 0.0f;
    for (int k = 0; k <= design_bins; ++k) {
        sum += bin_delay[k] * q;
        const float phi = static_cast<float>(pi) * sum;
        const float c = std::cos(phi), s = std::sin(phi);
        const float re = b[2 * k], im = b[2 * k + 1];
        b[2 * k] = re * c + im * s;
        b[2 * k + 1] = im * c - re * s;
    }
    fft_inverse_real_inplace(b, plan, fft_work);
}

// The span of the response that the delays reach, with margins.
PhaseEqualizer::TapSpan PhaseEqualizer::tap_span(const float* delays, float rate) {
    float smallest = delays[0], largest = delays[0];
    for (int j = 1; j < design_bins; ++j) {
        smallest = std::min(smallest, delays[j]);
        largest = std::max(largest, delays[j]);
    }
    const float e = std::min(span_bound, smallest);
    const float d = std::max(-span_bound, largest);
    const int centre = design_size / 2;
    const int h = static_cast<int>(static_cast<float>(centre) - d * rate * per_millisecond);
    const int i = static_cast<int>(static_cast<float>(centre) - e * rate * per_millisecond);
    const int m = (i - h) / margin_divisor + margin_floor;
    TapSpan span;
    span.first = std::max(h - m, 1);
    span.last = std::min(i + m, design_size - 1);
    return span;
}

// The span becomes the taps. The response of delay m sits at buffer
// position 4095 - I'' + m, so the taps read the buffer backwards from
// 4095 - H''. The taps are not tapered: the margins hold real response (the
// curve's values are read as 44.1 samples a unit where they delay by 46.4,
// and a delay change spreads the response in time), and tapering them, at
// either the direct or the mirrored positions, bends the magnitude by a dB
// and more where the plain cut stays within a few tenths.
void PhaseEqualizer::cut_taps(float* b, float rate) {
    const TapSpan span = tap_span(bin_delay, rate);
    const int last = design_size - 1;
    const int n = span.last - span.first;
    fir->first_count = 0;
    fir->second_count = n;
    if (n > 0)
        for (int t = 0; t <= n; ++t) fir->taps[t] = b[last - span.first - t];
}

// The impulse's centre, buffer position 2048, becomes tap delay
// 2048 - (4095 - I'') = I'' - 2047.
int PhaseEqualizer::latency(float rate) {
    if (rate == latency_rate && curve.change_counter == latency_counter) return latency_frames;
    latency_rate = rate;
    latency_counter = curve.change_counter;
    float delays[design_bins + 1];
    sample_delay_curve(curve, rate, delays);
    latency_frames = tap_span(delays, rate).last - (design_size / 2 - 1);
    return latency_frames;
}

void PhaseEqualizer::build_fir(const CurveRecord* c, BlockContext* context) {
    if (sample_rate == stored_rate && c->change_counter == stored_counter && stored_size == design_size) return;
    if (!context->scratch) return;
    float* b = context->scratch->claim("phase_eq");
    if (!b) return;
    stored_rate = sample_rate;
    stored_counter = c->change_counter;
    stored_size = design_size;
    // The design runs at the system rate while the field holds no rate.
    const float rate = sample_rate > 0.0f && sample_rate < 1.0e9f ? sample_rate : 44100.0f;
    sample_delay_curve(*c, rate, bin_delay);
    std::memset(b, 0, sizeof(float) * design_size);
    b[design_size / 2] = 1.0f;
    rotate_impulse(b, rate);
    cut_taps(b, rate);
    context->scratch->release(b);
}
