#include "dynamics/natural_dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int bands = NaturalDynamics::bands;

constexpr float default_frequency[bands] = {43,   86,   130,     172,  240,    345,  500,   689,   960,
                                            1378, 1800, 2756.25f, 4000, 5512.5f, 7500, 11025, 16000, 22050};
// 1028 times the classic multiband's default soft limits of the matching
// bands.
constexpr float default_expected_max[NaturalDynamics::groups] = {7494.12f, 7494.12f, 7319.36f, 7319.36f, 6969.84f,
                                                                 5571.76f, 3659.68f, 2261.6f,  1223.32f};
constexpr int pass_divisor[NaturalDynamics::passes] = {1, 2, 4, 8};

// How much a neighbour's boost reaches a band one or two bands away.
constexpr float spread_weight[3] = {1.0f, 0.5f, 0.25f};

}  // namespace

NaturalDynamics::NaturalDynamics(const BusBuffer& bus, float* static_buffer, int)
    : SpectralBandStage(bus, static_buffer, bands) {
    ratio_history = aligned_array<float>(static_cast<size_t>(passes) * (bands + 1) * band_floats);
    boost_gain = aligned_array<float>(static_cast<size_t>(bands + 1) * band_floats);
    boosted = aligned_array<float>(band_floats);
    window_ratio = aligned_array<float>(max_frames);
    boost_excess = aligned_array<float>(max_frames);
    for (int k = 1; k <= bands; ++k) band_frequency[k] = default_frequency[k - 1];
    load_defaults();
}

NaturalDynamics::~NaturalDynamics() {
    release_array(ratio_history);
    release_array(boost_gain);
    release_array(boosted);
    release_array(window_ratio);
    release_array(boost_excess);
}

void NaturalDynamics::load_defaults() {
    expected_input_level = 3.0f;
    effect_strength = 1.0f;
    smooth_time = 16.0f;
    keep_transients = 1;
    half_value_time = 0.15f;
    for (int s = 0; s < groups; ++s) {
        expected_max_volume[s] = default_expected_max[s];
        max_boost[s] = 1.0f;
    }
    for (float& f : table_frequency) f = -1.0f;
    clear_if_written(ratio_history, sizeof(float) * passes * (bands + 1) * band_floats, ratio_history_written);
    std::memset(pass_hold, 0, sizeof pass_hold);
    clear_band_signals();
    std::memset(band_meter_read, 1, sizeof band_meter_read);
    sb_meter_read[0] = sb_meter_read[1] = 1;
}

void NaturalDynamics::clear() {}

void NaturalDynamics::check_band_table() {
    if (!band_table_due(band_frequency + 1, table_frequency + 1, bands)) return;
    int from[bands - 1], to[bands - 1];
    band_transitions(band_frequency + 1, bands, from, to);
    band_edges[0][3] = edge_bin(0.8f * band_frequency[1]);
    chain_bands(from, to, bands);
}

float NaturalDynamics::instant_boost(int k, float x, int i) const {
    const int s = (k + 1) / 2 - 1;
    const float strength = effect_strength;
    const float most = strength * max_boost[s];
    const float expected = expected_input_level * preamp_gain * expected_max_volume[s];
    const float a = std::fabs(x + 0.0000001f) / (expected * analysis_window[i] + 0.0000001f);
    // Rises from 0 to 1 at the expected maximum, back to 0 at three times it.
    float g;
    if (a <= 1.0f) {
        const float t = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * a);
        g = t * t;
    } else {
        const float y = std::min(1.0f + (a - 1.0f) * 0.5f, 2.0f);
        const float t = 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * y);
        g = 1.0f - t * t;
    }
    return 1.0f + strength * std::min(g, most);
}

void NaturalDynamics::smooth_band(int k, int c, float release) {
    const int n = frame_size;
    const int overlap = overlap_frames();
    const int begin_next = save_frame();
    const int base = n >> ((k + 1) / 2);
    const float* x = band_signal(frame_parity, k) + c;
    const float* b = boosted + c;
    float* gain = gains(k) + c;
    float* ratio = window_ratio;
    float* excess = boost_excess;
    for (int p = 0; p < passes; ++p) {
        const int m = pass_divisor[p];
        if (p > 0 && !(keep_transients && static_cast<float>(m) <= smooth_time)) break;
        const float span = std::clamp(std::max(smooth_time / static_cast<float>(m), 1.0f) * static_cast<float>(base) * 0.5f,
                                      1.0f, static_cast<float>(n));
        const int w = static_cast<int>(span);
        const int half_w = w / 2;
        const float scale = std::sqrt(1.0f / static_cast<float>(m));
        float* held = history(p, k) + c;
        float h = pass_hold[k][p][c];
        float u = 1.0f;

        // One position: the held ratio follows the instantaneous one
        // upwards, never above the window ceiling; its excess (crossfaded
        // from the previous block's in the overlap) feeds a peak hold with
        // exponential release.
        auto output_step = [&](int o, float ceiling) {
            const float q = (1.0f + std::fabs(b[2 * o])) / (1.0f + std::fabs(x[2 * o]));
            u = std::min(std::max(u, q), ceiling);
            float e = u - 1.0f;
            if (o < overlap) {
                const float t = std::clamp(2.0f * static_cast<float>(o) / static_cast<float>(overlap) - 0.5f, 0.0f, 1.0f);
                e = (1.0f - t) * held[2 * (o + n - overlap)] + t * u - 1.0f;
            }
            excess[o] = e;
            h = std::max(h * release, e);
            held[2 * o] = u;
            gain[2 * o] = m == 1 ? 1.0f + h : std::max(gain[2 * o], (1.0f + h) * scale);
        };

        // Running sums make each window ratio O(1); double keeps the
        // subtractions from drifting over a block.
        double sum_x = 0.0, sum_b = 0.0;
        for (int i = 0; i < n; ++i) {
            sum_x += std::fabs(x[2 * i]);
            sum_b += std::fabs(b[2 * i]);
            ratio[i] = static_cast<float>((1.0 + sum_b) / (1.0 + sum_x));
            if (i >= w) {
                const int o = i - w;
                output_step(o, std::max({ratio[o], ratio[i - half_w], ratio[i]}));
                sum_x -= std::fabs(x[2 * o]);
                sum_b -= std::fabs(b[2 * o]);
            }
        }
        for (int o = std::max(n - w, 0); o < n; ++o) {
            float ceiling = ratio[o];
            if (o - half_w >= base) ceiling = std::max(ceiling, ratio[o - half_w]);
            if (o - w >= base) ceiling = std::max(ceiling, ratio[o - w]);
            output_step(o, ceiling);
        }
        // A held boost ends no later than the last excess the rest of the
        // block still asks for.
        float rest = 0.0f;
        for (int o = n - 1; o >= 0; --o) {
            rest = std::max(rest, excess[o]);
            gain[2 * o] = std::min(gain[2 * o], 1.0f + rest);
        }
        pass_hold[k][p][c] = std::max(gain[2 * begin_next] - 1.0f, 0.0f);
    }
}

void NaturalDynamics::process(const float* block) {
    frame_parity ^= 1;
    check_band_table();
    if (!ready_for(block, "NaturalDynamics::process: window tables")) return;

    const int n = frame_size;
    const float release =
        sample_rate > 0.0f ? static_cast<float>(std::pow(0.5, 1.0 / (static_cast<double>(half_value_time) * sample_rate)))
                           : 0.0f;
    analyze(block);
    for (int k = 1; k <= bands; ++k) split_band(k, 1.0f, true);
    for (int k = 0; k <= bands; ++k) std::memset(gains(k), 0, sizeof(float) * 2 * n);

    for (int k = 1; k <= bands; ++k) {
        float* x = band_signal(frame_parity, k);
        if (k <= 2) {
            // The two lowest bands take their boost sample by sample.
            float* g = gains(k);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c) {
                    const float f = instant_boost(k, x[2 * i + c], i);
                    x[2 * i + c] *= f;
                    g[2 * i + c] = f;
                }
            continue;
        }
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c) boosted[2 * i + c] = x[2 * i + c] * instant_boost(k, x[2 * i + c], i);
        smooth_band(k, 0, release);
        smooth_band(k, 1, release);
    }

    // Every band above the second takes the largest boost of itself and its
    // neighbours, weighted by distance.
    for (int t = 3; t <= bands; ++t) {
        float* x = band_signal(frame_parity, t);
        const int first = std::max(2, t - 2);
        const int last = std::min(bands, t + 2);
        for (int i = 0; i < 2 * n; ++i) {
            float most = 0.0f;
            for (int k = first; k <= last; ++k) most = std::max(most, spread_weight[std::abs(k - t)] * (gains(k)[i] - 1.0f));
            x[i] *= 1.0f + most;
        }
    }

    // Joined through the spectrum: the fourth-root split edges and the
    // power-0.75 weights make raised-cosine crossovers that add up to one,
    // and keep what a band adds inside its own bins.
    clear_sum_spectra();
    for (int k = 1; k <= bands; ++k) {
        transform_band(band_signal(frame_parity, k));
        add_band_edges(k);
    }
    float* l = nullptr;
    float* r = nullptr;
    inverse_sum_spectra(&l, &r);
    write_result(l, r);
    processed = 1;
}
