#include "dynamics/bass_boost.h"

#include <algorithm>
#include <cmath>

#include "filters/fft_block_filter.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace {

constexpr float half_pi = 1.57079632679489662f;
// The shortest ceiling the saturator divides by: a ceiling of 0 then
// saturates everything to 0.
constexpr float smallest_ceiling = 0.000001f;
// Blocks of this order and below are doubled for the bass filters.
constexpr int doubling_order = 9;

float clip(float v, float limit) { return std::min(std::max(v, -limit), limit); }

}  // namespace

BassBoost::BassBoost(const BusBuffer& bus, float* static_buffer) {
    attach_bus(bus);
    load_defaults();
    boost_filter = new FftBlockFilter(bus, 0, static_buffer, 0);
    harmonics_filter = new FftBlockFilter(bus, 0, static_buffer, 0);
}

BassBoost::~BassBoost() {
    destroy_stage(boost_filter);
    destroy_stage(harmonics_filter);
}

void BassBoost::load_defaults() {
    BbStren = 1.0f;
    BbFrq1 = 0.0f;
    BbFrq2 = 120.0f;
    BbHFrq1 = 120.0f;
    BbHFrq2 = 250.0f;
    BbClp = 1.5f;
    BbClpRel = 1;
    BbPreLou = 1;
    BbDiff = 0;
}

void BassBoost::set_order(int k) {
    set_frame_size(k);
    const int filter_order = k <= doubling_order ? k + 1 : k;
    boost_filter->set_order(filter_order);
    harmonics_filter->set_order(filter_order);
}

void BassBoost::process(BlockContext* context, float* work, ScratchPool* pool, float* block) {
    if (!context || !pool || !block || !work || !context->windows || context->frames <= 0) return;
    const WindowMasks& windows = *context->windows;
    const int frames = context->frames;
    const int n = 2 * frames;
    const bool doubled = context->order <= doubling_order;
    const int span = doubled ? 2 * n : n;          // floats of the whole buffer
    const int filter_frames = span / 2;
    float* x = block;

    // 1. Rate, order and the two bands.
    block_rate = context->rate;
    sample_rate = context->rate;
    if (context->order != order) set_order(context->order);
    boost_filter->sample_rate = block_rate;
    boost_filter->ramp_start_frequency = BbFrq1;
    boost_filter->lowpass_frequency = BbFrq2;
    harmonics_filter->sample_rate = block_rate;
    harmonics_filter->ramp_start_frequency = BbHFrq1;
    harmonics_filter->lowpass_frequency = BbHFrq2;
    float* low = pool->claim("j_low_arr (bassboost_on)");
    if (!low) return;

    // 2. A short block, free of its window, followed by itself backwards:
    // twice as long and joined smoothly at both seams.
    if (doubled) {
        for (int i = 0; i < n; ++i) x[i] *= windows.soft_inverse_pairs[i];
        for (int j = 0; j < frames / 2; ++j) {
            for (int c = 0; c < 2; ++c) {
                x[2 * (frames + j) + c] = x[2 * (frames - 1 - j) + c];
                x[2 * (2 * frames - 1 - j) + c] = x[2 * j + c];
            }
        }
    }

    // 3. The bass band out of the block. To preserve louder peaks only the
    // part up to the ceiling is taken (and replaced by its saturated form).
    const float strength = BbStren;
    const float ceiling = bass_clip_level;
    boost_filter->process(work, x, low, nullptr, filter_frames, FftBlockFilter::none, FftBlockFilter::low_part,
                          FftBlockFilter::keep);
    if (BbPreLou) {
        for (int i = 0; i < span; ++i) low[i] = clip(low[i], doubled ? ceiling : ceiling * windows.analysis_window[i]);
        boost_filter->process(work, low, nullptr, nullptr, filter_frames, FftBlockFilter::low_part,
                              FftBlockFilter::keep, FftBlockFilter::keep);
    }
    for (int i = 0; i < n; ++i) x[i] -= strength * low[i];

    // 4. The saturator: c sin(k v) with k = (pi/2) / c, so |out| <= c and
    // small values come out pi/2 times larger; on the frame without its
    // window.
    const float k = half_pi / std::max(ceiling, smallest_ceiling);
    const float amplitude = ceiling / std::sin(half_pi);
    for (int i = 0; i < span; ++i) {
        const float u = doubled ? 1.0f : windows.soft_inverse_pairs[i];
        const float v = doubled ? 1.0f : windows.soft_pairs[i];
        low[i] = amplitude * std::sin(std::clamp(k * low[i] * u, -half_pi, half_pi)) * v;
    }

    // 5. Only the saturated bass and its lowest harmonics stay.
    harmonics_filter->process(work, low, nullptr, nullptr, filter_frames, FftBlockFilter::low_part,
                              FftBlockFilter::keep, FftBlockFilter::keep);

    // 6. Mixed back (the doubled block takes its window again); in
    // Difference mode only the boosted bass.
    for (int i = 0; i < n; ++i) {
        const float boosted = strength * low[i];
        const float mixed = BbDiff ? boosted : x[i] + boosted;
        x[i] = doubled ? mixed * windows.soft_pairs[i] : mixed;
    }
    pool->release(low);
}
