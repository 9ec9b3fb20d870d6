#include "dynamics/bass_protection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "filters/fft_block_filter.h"
#include "filters/fft_crossover_stage.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace {

using std::numbers::pi;
constexpr float quarter_turn = 1.57079632679489662f;
constexpr float percent_of_full_scale = 327.68f;  // 32768 / 100
// Keeps the deep-boost constants finite at a clip level or boost of 0.
constexpr float tiny = 1e-25f;

float clip_to(float v, float limit) { return std::min(std::max(v, -limit), limit); }

void set_edges(FftBlockFilter* f, float ramp_start, float lowpass) {
    f->ramp_start_frequency = ramp_start;
    f->lowpass_frequency = lowpass;
}

// q = sqrt(boost / 100): the saturator's slope at 0 is (pi q / 2) / sin(pi q / 2).
float boost_shape(float boost_percent) { return std::sqrt(std::max(0.01f * boost_percent, 0.0f)); }

}  // namespace

BassProtection::BassProtection(const BusBuffer& bus, float* static_buffer) {
    attach_bus(bus);
    load_defaults();
    bass_split_1 = new FftBlockFilter(bus, 0, static_buffer, 1);
    bass_smooth_1 = new FftBlockFilter(bus, 0, static_buffer, 0);
    bass_split_2 = new FftBlockFilter(bus, 0, static_buffer, 1);
    bass_smooth_2 = new FftBlockFilter(bus, 0, static_buffer, 0);
    deep_split = new FftBlockFilter(bus, 0, static_buffer, 0);
    deep_harmonics = new FftBlockFilter(bus, 0, static_buffer, 0);
    // Both guards keep the default restore level: bins that the clipping
    // lowered far below the unprocessed block's come partly back.
    for (FftCrossoverStage** guard : {&bass_edge_stage_1, &bass_edge_stage_2}) {
        *guard = new FftCrossoverStage(bus, 11);
        (*guard)->limiting_step = 1;
    }
    set_edges(bass_split_2, 125.0f, 175.0f);
    set_edges(bass_smooth_2, 250.0f, 350.0f);
    set_edges(deep_split, 0.0f, 125.0f);
    set_edges(deep_harmonics, 125.0f, 250.0f);
}

BassProtection::~BassProtection() {
    destroy_stage(bass_split_1);
    destroy_stage(bass_smooth_1);
    destroy_stage(bass_split_2);
    destroy_stage(bass_smooth_2);
    destroy_stage(deep_split);
    destroy_stage(deep_harmonics);
    destroy_stage(bass_edge_stage_1);
    destroy_stage(bass_edge_stage_2);
}

void BassProtection::load_defaults() {
    LdBsPr2S = 0;
    LdBsFilt = 140.0f;
    LdBsShap = 0.0f;
}

void BassProtection::set_order(int k) {
    set_frame_size(k);
    for (FftBlockFilter* f : {bass_split_1, bass_smooth_1, bass_split_2, bass_smooth_2, deep_split, deep_harmonics})
        f->set_order(k);
    bass_edge_stage_1->set_frame_order(k);
    bass_edge_stage_2->set_frame_order(k);
}

float BassProtection::input_gain() const {
    const double a = static_cast<double>(LdBsFilt) * percent_of_full_scale;
    const double q = std::sqrt(std::max(0.01 * LdBsShap, 0.0));
    const double x = std::clamp(0.0001 * q * (pi / 2.0) / (a + 1e-25), -pi / 2.0, pi / 2.0);
    const double b = 10000.0 * a * std::sin(x) / (std::sin(pi / 2.0 * q) + 1e-25);
    return static_cast<float>((std::max(b, 1.0) - 1.0) * 1.4 + 1.0);
}

void BassProtection::process(BlockContext* context, float* work, float* in, float* out) {
    // The input's buffer becomes a spectrum on the way: it cannot be the output.
    if (!context || !in || !out || in == out || !work || !context->windows || !context->scratch ||
        context->frames <= 0)
        return;

    // Rates, order and the first split (an octave lower with two steps, so
    // that the second step takes the octave above it).
    sample_rate = context->rate;
    if (context->order != order) set_order(context->order);
    const float split = LdBsPr2S ? 0.5f : 1.0f;
    set_edges(bass_split_1, 125.0f * split, 175.0f * split);
    set_edges(bass_smooth_1, 250.0f * split, 350.0f * split);
    for (FftBlockFilter* f : {bass_split_1, bass_smooth_1, bass_split_2, bass_smooth_2, deep_split, deep_harmonics})
        f->sample_rate = context->rate;
    bass_edge_stage_1->sample_rate = context->rate;
    bass_edge_stage_2->sample_rate = context->rate;

    // The bass clip level, lowered by the clipper's drive so that the bass
    // stays below the clipper's threshold after it.
    const float a = LdBsFilt * percent_of_full_scale / std::max(1.0f + clipper_drive, 1e-6f);
    const bool deep = LdBsShap > 0.0f;
    if (!first_step(*context, work, in, out, a, deep)) return;
    if (deep) boost_deep_bass(*context, work, out, a);
    if (LdBsPr2S) second_step(*context, work, in, out, a);
}

bool BassProtection::first_step(BlockContext& context, float* work, float* x, float* out, float a,
                                bool spectrum_out) {
    ScratchPool& pool = *context.scratch;
    const int frames = context.frames;
    const int n = 2 * frames;
    const float* w = context.windows->analysis_window;
    float* low = pool.claim("j_low_arr");
    float* high = pool.claim("j_high_arr");
    if (!low || !high) {
        if (high) pool.release(high);
        if (low) pool.release(low);
        std::memmove(out, x, sizeof(float) * n);
        return false;
    }

    // The bass and the rest; x's buffer takes x's spectrum.
    bass_split_1->process(work, x, low, high, frames, FftBlockFilter::to_spectrum, FftBlockFilter::low_part,
                          FftBlockFilter::complement);
    // Where the bass at the block's ends already exceeds the windowed level,
    // the clip envelope is raised that far towards the flat level a.
    const float over = std::max(std::max(std::fabs(low[0]) - a * w[0], std::fabs(low[n - 1]) - a * w[n - 1]), 0.0f);
    const float e = std::min(over / std::max(1.0f, a), 1.0f);
    for (int i = 0; i < n; ++i) low[i] = clip_to(low[i], a * (e + (1.0f - e) * w[i]));
    // The clipping products out, the rest back in.
    bass_smooth_1->process(work, low, nullptr, nullptr, frames, FftBlockFilter::low_part, FftBlockFilter::keep,
                           FftBlockFilter::keep);
    for (int i = 0; i < n; ++i) low[i] += high[i];
    pool.release(high);
    bass_edge_stage_1->process_block(&pool, work, low, out, x, frames,
                                     spectrum_out ? FrameForm::Spectrum : FrameForm::Samples, SecondInput::Spectrum);
    pool.release(low);
    return true;
}

void BassProtection::boost_deep_bass(BlockContext& context, float* work, float* out, float a) {
    ScratchPool& pool = *context.scratch;
    const int frames = context.frames;
    const int n = 2 * frames;
    const WindowMasks& windows = *context.windows;
    float* high = pool.claim("j_high_arr1 (local_bassprotection_bassboost_on)");
    float* low = pool.claim("j_low_arr1 (local_bassprotection_bassboost_on)");
    if (!high || !low) {
        // The spectrum still has to become samples.
        deep_split->process(work, out, nullptr, nullptr, frames, FftBlockFilter::to_time, FftBlockFilter::keep,
                            FftBlockFilter::keep);
        if (low) pool.release(low);
        if (high) pool.release(high);
        return;
    }
    deep_split->process(work, out, low, high, frames, FftBlockFilter::to_time, FftBlockFilter::low_part,
                        FftBlockFilter::complement);
    // A sine saturator through (a, a), with slope (pi q / 2) / sin(pi q / 2)
    // at 0 and a ceiling of A, on the frame without its window.
    const float q = boost_shape(LdBsShap);
    const float ceiling = a / (std::sin(quarter_turn * q) + tiny);
    const float k = q * quarter_turn / (a + tiny);
    for (int i = 0; i < n; ++i) {
        const float v = std::clamp(k * low[i] * windows.soft_inverse_pairs[i], -quarter_turn, quarter_turn);
        low[i] = ceiling * std::sin(v) * windows.soft_pairs[i];
    }
    deep_harmonics->process(work, low, nullptr, nullptr, frames, FftBlockFilter::low_part, FftBlockFilter::keep,
                            FftBlockFilter::keep);
    for (int i = 0; i < n; ++i) out[i] = low[i] + high[i];
    pool.release(low);
    pool.release(high);
}

void BassProtection::second_step(BlockContext& context, float* work, float* x, float* out, float a) {
    ScratchPool& pool = *context.scratch;
    const int frames = context.frames;
    const int n = 2 * frames;
    const float* w = context.windows->analysis_window;
    float* low = pool.claim("j_low_arr2 (2)");
    float* high = pool.claim("j_high_arr2 (2)");
    if (!low || !high) {
        if (high) pool.release(high);
        if (low) pool.release(low);
        return;
    }
    bass_split_2->process(work, out, low, high, frames, FftBlockFilter::to_spectrum, FftBlockFilter::low_part,
                          FftBlockFilter::complement);
    for (int i = 0; i < n; ++i) low[i] = clip_to(low[i], a * w[i]);
    bass_smooth_2->process(work, low, nullptr, nullptr, frames, FftBlockFilter::low_part, FftBlockFilter::keep,
                           FftBlockFilter::keep);
    for (int i = 0; i < n; ++i) low[i] += high[i];
    pool.release(high);
    bass_edge_stage_2->process_block(&pool, work, low, x, out, frames, FrameForm::Samples, SecondInput::Spectrum);
    pool.release(low);
    std::memcpy(out, x, sizeof(float) * n);
}
