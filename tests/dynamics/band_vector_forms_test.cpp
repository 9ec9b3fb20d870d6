// The band compressor's loops that run in vectors across samples, held bit
// for bit against the plain one-sample-at-a-time forms on awkward inputs:
// odd lengths, lengths past the loops' chunks, zeros, subnormals, huge
// values and every band and channel count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dynamics/band_coupling.h"
#include "dynamics/fft_band_compressor.h"

namespace {

// A deterministic mix of ordinary, tiny, subnormal, zero and huge values.
float awkward(uint32_t& state, bool allow_zero) {
    state = state * 1664525u + 1013904223u;
    const uint32_t r = state >> 8;
    switch (r % 9) {
        case 0: return allow_zero ? 0.0f : 1e-30f;
        case 1: return std::numeric_limits<float>::denorm_min() * static_cast<float>(r % 1000 + 1);
        case 2: return 3e37f * static_cast<float>(r % 7 + 1) / 7.0f;
        case 3: return 1e-20f * static_cast<float>(r % 97 + 1);
        default: return static_cast<float>(r % 100000) / 997.0f + 0.01f;
    }
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The plain coupled gain: one sample at a time.
void plain_coupled_gain(const float* row, const float* const* inverse, int bands, int n, float* out) {
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < bands; ++k) sum += row[k] * inverse[k][i];
        out[i] = 1.0f / sum;
    }
}

// The plain channel linking: one sample at a time.
void plain_link_levels(float* rows, int stride, int channels, int n, float s, bool peak) {
    for (int i = 0; i < n; ++i) {
        if (peak) {
            float loudest = rows[i];
            for (int c = 1; c < channels; ++c) loudest = std::max(loudest, rows[c * stride + i]);
            for (int c = 0; c < channels; ++c) {
                float& own = rows[c * stride + i];
                own = std::max(s * own + (1.0f - s) * loudest, own);
            }
        } else {
            float squares = 0.0f;
            for (int c = 0; c < channels; ++c) squares += rows[c * stride + i] * rows[c * stride + i];
            const float common = std::sqrt(squares / static_cast<float>(channels));
            for (int c = 0; c < channels; ++c) {
                float& own = rows[c * stride + i];
                own = s * own + (1.0f - s) * common;
            }
        }
    }
}

constexpr int lengths[] = {1, 7, 16, 255, 257, 1000, 4096};

}  // namespace

TEST(BandVectorForms, CoupledGainMatchesThePlainForm) {
    uint32_t state = 12345;
    for (int bands = 1; bands <= max_coupled_bands; ++bands)
        for (int n : lengths) {
            std::vector<std::vector<float>> inverse(bands, std::vector<float>(n));
            const float* rows[max_coupled_bands];
            float weights[max_coupled_bands];
            for (int k = 0; k < bands; ++k) {
                for (float& v : inverse[k]) v = awkward(state, true);
                rows[k] = inverse[k].data();
                weights[k] = awkward(state, true);
            }
            std::vector<float> fast(n), plain(n);
            coupled_gain(weights, rows, bands, n, fast.data());
            plain_coupled_gain(weights, rows, bands, n, plain.data());
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(same_bits(fast[i], plain[i])) << bands << " bands, n " << n << ", sample " << i;
        }
}

TEST(BandVectorForms, ChannelLinkingMatchesThePlainForm) {
    uint32_t state = 777;
    constexpr int stride = 4128;
    for (bool peak : {true, false})
        for (int channels = 2; channels <= FftBandCompressor::max_channels; ++channels)
            for (int n : lengths)
                for (float s : {0.0f, 0.3f, 0.999f}) {
                    std::vector<float> fast(static_cast<size_t>(channels) * stride);
                    for (float& v : fast) v = awkward(state, true);
                    std::vector<float> plain = fast;
                    link_levels(fast.data(), stride, channels, n, s, peak);
                    plain_link_levels(plain.data(), stride, channels, n, s, peak);
                    for (size_t i = 0; i < fast.size(); ++i)
                        ASSERT_TRUE(same_bits(fast[i], plain[i]))
                            << (peak ? "peak" : "rms") << ", " << channels << " channels, n " << n << ", s " << s
                            << ", at " << i;
                }
}
