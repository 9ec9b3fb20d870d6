#include "filters/stereo_boost_bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "stage/float4.h"
#include "stage/follower_speed.h"

namespace {

// Band edges: rises from 64.6, 258.4, 1033.6 and 4134.4 Hz to 215.3, 861.3,
// 3445.3 and 13781.25 Hz; the lower reference edge at 53.8 Hz.
constexpr double rise_from[StereoBoostBands::bands - 1] = {64.599609375, 258.3984375, 1033.59375, 4134.375};
constexpr double rise_to[StereoBoostBands::bands - 1] = {215.33203125, 861.328125, 3445.3125, 13781.25};
constexpr double reference_edge = 53.8330078125;

// Any positive limit serves until the first reconfiguration copies the
// real ones: 49152 shared among six unit weights.
constexpr float default_band_limit = 8192.0f;
// The least limit a band's gain law works against: a limit at or below 0
// (band volumes below their items' minimum of 1, which a settings file may
// hold) turns the law's attack into a division by a level near 0, and the
// boost, a ratio of two such gains, runs away to infinity.
constexpr float least_band_limit = 1.0f;

// The per-sample gain law shared by the mid and the side detectors: a soft
// compression toward limit / (d + limit). Attack: when (d + limit) g
// exceeds the limit, g moves by `down` of the way toward the gain that meets
// it and the release ramp closes; release: the ramp reopens by 4 `up` per
// sample and g moves toward 1 by `up` times the ramp.
void follow_gain(float d, float limit, float up, float down, float& g, float& r) {
    const float e = (d + limit) * g;
    if (e > limit) {
        g = g * ((1.0f - down) + down * limit / e);
        r = 0.0f;
    }
    r = std::min(1.0f, r + 4.0f * up);
    g = g * (1.0f - up * r) + up * r;
}

// The same law for four gains at once (bands in lanes): the attack's gain is
// formed in every lane and chosen by a select. `up4` is 4 x up and `keep`
// 1 - down, as the law forms them; each lane ends bit for bit where
// follow_gain takes its gain.
void follow_gain4(f4::Float4 d, f4::Float4 limit, f4::Float4 up, f4::Float4 up4, f4::Float4 down, f4::Float4 keep,
                  f4::Float4& g, f4::Float4& r) {
    const f4::Float4 e = (d + limit) * g;
    const f4::Mask4 attack = e > limit;
    g = f4::select(attack, g * (keep + down * limit / e), g);
    r = f4::select(attack, f4::splat(0.0f), r);
    r = f4::min(f4::splat(1.0f), r + up4);
    g = g * (1.0f - up * r) + up * r;
}

}  // namespace

StereoBoostBands::StereoBoostBands(const BusBuffer& bus, float* static_buffer)
    : SpectralBandStage(bus, static_buffer, bands) {
    for (auto& g : sb_gain) g[0] = g[1] = 10000.0f;
    load_defaults();
}

void StereoBoostBands::load_defaults() {
    for (int k = 1; k <= bands; ++k) {
        band_limit[k] = default_band_limit;
        band_upspeed[k] = 0.00005f;
        band_downspeed[k] = 0.03f;
    }
    sb_strength = 1.0f;
    sb_max_amplification = 3.0f;
    sb_multiplier = 1.0f;
    sb_never_below = 1;
    for (int k = 0; k < bands; ++k) {
        sb_envelope[k] = 0.0f;
        for (int c = 0; c < 2; ++c) {
            sb_gain[k][c] = std::min(sb_gain[k][c], 1.0f);
            sb_ramp[k][c] = 1.0f;
        }
    }
    std::memcpy(saved_envelope, sb_envelope, sizeof sb_envelope);
    std::memcpy(saved_gain, sb_gain, sizeof sb_gain);
    std::memcpy(saved_ramp, sb_ramp, sizeof sb_ramp);
}

void StereoBoostBands::check_band_table() {
    if (!band_table_due(band_shaping, band_shaping_copy, bands)) return;
    int from[bands - 1], to[bands - 1];
    for (int j = 0; j + 1 < bands; ++j) {
        from[j] = edge_bin(rise_from[j]);
        to[j] = edge_bin(rise_to[j]);
    }
    band_edges[0][3] = edge_bin(reference_edge);
    chain_bands(from, to, bands);
}

void StereoBoostBands::boost_sample(int k, float sl, float sr, float a, float b, float* out_left,
                                    float* out_right) {
    const int i = k - 1;
    const float up = follower_speed(band_upspeed[k]);
    const float down = follower_speed(band_downspeed[k]);
    const float limit = std::max(band_limit[k], least_band_limit);
    const float strength = std::max(sb_strength, 0.001f);

    const float level = (std::fabs(a) + std::fabs(b)) * 0.5f;
    const float mid = (sl + sr) * 0.5f;
    const float side = (sl - sr) * 0.5f;
    const float side_w = (a - b) * 0.5f;
    // The detectors are normalised to the band's peak envelope, so the
    // ratio follows the side's share of the level, not the level itself.
    sb_envelope[i] = std::max((1.0f - up) * sb_envelope[i], std::max(level, 0.0000001f));
    const float norm = 32768.0f / sb_envelope[i];
    follow_gain(std::fabs(level * norm * strength), limit, up, down, sb_gain[i][0], sb_ramp[i][0]);
    follow_gain(std::fabs(side_w * norm * strength), limit, up, down, sb_gain[i][1], sb_ramp[i][1]);

    // The gains stay above 0 with speeds in their ranges; the floor keeps
    // the ratio finite whatever they are.
    float boost = sb_gain[i][1] / std::max(sb_gain[i][0], 1e-30f);
    if (sb_max_amplification >= 0.0f) boost = std::min(boost, sb_max_amplification);
    boost *= sb_multiplier;
    float side_out = side * boost;
    if (sb_never_below && std::fabs(side_out) < std::fabs(side)) side_out = side;
    *out_left = mid + side_out;
    *out_right = mid - side_out;
}

void StereoBoostBands::boost_band(int k) {
    const int n = frame_size;
    const int overlap = overlap_frames();
    const int save_at = save_frame();
    const float* ow = overlap_weights;
    const float* soft = soft_inverse_window;
    const float* s = band_signal(frame_parity, k);
    const float* before = band_signal(frame_parity ^ 1, k);
    float* out = band_output(k);
    // Bands are independent: each runs through the block on its own, its
    // state saved where the next block begins.
    for (int i = 0; i < n; ++i) {
        const float sl = s[2 * i], sr = s[2 * i + 1];
        float a, b;
        if (i < overlap) {
            // The overlap frames: this block's and the previous block's
            // windowed samples together give the unwindowed value.
            const int j = i + n - overlap;
            a = sl * ow[i] + before[2 * j] * ow[j];
            b = sr * ow[i] + before[2 * j + 1] * ow[j];
        } else {
            a = sl * soft[i];
            b = sr * soft[i];
        }
        boost_sample(k, sl, sr, a, b, &out[2 * i], &out[2 * i + 1]);
        if (i == save_at) {
            const int x = k - 1;
            saved_envelope[x] = sb_envelope[x];
            saved_gain[x][0] = sb_gain[x][0];
            saved_gain[x][1] = sb_gain[x][1];
            saved_ramp[x][0] = sb_ramp[x][0];
            saved_ramp[x][1] = sb_ramp[x][1];
        }
    }
}

void StereoBoostBands::boost_bands_in_lanes() {
    using f4::Float4;
    const int n = frame_size;
    const int overlap = overlap_frames();
    const int save_at = save_frame();
    const float* ow = overlap_weights;
    const float* soft = soft_inverse_window;
    // Bands 2 .. 5 in the four lanes, each lane the operations of
    // boost_sample for its band, in the same order.
    static_assert(bands - 1 == 4, "one lane per boosted band");
    const float* s[4];
    const float* before[4];
    float* out[4];
    for (int x = 0; x < 4; ++x) {
        s[x] = band_signal(frame_parity, x + 2);
        before[x] = band_signal(frame_parity ^ 1, x + 2);
        out[x] = band_output(x + 2);
    }
    auto lanes = [](const float* per_band) { return f4::load(per_band + 2); };
    auto speeds = [](const float* per_band) {
        return Float4{follower_speed(per_band[2]), follower_speed(per_band[3]), follower_speed(per_band[4]),
                      follower_speed(per_band[5])};
    };
    const Float4 up = speeds(band_upspeed);
    const Float4 down = speeds(band_downspeed);
    const Float4 limit = f4::max(lanes(band_limit), f4::splat(least_band_limit));
    const Float4 up4 = 4.0f * up;
    const Float4 keep = 1.0f - down;
    const Float4 decay = 1.0f - up;
    const float strength = std::max(sb_strength, 0.001f);
    Float4 envelope = f4::load(sb_envelope + 1);
    Float4 mid_gain{sb_gain[1][0], sb_gain[2][0], sb_gain[3][0], sb_gain[4][0]};
    Float4 side_gain{sb_gain[1][1], sb_gain[2][1], sb_gain[3][1], sb_gain[4][1]};
    Float4 mid_ramp{sb_ramp[1][0], sb_ramp[2][0], sb_ramp[3][0], sb_ramp[4][0]};
    Float4 side_ramp{sb_ramp[1][1], sb_ramp[2][1], sb_ramp[3][1], sb_ramp[4][1]};
    auto keep_state = [&](float* env, float (*gain)[2], float (*ramp)[2]) {
        f4::store(env + 1, envelope);
        for (int x = 0; x < 4; ++x) {
            gain[x + 1][0] = mid_gain[x];
            gain[x + 1][1] = side_gain[x];
            ramp[x + 1][0] = mid_ramp[x];
            ramp[x + 1][1] = side_ramp[x];
        }
    };
    for (int i = 0; i < n; ++i) {
        const Float4 sl{s[0][2 * i], s[1][2 * i], s[2][2 * i], s[3][2 * i]};
        const Float4 sr{s[0][2 * i + 1], s[1][2 * i + 1], s[2][2 * i + 1], s[3][2 * i + 1]};
        Float4 a, b;
        if (i < overlap) {
            const int j = i + n - overlap;
            const Float4 tail_l{before[0][2 * j], before[1][2 * j], before[2][2 * j], before[3][2 * j]};
            const Float4 tail_r{before[0][2 * j + 1], before[1][2 * j + 1], before[2][2 * j + 1], before[3][2 * j + 1]};
            a = sl * ow[i] + tail_l * ow[j];
            b = sr * ow[i] + tail_r * ow[j];
        } else {
            a = sl * soft[i];
            b = sr * soft[i];
        }
        const Float4 level = (f4::abs(a) + f4::abs(b)) * 0.5f;
        const Float4 mid = (sl + sr) * 0.5f;
        const Float4 side = (sl - sr) * 0.5f;
        const Float4 side_w = (a - b) * 0.5f;
        envelope = f4::max(decay * envelope, f4::max(level, f4::splat(0.0000001f)));
        const Float4 norm = 32768.0f / envelope;
        follow_gain4(f4::abs(level * norm * strength), limit, up, up4, down, keep, mid_gain, mid_ramp);
        follow_gain4(f4::abs(side_w * norm * strength), limit, up, up4, down, keep, side_gain, side_ramp);
        Float4 boost = side_gain / f4::max(mid_gain, f4::splat(1e-30f));
        if (sb_max_amplification >= 0.0f) boost = f4::min(boost, f4::splat(sb_max_amplification));
        boost *= sb_multiplier;
        Float4 side_out = side * boost;
        if (sb_never_below) side_out = f4::select(f4::abs(side_out) < f4::abs(side), side, side_out);
        const Float4 left = mid + side_out;
        const Float4 right = mid - side_out;
        for (int x = 0; x < 4; ++x) {
            out[x][2 * i] = left[x];
            out[x][2 * i + 1] = right[x];
        }
        if (i == save_at) keep_state(saved_envelope, saved_gain, saved_ramp);
    }
    keep_state(sb_envelope, sb_gain, sb_ramp);
}

void StereoBoostBands::process(const float* block) {
    frame_parity ^= 1;
    check_band_table();
    if (!ready_for(block, "StereoBoostBands::process: window tables")) return;

    const int n = frame_size;
    analyze(block);
    std::memcpy(sb_envelope, saved_envelope, sizeof sb_envelope);
    std::memcpy(sb_gain, saved_gain, sizeof sb_gain);
    std::memcpy(sb_ramp, saved_ramp, sizeof sb_ramp);
    for (int k = 1; k <= bands; ++k) split_band(k, 1.0f, false);

    // The lowest band passes; the others are boosted.
    std::memcpy(band_output(1), band_signal(frame_parity, 1), sizeof(float) * 2 * static_cast<size_t>(n));
    if (!boost_active)
        for (int k = 2; k <= bands; ++k)
            std::memcpy(band_output(k), band_signal(frame_parity, k), sizeof(float) * 2 * static_cast<size_t>(n));
    else if (lanes_across_bands)
        boost_bands_in_lanes();
    else
        for (int k = 2; k <= bands; ++k) boost_band(k);

    for (int f = 0; f < n; ++f) {
        float l = 0.0f, r = 0.0f;
        for (int k = 1; k <= bands; ++k) {
            const float* o = band_output(k);
            l += o[2 * f];
            r += o[2 * f + 1];
        }
        result_buffer[4 * f] = l;
        result_buffer[4 * f + 2] = r;
    }
    processed = 1;
}
