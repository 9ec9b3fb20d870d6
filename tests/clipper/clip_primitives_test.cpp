// The clipping primitives, each checked on known values and by the levels
// it holds.
#include "clipper/clip_primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "filters/filter_fixture.h"

namespace {

struct Residuals {
    std::vector<float> values = std::vector<float>(4 * clip_max_frames, 0.0f);
};

EnvelopeClipper clipper_with(Residuals& r, float p, float q, uint8_t strict) {
    EnvelopeClipper c;
    c.positive_peak_factor = p;
    c.negative_peak_factor = q;
    c.strict_clip = strict;
    c.residual = r.values.data();
    return c;
}

}  // namespace

// One sample through clip_to_envelope at level 1, envelope 1.
struct EnvelopeCase {
    const char* name;
    float p, q;
    uint8_t strict;
    bool force;
    ClipForm form;
    float softness;
    float floor;
    float residual_before;
    float x;
    float expected;
    float expected_residual;  // -1: the residual is not touched
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class EnvelopeClipForms : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeClipForms, OneSampleAtLevelOne) {
    const EnvelopeCase& c = GetParam();
    Residuals r;
    r.values[0] = c.residual_before;
    EnvelopeClipper clip = clipper_with(r, c.p, c.q, c.strict);
    float x = c.x;
    const float env = 1.0f;
    clip.clip(&x, &env, 1, 1.0f, c.floor, c.form, c.force, c.softness);
    EXPECT_NEAR(x, c.expected, 1e-6f);
    if (c.expected_residual >= 0.0f) {
        EXPECT_NEAR(r.values[0], c.expected_residual, 1e-6f);
    } else {
        EXPECT_EQ(r.values[0], c.residual_before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EnvelopeClipForms,
    ::testing::Values(
        // Hard: each sign at its own factor, the residual what was cut.
        EnvelopeCase{"hard_positive", 1.5f, 1.0f, 0, false, ClipForm::hard, 0.0f, 0.0f, 7.0f, 2.0f, 1.5f, 0.5f},
        EnvelopeCase{"hard_negative", 1.5f, 1.0f, 0, false, ClipForm::hard, 0.0f, 0.0f, 7.0f, -2.0f, -1.0f, 1.0f},
        // Soft, residual 0, overshoot 0.25 (k = 0.6): a third of it comes off again.
        EnvelopeCase{"soft_small", 1.0f, 1.0f, 1, false, ClipForm::soft, 0.1f, 0.0f, 0.0f, 1.25f, 1.0f - 0.25f / 3.0f,
                     0.25f + 0.25f / 3.0f},
        // A huge overshoot pushes back by at most the level: never past zero.
        EnvelopeCase{"soft_huge", 1.0f, 1.0f, 1, false, ClipForm::soft, 0.1f, 0.0f, 0.0f, 100.0f, 0.0f, 100.0f},
        EnvelopeCase{"soft_huge_negative", 1.0f, 1.0f, 1, false, ClipForm::soft, 0.1f, 0.0f, 0.0f, -100.0f, 0.0f,
                     100.0f},
        // Symmetric shortcut: mirrored about the level, not below the floor.
        EnvelopeCase{"mirror", 1.0f, 1.0f, 0, false, ClipForm::hard, 0.0f, 0.5f, 3.0f, 1.3f, 0.7f, -1.0f},
        EnvelopeCase{"mirror_floor", 1.0f, 1.0f, 0, false, ClipForm::hard, 0.0f, 0.5f, 3.0f, 1.8f, 0.5f, -1.0f},
        EnvelopeCase{"mirror_negative", 1.0f, 1.0f, 0, false, ClipForm::hard, 0.0f, 0.5f, 3.0f, -1.3f, -0.7f, -1.0f},
        EnvelopeCase{"under_level", 1.0f, 1.0f, 0, false, ClipForm::hard, 0.0f, 0.5f, 3.0f, 0.9f, 0.9f, -1.0f},
        // Strict or forced, factors of 1 still take the general (hard) form.
        EnvelopeCase{"strict", 1.0f, 1.0f, 1, false, ClipForm::hard, 0.0f, 0.5f, 3.0f, 1.3f, 1.0f, 0.3f},
        EnvelopeCase{"forced", 1.0f, 1.0f, 0, true, ClipForm::hard, 0.0f, 0.5f, 3.0f, 1.3f, 1.0f, 0.3f}),
    [](const auto& info) { return std::string(info.param.name); });

// Every form, at 1x, 2x (one envelope value per sample pair) and 4x, holds
// loud noise within level x envelope.
TEST(EnvelopeClip, EveryFormHoldsItsLevelAtEveryRate) {
    constexpr int n = 1024;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> loud(-5.0f, 5.0f), shape(0.05f, 1.0f);
    std::vector<float> env(2 * n);
    for (float& e : env) e = shape(rng);
    const float level = 0.8f;
    struct Run {
        const char* name;
        int rate;
        float p, q;
        uint8_t strict;
        ClipForm form;
    };
    for (const Run& run :
         {Run{"hard 1x", 1, 1.2f, 0.9f, 1, ClipForm::hard}, Run{"soft 1x", 1, 1.0f, 1.0f, 1, ClipForm::soft},
          Run{"mirror 1x", 1, 1.0f, 1.0f, 0, ClipForm::hard}, Run{"hard 4x", 4, 0.9f, 1.2f, 1, ClipForm::hard},
          Run{"soft 4x", 4, 1.0f, 1.0f, 1, ClipForm::soft}, Run{"mirror 4x", 4, 1.0f, 1.0f, 0, ClipForm::soft},
          Run{"mirror 2x", 2, 1.0f, 1.0f, 0, ClipForm::hard}, Run{"hard 2x", 2, 1.1f, 0.8f, 0, ClipForm::hard}}) {
        SCOPED_TRACE(run.name);
        Residuals r;
        EnvelopeClipper clip = clipper_with(r, run.p, run.q, run.strict);
        std::vector<float> x(4 * n);
        for (float& v : x) v = loud(rng);
        auto env_of = [&](int s) { return run.rate == 4 ? env[s / 4] : env[s]; };
        if (run.rate == 1) clip.clip(x.data(), env.data(), n, level, 0.3f, run.form, false, 0.2f);
        if (run.rate == 4) clip.clip_4x(BlockPart::whole, x.data(), env.data(), n, level, 0.3f, run.form, false, 0.2f);
        if (run.rate == 2 && run.p == 1.0f) reflect_to_envelope(x.data(), env.data(), 2 * n, level, 0.3f);
        if (run.rate == 2 && run.p != 1.0f)
            clamp_to_envelope(x.data(), env.data(), 2 * n, level * run.p, level * run.q);
        const int samples = run.rate * n;
        for (int s = 0; s < samples; ++s) {
            ASSERT_LE(x[s], level * run.p * env_of(s) * 1.000001f) << s;
            ASSERT_GE(x[s], -level * run.q * env_of(s) * 1.000001f) << s;
        }
    }
}

TEST(EnvelopeClip, FourTimesRateClipsOnlyItsHalf) {
    constexpr int n = 64;
    Residuals r;
    EnvelopeClipper clip = clipper_with(r, 1.0f, 1.0f, 1);
    std::vector<float> env(n, 1.0f);
    for (BlockPart part : {BlockPart::first_half, BlockPart::second_half}) {
        std::vector<float> x(4 * n, 3.0f);
        clip.clip_4x(part, x.data(), env.data(), n, 1.0f, 0.0f, ClipForm::hard, false, 0.0f);
        const int clipped_from = part == BlockPart::first_half ? 0 : 2 * n;
        for (int s = 0; s < 4 * n; ++s)
            EXPECT_EQ(x[s], s >= clipped_from && s < clipped_from + 2 * n ? 1.0f : 3.0f) << s;
    }
}

// The spectral magnitude clip holds each bin to its limit, keeps phases,
// and with a zero limit (dirt 0 over a silent bin) adds nothing there.
TEST(SpectrumMagnitudes, EveryBinHeldToItsLimit) {
    constexpr int n = 64;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> v(-100.0f, 100.0f), l(0.0f, 80.0f);
    for (DcBin dc : {DcBin::keep, DcBin::limit}) {
        std::vector<float> x(n + 2), limit(n + 2);
        for (int j = 0; j <= n / 2; ++j) {
            x[2 * j] = v(rng);
            x[2 * j + 1] = j == 0 || j == n / 2 ? 0.0f : v(rng);
            limit[2 * j] = limit[2 * j + 1] = j % 5 == 0 ? 0.0f : l(rng);
        }
        x[0] = 1e6f;  // a huge DC bin
        const std::vector<float> before = x;
        clip_spectrum_magnitudes(x.data(), limit.data(), n, 1.0f, dc);
        EXPECT_EQ(x[0], dc == DcBin::keep ? 1e6f : 0.0f);
        for (int j = 1; j <= n / 2; ++j) {
            const float m = bin_magnitude(x.data(), j);
            EXPECT_LE(m, limit[2 * j] * 1.00001f + 1e-6f) << j;
            if (limit[2 * j] == 0.0f) {
                EXPECT_EQ(m, 0.0f) << j;
            }
            // Phase kept: a positive multiple of the bin before.
            EXPECT_GE(x[2 * j] * before[2 * j] + x[2 * j + 1] * before[2 * j + 1], 0.0f) << j;
            if (bin_magnitude(before.data(), j) <= limit[2 * j]) {
                EXPECT_EQ(x[2 * j], before[2 * j]) << j;
            }
        }
        // A scale widens every limit alike.
        std::vector<float> y = before;
        clip_spectrum_magnitudes(y.data(), limit.data(), n, 2.0f, dc);
        for (int j = 1; j <= n / 2; ++j) EXPECT_LE(bin_magnitude(y.data(), j), 2.0f * limit[2 * j] * 1.00001f + 1e-6f);
    }
}

namespace {

// The plain per-bin forms the clipper's vector loops must match bit for bit.
void plain_clip_spectrum_magnitudes(float* x, const float* limit, int n, float scale, DcBin dc) {
    const float dc_real = x[0];
    for (int j = 0; j <= n / 2; ++j) {
        const float m = std::sqrt(x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1]) + 1e-10f;
        const float l = scale == 1.0f ? limit[2 * j] : scale * limit[2 * j];
        if (l >= m) continue;
        const float g = l / m;
        x[2 * j] *= g;
        x[2 * j + 1] *= g;
    }
    if (dc == DcBin::keep) x[0] = dc_real;
}

// Floats that stress a per-bin loop: every exponent, signed zeros, subnormals,
// infinities, NaN, and values equal to their neighbour (a bin at its limit).
std::vector<float> awkward_floats(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> kind(0, 15);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-140, 120);
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i) {
        switch (kind(rng)) {
            case 0: v[i] = 0.0f; break;
            case 1: v[i] = -0.0f; break;
            case 2: v[i] = 1e-41f; break;
            case 3: v[i] = (i % 2 ? 1.0f : -1.0f) * INFINITY; break;
            case 4: v[i] = NAN; break;
            case 5: v[i] = i > 0 ? v[i - 1] : 1.0f; break;
            default: v[i] = std::ldexp(mantissa(rng), exponent(rng) / 4); break;
        }
    }
    return v;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

}  // namespace

// The vector loops (four bins side by side) give the plain loop's bits on
// every size, with and without a scale, on awkward spectra and limits.
TEST(SpectrumMagnitudes, VectorLoopsMatchThePlainFormBitForBit) {
    unsigned seed = 1;
    for (int n : {2, 4, 8, 16, 64, 512, 4096}) {
        for (float scale : {1.0f, 1.005f, 0.5f}) {
            for (DcBin dc : {DcBin::keep, DcBin::limit}) {
                const std::vector<float> x = awkward_floats(n + 2, seed++);
                std::vector<float> limit = awkward_floats(n + 2, seed++);
                // Half the limits near the bins' magnitudes, so both outcomes occur.
                for (int j = 0; j <= n / 2; j += 2) limit[2 * j] = std::fabs(x[2 * j]) * (j % 4 ? 1.0f : 0.999f);
                std::vector<float> fast = x, plain = x;
                clip_spectrum_magnitudes(fast.data(), limit.data(), n, scale, dc);
                plain_clip_spectrum_magnitudes(plain.data(), limit.data(), n, scale, dc);
                EXPECT_TRUE(same_bits(fast, plain)) << n << " " << scale;

                std::vector<float> magnitudes(n / 2 + 1), pairs(n + 2), plain_magnitudes(n / 2 + 1), plain_pairs(n + 2);
                bin_magnitudes(x.data(), n / 2 + 1, 1e-8f, magnitudes.data());
                bin_magnitude_pairs(x.data(), n / 2 + 1, 1e-8f, pairs.data());
                for (int j = 0; j <= n / 2; ++j) {
                    plain_magnitudes[j] = std::sqrt(x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1]) + 1e-8f;
                    plain_pairs[2 * j] = plain_pairs[2 * j + 1] = plain_magnitudes[j];
                }
                EXPECT_TRUE(same_bits(magnitudes, plain_magnitudes)) << n;
                EXPECT_TRUE(same_bits(pairs, plain_pairs)) << n;

                // The block pass against a reference spectrum.
                std::vector<float> y = awkward_floats(n + 2, seed++), plain_y = y;
                hold_to_reference_spectrum(y.data(), x.data(), n, scale);
                for (int j = 0; j <= n / 2; ++j) {
                    const float r = std::sqrt(x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1]) + 1e-10f;
                    const float m =
                        std::sqrt(plain_y[2 * j] * plain_y[2 * j] + plain_y[2 * j + 1] * plain_y[2 * j + 1]) + 1e-10f;
                    const float g = std::min(1.0f, scale * r / m);
                    plain_y[2 * j] *= g;
                    plain_y[2 * j + 1] *= g;
                }
                EXPECT_TRUE(same_bits(y, plain_y)) << n;
            }
        }
    }
}

namespace {

// The plain per-sample soft and hard forms of the general clip.
float plain_clip_sample(float x, float lo, float hi, float& residual, float k, ClipForm form) {
    const float c = std::max(-lo, std::min(hi, x));
    if (form == ClipForm::hard) {
        residual = std::fabs(x - c);
        return c;
    }
    const float o = x - c;
    const float q = std::min(std::fabs(o) / (residual + 1.0f), k);
    const float s = (1.0f / (1.0f - q) - 1.0f) * o;
    const float t = std::max(-std::fabs(c), std::min(std::fabs(c), s));
    residual = std::fabs(o + t);
    return c - t;
}

}  // namespace

// The general clip's vector loops (with their shortcut for vectors that do
// not overshoot) give the plain per-sample form's bits, samples and
// residuals, at both rates, on awkward samples, envelopes and residuals; an
// odd block leaves the wide loops a remainder, and a negative softness limit
// (no shortcut allowed) keeps to the four-lane form.
TEST(EnvelopeClip, VectorLoopsMatchThePlainFormBitForBit) {
    struct Case {
        int n;
        float softness;
    };
    unsigned seed = 100;
    for (const Case& c : {Case{256, 0.2f}, Case{255, 0.2f}, Case{256, -0.7f}}) {
        const int n = c.n;
        for (ClipForm form : {ClipForm::hard, ClipForm::soft}) {
            for (int rate : {1, 4}) {
                for (int round = 0; round < 4; ++round) {
                    std::vector<float> x = awkward_floats(rate * n, seed++);
                    // Mostly ordinary programme, so that whole vectors stay inside.
                    std::mt19937 rng(seed++);
                    std::uniform_real_distribution<float> v(-1.5f, 1.5f);
                    for (size_t i = 0; i < x.size(); ++i)
                        if ((i / 8) % 3 != 0) x[i] = round == 3 ? 0.1f * v(rng) : v(rng);
                    std::vector<float> env = awkward_floats(n + 3, seed++);
                    for (int i = 0; i < n; ++i)
                        if (i % 5 != 0) env[i] = std::fabs(v(rng)) + 0.25f;
                    std::vector<float> start_residual = awkward_floats(rate * n, seed++);
                    for (float& r : start_residual) r = std::fabs(r);
                    Residuals r;
                    std::copy(start_residual.begin(), start_residual.end(), r.values.begin());
                    EnvelopeClipper clip = clipper_with(r, 1.1f, 0.9f, 1);
                    std::vector<float> fast = x, plain = x, plain_residual = start_residual;
                    const float level = 0.8f;
                    const float softness = c.softness;
                    const float k = std::min(0.5f + softness, 0.875f);
                    if (rate == 1)
                        clip.clip(fast.data(), env.data(), n, level, 0.3f, form, false, softness);
                    else
                        clip.clip_4x(BlockPart::whole, fast.data(), env.data(), n, level, 0.3f, form, false, softness);
                    for (int i = 0; i < rate * n; ++i) {
                        const float e = env[i / rate];
                        plain[i] = plain_clip_sample(plain[i], level * 0.9f * e, level * 1.1f * e, plain_residual[i], k,
                                                     form);
                    }
                    EXPECT_TRUE(same_bits(fast, plain)) << n << " " << rate << " " << round;
                    const std::vector<float> residual(r.values.begin(), r.values.begin() + rate * n);
                    EXPECT_TRUE(same_bits(residual, plain_residual)) << n << " " << rate << " " << round;
                }
            }
        }
    }
}

// The tone smoothing holds a bin next to a flagged tone back to the tone's
// own share of its second limit, and leaves bins outside 150 Hz .. 4.5 kHz.
TEST(SpectrumMagnitudes, ToneSmoothingHoldsNeighboursOfATone) {
    constexpr int n = 4096;
    constexpr float rate = 44100.0f;
    std::vector<float> x(n + 2, 0.0f), limit(n + 2, 1e9f), second(n + 2, 1000.0f), magnitudes(n / 2 + 1);
    std::vector<uint8_t> flags(n / 2 + 1, 0);
    const int tone = 93;  // about 1 kHz
    flags[tone] = 1;
    x[2 * tone] = 500.0f;       // the tone at half its second limit
    x[2 * (tone + 1)] = 900.0f; // a neighbour far above that share
    x[2 * 30] = 900.0f;         // below 150 Hz, with no tone near
    x[2 * 1000] = 900.0f;       // above 4.5 kHz
    ToneSmoothing smoothing;
    smoothing.tone_flags = flags.data();
    smoothing.bin_magnitudes = magnitudes.data();
    smoothing.clip(x.data(), limit.data(), second.data(), n, 1.0f, DcBin::keep, n, rate);
    EXPECT_FLOAT_EQ(x[2 * tone], 500.0f);
    EXPECT_LT(x[2 * (tone + 1)], 900.0f);
    EXPECT_GE(x[2 * (tone + 1)], 500.0f - 1.0f);  // never below the tone's own share
    EXPECT_FLOAT_EQ(x[2 * 30], 900.0f);
    EXPECT_FLOAT_EQ(x[2 * 1000], 900.0f);
    // Without a second table only the plain limiting runs.
    std::vector<float> y(n + 2, 0.0f);
    y[2 * (tone + 1)] = 900.0f;
    smoothing.clip(y.data(), limit.data(), nullptr, n, 1.0f, DcBin::keep, n, rate);
    EXPECT_FLOAT_EQ(y[2 * (tone + 1)], 900.0f);
}

namespace {

// The tone smoothing's neighbour search in its plain form: every bin looks
// at every neighbour within the half width (after the plain limiting).
void plain_tone_smoothing(float* x, const float* limit, const float* second, const uint8_t* flags, int n, int w,
                          float rate) {
    plain_clip_spectrum_magnitudes(x, limit, n, 1.0f, DcBin::keep);
    float kernel[2 * ToneSmoothing::max_width + 1];
    for (int j = 0; j <= 2 * w; ++j) {
        const float d = static_cast<float>(w + 1 - std::abs(j - w)) * 1.25f / static_cast<float>(w);
        kernel[j] = std::sin(1.57f * std::min(1.0f, d));
    }
    const int half = n / 2;
    const int b150 = std::max(frequency_bin(n, rate, 150.0f), w);
    const int b350 = std::max(frequency_bin(n, rate, 350.0f), w);
    const int b3500 = std::min(frequency_bin(n, rate, 3500.0f), half - w);
    const int b4500 = std::min(frequency_bin(n, rate, 4500.0f), half - w);
    std::vector<float> m(half + 1);
    for (int j = 0; j < w + b4500; ++j) m[j] = std::sqrt(x[2 * j] * x[2 * j] + x[2 * j + 1] * x[2 * j + 1]) + 1e-8f;
    for (int j = b150; j < b4500; ++j) {
        float r = 1.0f;
        if (j < b350)
            r = static_cast<float>(j - b150 + 1) / static_cast<float>(b350 - b150);
        else if (j > b3500)
            r = static_cast<float>(b4500 - j) / static_cast<float>(b4500 - b3500);
        float strongest = -1.0f, ratio = 1.0f, headroom = 0.0f;
        for (int d = -w; d <= w; ++d) {
            const int b = j + d;
            if (!flags[b]) continue;
            const float kd = r * kernel[w + d];
            const float l2 = second[2 * b];
            if (kd * l2 > strongest) {
                strongest = kd * l2;
                ratio = m[b] / l2;
            }
            headroom = std::max(headroom, kd * (l2 - m[b]));
        }
        const float l = second[2 * j];
        if (m[j] / l > ratio) {
            const float a = std::min(l - ratio * l, headroom);
            const float g = std::min(1.0f, (l - a) / m[j]);
            x[2 * j] *= g;
            x[2 * j + 1] *= g;
        }
    }
}

}  // namespace

// The smoothing's skip of bins without a flagged neighbour gives the plain
// search's bits: sparse and dense flags, flags at the band's edges, every
// half width, on awkward spectra and limits.
TEST(SpectrumMagnitudes, ToneSmoothingMatchesThePlainSearchBitForBit) {
    constexpr int n = 4096;
    constexpr float rate = 44100.0f;
    unsigned seed = 500;
    for (int every : {1, 3, 17, 97}) {
        for (float width : {1.0f, 2.0f, 4.0f}) {
            std::vector<float> x = awkward_floats(n + 2, seed++);
            std::vector<float> second = awkward_floats(n + 2, seed++);
            std::mt19937 rng(seed++);
            std::uniform_real_distribution<float> v(0.0f, 2000.0f);
            for (int i = 0; i < n + 2; ++i) {
                if (i % 7 != 0) x[i] = v(rng) - 1000.0f;
                if (i % 11 != 0) second[i] = v(rng);
            }
            std::vector<float> limit(n + 2, 1500.0f);
            std::vector<uint8_t> flags(n / 2 + 1, 0);
            for (int j = 0; j <= n / 2; j += every) flags[j] = 1;
            const int b150 = frequency_bin(n, rate, 150.0f);
            const int b4500 = frequency_bin(n, rate, 4500.0f);
            for (int j : {b150 - 4, b150 + 4, b4500 - 1, b4500 + 3}) flags[j] = 1;
            std::vector<float> magnitudes(n / 2 + 8), plain = x;
            ToneSmoothing smoothing;
            smoothing.tone_width_limit = width;
            smoothing.tone_flags = flags.data();
            smoothing.bin_magnitudes = magnitudes.data();
            smoothing.clip(x.data(), limit.data(), second.data(), n, 1.0f, DcBin::keep, n, rate);
            plain_tone_smoothing(plain.data(), limit.data(), second.data(), flags.data(), n,
                                 static_cast<int>(width), rate);
            EXPECT_TRUE(same_bits(x, plain)) << every << " " << width;
        }
    }
}

// The band mask's edges, on a spectrum of ones: zero up to f1, a rise that
// starts at 0, flat, a fall that starts at 1, zero up to and with Nyquist.
TEST(SpectrumBandMask, EdgesAndRamps) {
    constexpr int n = 4096;
    constexpr float rate = 44100.0f;
    const std::vector<float> ones(n + 2, 1.0f);
    std::vector<float> x(n + 2);
    spectrum_band_mask(ones.data(), x.data(), n, rate, 0.0f, 200.0f, 250.0f, -1.0f);
    const int k200 = frequency_bin(n, rate, 200.0f), k250 = frequency_bin(n, rate, 250.0f);
    EXPECT_EQ(k200, 18);
    EXPECT_EQ(x[0], 0.0f);  // the rise starts at 0 on the DC bin
    EXPECT_FLOAT_EQ(x[2 * 1], 1.0f / 19.0f);
    for (int j = k200; j < k250; ++j) EXPECT_EQ(x[2 * j], 1.0f) << j;
    // f3 to the Nyquist bin: a fall from 1, then only the Nyquist bin zero.
    EXPECT_EQ(x[2 * k250], 1.0f);
    EXPECT_LT(x[2 * (n / 2 - 1)], 0.01f);
    EXPECT_GT(x[2 * (n / 2 - 1)], 0.0f);
    EXPECT_EQ(x[n], 0.0f);
    // Edges without ramps: a plain pass band from bin(1 kHz) below bin(2 kHz).
    spectrum_band_mask(ones.data(), x.data(), n, rate, 1000.0f, 1000.0f, 2000.0f, 2000.0f);
    const int k1000 = frequency_bin(n, rate, 1000.0f), k2000 = frequency_bin(n, rate, 2000.0f);
    for (int j = 0; j <= n / 2; ++j) EXPECT_EQ(x[2 * j], j >= k1000 && j < k2000 ? 1.0f : 0.0f) << j;
}

namespace {

// The band mask in its plain form: every bin written through a guard on the
// Nyquist bin, the stretches in order.
void plain_band_mask(const float* src, float* dst, int n, float rate, float f1, float f2, float f3, float f4) {
    const int half = n / 2;
    const int k1 = frequency_bin(n, rate, f1), k2 = frequency_bin(n, rate, f2);
    const int k3 = frequency_bin(n, rate, f3), k4 = frequency_bin(n, rate, f4);
    auto put = [&](int j, float g) {
        if (j > half) return;
        dst[2 * j] = src[2 * j] * g;
        dst[2 * j + 1] = src[2 * j + 1] * g;
    };
    for (int j = 0; j < std::min(k1, half + 1); ++j) put(j, 0.0f);
    if (k1 < k2) {
        const float step = 1.0f / static_cast<float>(k2 - k1 + 1);
        float g = 0.0f;
        for (int j = k1; j < k2 && j <= half; ++j, g += step) put(j, g);
    }
    for (int j = std::max(k2, 0); j < k3 && j <= half; ++j) put(j, 1.0f);
    if (k3 < k4) {
        const float step = 1.0f / static_cast<float>(k4 - k3 + 1);
        float g = 1.0f;
        for (int j = k3; j < k4 && j <= half; ++j, g -= step) put(j, g);
    }
    for (int j = k4; j <= half; ++j) put(j, 0.0f);
}

}  // namespace

// The mask gives the plain form's bits, in place and into another row, with
// edges in order, crossing, equal, at and beyond Nyquist, on awkward bins.
TEST(SpectrumBandMask, MatchesThePlainFormBitForBit) {
    constexpr int n = 1024;
    constexpr float rate = 44100.0f;
    const float edges[][4] = {{0, 200, 250, -1},      {1000, 1000, 2000, 2000}, {3000, 500, 200, 4000},
                              {400, 600, 3000, 4000}, {-1, -1, -1, -1},         {30000, 40000, 50000, 60000},
                              {0, 0, 150, 200},       {5000, 100, 22050, 300}};
    unsigned seed = 900;
    for (const auto& e : edges) {
        const std::vector<float> x = awkward_floats(n + 2, seed++);
        std::vector<float> fast(n + 2, 7.0f), plain(n + 2, 7.0f), fast_in = x, plain_in = x;
        spectrum_band_mask(x.data(), fast.data(), n, rate, e[0], e[1], e[2], e[3]);
        plain_band_mask(x.data(), plain.data(), n, rate, e[0], e[1], e[2], e[3]);
        EXPECT_TRUE(same_bits(fast, plain)) << e[0] << " " << e[2];
        spectrum_band_mask(fast_in.data(), fast_in.data(), n, rate, e[0], e[1], e[2], e[3]);
        plain_band_mask(plain_in.data(), plain_in.data(), n, rate, e[0], e[1], e[2], e[3]);
        EXPECT_TRUE(same_bits(fast_in, plain_in)) << e[0] << " " << e[2];
    }
}

// The band as time samples: of three tones only the one inside passes.
TEST(SpectrumBandMask, BandPassKeepsOnlyTheToneInside) {
    TestBus bus;
    constexpr int k = 12, n = 1 << k;
    std::vector<float> x(n + 2);
    for (int i = 0; i < n; ++i)
        x[i] = 1000.0f * std::sin(2 * M_PI * 20 * i / n) + 1000.0f * std::sin(2 * M_PI * 200 * i / n) +
               1000.0f * std::sin(2 * M_PI * 900 * i / n);
    forward_fft(x.data(), k, bus.bus.fft_work);
    std::vector<float> y(n + 2);
    // 20 and 900 bins lie outside 1 kHz .. 4 kHz; bin 200 (2.15 kHz) inside.
    band_pass_to_time(x.data(), y.data(), k, 44100.0f, 1000.0f, 1100.0f, 4000.0f, 4100.0f, bus.bus.fft_work);
    double err = 0.0;
    for (int i = 0; i < n; ++i) err = std::max(err, std::fabs(y[i] - 1000.0 * std::sin(2 * M_PI * 200 * i / n)));
    EXPECT_LT(err, 0.05);
}
