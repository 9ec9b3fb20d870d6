#include "dynamics/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dynamics/band_gain_follower.h"

namespace {

// Band 1 falls from the first pair of edges, bands 2 to 6 are octaves, band
// 7 rises over the last pair: edges at these two frequencies times 2^j.
constexpr double lower_edge = 378.984375;
constexpr double upper_edge = 620.15625;
constexpr double reference_edge = 310.078125;

// follow_band_gain for four lanes, its attack (with its division) formed
// only when some lane attacks: most samples only release, and the lanes'
// chains then stay as short as the one-lane law's. Each lane ends bit for
// bit where follow_band_gain takes its gain.
inline void follow_gain_lanes(f4::Float4 d, f4::Float4 limit, float share, f4::Float4 up, f4::Float4 up4,
                              f4::Float4 down, f4::Float4 keep, f4::Float4& g, f4::Float4& r) {
    const f4::Float4 e = (d + share * limit) * g;
    const f4::Mask4 attack = e > limit;
    const f4::Mask4 none{};
    if (__builtin_memcmp(&attack, &none, sizeof attack) != 0) {
        g = f4::select(attack, g * (keep + down * limit / e), g);
        r = f4::select(attack, f4::splat(0.0f), r);
    }
    r = f4::min(f4::splat(1.0f), r + up4);
    g = g * (1.0f - up * r) + up * r;
}

}  // namespace

NoiseGate::NoiseGate(const BusBuffer& bus, float* result_a, float* result_b)
    : SpectralBandStage(bus, result_a, bands) {
    difference_buffers[1] = result_b;
    for (auto& g : band_gain) g[0] = g[1] = 10000.0f;
    load_defaults();
}

void NoiseGate::load_defaults() {
    for (int k = 1; k <= bands; ++k) {
        noise_threshold[k] = 32.768f;
        band_upspeed[k] = 0.00015f;
        band_downspeed[k] = 0.2f;
        band_clip_factor[k] = 1.5f;
    }
    band_upspeed[1] = 0.0000125f;
    band_upspeed[2] = 0.000075f;
    band_downspeed[1] = 0.025f;
    band_downspeed[2] = 0.1f;
    band_clip_factor[1] = 20.0f;
    limit_compress = 1.0f;
    clip_bands = 1;
    flat_response = 1;
    for (float& v : band_shaping) v = 0.0f;
    for (int k = 0; k <= bands; ++k)
        for (int c = 0; c < 2; ++c) {
            band_gain[k][c] = std::min(band_gain[k][c], 1.0f);
            gain_ramp[k][c] = 1.0f;
            saved_band_gain[k][c] = band_gain[k][c];
            saved_gain_ramp[k][c] = gain_ramp[k][c];
        }
    clear_band_signals();
    std::memset(band_meter_read, 1, sizeof band_meter_read);
    sb_meter_read[0] = sb_meter_read[1] = 1;
    block_length = 0;
}

void NoiseGate::clear() {
    std::memcpy(saved_band_gain, band_gain, sizeof band_gain);
    for (auto& r : saved_gain_ramp) r[0] = r[1] = 0.0f;
}

void NoiseGate::check_band_table() {
    if (!band_table_due(band_shaping, band_shaping_copy, bands)) return;
    int from[bands - 1], to[bands - 1];
    for (int j = 0; j + 1 < bands; ++j) {
        from[j] = edge_bin(lower_edge * (1 << j));
        to[j] = edge_bin(upper_edge * (1 << j));
    }
    band_edges[0][3] = edge_bin(reference_edge);
    chain_bands(from, to, bands);
}

void NoiseGate::follow_bands_one_by_one() {
    const int n = frame_size;
    const int overlap = overlap_frames();
    const int save_at = save_frame();
    const int current = frame_parity;
    const int previous = current ^ 1;
    const float* aw = analysis_window;
    const float* ow = overlap_weights;
    for (int k = 1; k <= bands; ++k) {
        const float* s = band_signal(current, k);
        const float* before = band_signal(previous, k);
        float* out = band_output(k);
        const float threshold = noise_threshold[k];
        const float up = band_upspeed[k];
        const float down = band_downspeed[k];
        const bool limited = clip_bands && band_clip_factor[k] < 20.0f;
        const float limit_scale = threshold * band_clip_factor[k];
        for (int c = 0; c < 2; ++c) {
            // Bands and channels are independent: each runs through the
            // block on its own, the state saved where the next block begins.
            float g = band_gain[k][c];
            float r = gain_ramp[k][c];
            for (int i = 0; i < n; ++i) {
                const float v = s[2 * i + c];
                const bool head = i < overlap;
                const float a = head ? v * ow[i] + before[2 * (i + n - overlap) + c] * ow[i + n - overlap] : v;
                const float w = head ? 1.0f : ow[i];
                follow_band_gain(std::fabs(a), threshold * w, limit_compress, up, down, g, r);
                float y = v * g;
                if (limited) {
                    // A sudden onset is not removed wholesale before the
                    // attack has caught up with it.
                    const float most = limit_scale * (0.8f * aw[i] + 0.2f);
                    if (std::fabs(y) > most) y = y > 0.0f ? most : -most;
                }
                out[2 * i + c] = y;
                if (i == save_at) {
                    saved_band_gain[k][c] = g;
                    saved_gain_ramp[k][c] = r;
                }
            }
            band_gain[k][c] = g;
            gain_ramp[k][c] = r;
        }
    }

}

void NoiseGate::follow_bands_in_lanes() {
    const int n = frame_size;
    const int overlap = overlap_frames();
    const int save_at = save_frame();
    const int current = frame_parity;
    const int previous = current ^ 1;
    const float* aw = analysis_window;
    const float* ow = overlap_weights;
    // Four lanes: two bands (the last pair's second band repeats the first,
    // its lanes unused) by two channels, each lane running the law of
    // `follow_band_gain` with its band's constants.
    for (int first = 1; first <= bands; first += 2) {
        const int second = std::min(first + 1, bands);
        const bool second_used = second != first;
        const float* s[2] = {band_signal(current, first), band_signal(current, second)};
        const float* before[2] = {band_signal(previous, first), band_signal(previous, second)};
        float* out[2] = {band_output(first), band_output(second)};
        auto per_band = [&](const float* values) {
            return f4::Float4{values[first], values[first], values[second], values[second]};
        };
        const f4::Float4 threshold = per_band(noise_threshold);
        const f4::Float4 up = per_band(band_upspeed);
        const f4::Float4 down = per_band(band_downspeed);
        const f4::Float4 up4 = 4.0f * up;
        const f4::Float4 keep = 1.0f - down;
        const f4::Float4 clip_factor = per_band(band_clip_factor);
        const f4::Float4 limit_scale = threshold * clip_factor;
        const f4::Mask4 limited = clip_bands ? clip_factor < 20.0f : f4::Mask4{};
        // The lanes' gains and ramps back into the band arrays (the unused
        // lanes of a lone last band stay out).
        auto store_lanes = [&](const f4::Float4& g, const f4::Float4& r, float (&gains)[bands + 1][2],
                               float (&ramps)[bands + 1][2]) {
            gains[first][0] = g[0];
            gains[first][1] = g[1];
            ramps[first][0] = r[0];
            ramps[first][1] = r[1];
            if (second_used) {
                gains[second][0] = g[2];
                gains[second][1] = g[3];
                ramps[second][0] = r[2];
                ramps[second][1] = r[3];
            }
        };
        f4::Float4 g{band_gain[first][0], band_gain[first][1], band_gain[second][0], band_gain[second][1]};
        f4::Float4 r{gain_ramp[first][0], gain_ramp[first][1], gain_ramp[second][0], gain_ramp[second][1]};
        for (int i = 0; i < n; ++i) {
            const f4::Float4 v{s[0][2 * i], s[0][2 * i + 1], s[1][2 * i], s[1][2 * i + 1]};
            f4::Float4 a = v;
            float w = ow[i];
            if (i < overlap) {
                const int j = i + n - overlap;
                const f4::Float4 tail{before[0][2 * j], before[0][2 * j + 1], before[1][2 * j], before[1][2 * j + 1]};
                a = v * ow[i] + tail * ow[j];
                w = 1.0f;
            }
            follow_gain_lanes(f4::abs(a), threshold * w, limit_compress, up, up4, down, keep, g, r);
            f4::Float4 y = v * g;
            // A sudden onset is not removed wholesale before the attack has
            // caught up with it.
            const f4::Float4 most = limit_scale * (0.8f * aw[i] + 0.2f);
            const f4::Mask4 clip = limited & (f4::abs(y) > most);
            y = f4::select(clip, f4::select(y > 0.0f, most, -most), y);
            out[0][2 * i] = y[0];
            out[0][2 * i + 1] = y[1];
            if (second_used) {
                out[1][2 * i] = y[2];
                out[1][2 * i + 1] = y[3];
            }
            if (i == save_at) store_lanes(g, r, saved_band_gain, saved_gain_ramp);
        }
        store_lanes(g, r, band_gain, gain_ramp);
    }
}

void NoiseGate::process(const float* block) {
    frame_parity ^= 1;
    check_band_table();
    if (!ready_for(block, "NoiseGate::process: window tables")) return;

    analyze(block);
    std::memcpy(band_gain, saved_band_gain, sizeof band_gain);
    std::memcpy(gain_ramp, saved_gain_ramp, sizeof gain_ramp);
    for (int k = 1; k <= bands; ++k) split_band(k, 1.0f, flat_response != 0);

    if (lanes_across_bands)
        follow_bands_in_lanes();
    else
        follow_bands_one_by_one();

    // The removed parts joined through the spectrum: the fourth-root split
    // edges become raised-cosine crossovers that add up to one.
    clear_sum_spectra();
    for (int k = 1; k <= bands; ++k) {
        transform_band(band_output(k));
        if (flat_response) {
            add_band_edges(k);
            continue;
        }
        const int first = std::max(band_edges[k][0], 0);
        const int last = std::min(band_edges[k][3], half_size + 1);
        for (int b = first; b < last; ++b) add_band_bin(b, 1.0f);
    }
    float* l = nullptr;
    float* r = nullptr;
    inverse_sum_spectra(&l, &r);
    write_result(l, r);
    processed = 1;
}
