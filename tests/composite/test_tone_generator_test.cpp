#include "composite/test_tone_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../filters/filter_fixture.h"
#include "composite/composite_encoder.h"
#include "engine/engine.h"
#include "stage/composite_record.h"

namespace {

// Amplitude of the `hz` component of `x` at `rate`.
double tone_amplitude(const std::vector<double>& x, double hz, double rate) {
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double a = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(a);
        im += x[i] * std::sin(a);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

std::vector<double> tones(TestToneGenerator& g, int index, int count) {
    std::vector<double> x(count);
    for (double& v : x) v = g.next_sample(test_tone_frequency(index));
    return x;
}

}  // namespace

// The oscillator plays each table frequency at full scale (32767); the
// subcarrier band plays at its image around 38 kHz unless the tone goes to
// both channels; frequencies at or above half the rate give a constant.
TEST(TestToneGenerator, TonesAtTheirFrequenciesAndLevels) {
    EXPECT_EQ(test_tone_frequency(-1), 192000.0f);
    EXPECT_EQ(test_tone_frequency(20), 192000.0f);
    EXPECT_EQ(test_tone_frequency(11), 19000.0f);
    TestBus bus;
    auto g = std::make_unique<TestToneGenerator>(bus.bus);
    struct Case {
        float rate;
        int index;
        int mode;
        double hz;  // heard frequency; negative: the constant level
    };
    const Case cases[] = {
        {44100.0f, 1, 2, 20.0},        {44100.0f, 7, 2, 1280.0},       {44100.0f, 10, 3, 10240.0},
        {44100.0f, 11, 2, 19000.0},    {44100.0f, 12, 2, 15000.0},     {44100.0f, 14, 7, 5000.0},
        {44100.0f, 12, 1, -1.0},       {44100.0f, 19, 2, -1.0},        {192000.0f, 13, 1, 28000.0},
        {192000.0f, 13, 2, 10000.0},   {192000.0f, 19, 1, 57000.0},    {192000.0f, 16, 3, 5000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " index " << c.index << " mode " << c.mode);
        g->load_defaults();
        g->sample_rate = c.rate;
        g->tone_mode = c.mode;
        const std::vector<double> x = tones(*g, c.index, static_cast<int>(c.rate));  // one second
        if (c.hz < 0.0) {
            for (double v : x) ASSERT_FLOAT_EQ(static_cast<float>(v), 21283.994f);
            continue;
        }
        EXPECT_NEAR(tone_amplitude(x, c.hz, c.rate), 32767.0, 3.0);
        double peak = 0.0;
        for (double v : x) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, 32767.0);
        EXPECT_LE(g->tone_phase, 6.2831854820251465);
        EXPECT_GE(g->tone_phase, 0.0);
    }
    // 0 Hz (and 38 kHz, folded to 0) holds the phase: 0 after the defaults.
    g->load_defaults();
    g->tone_mode = 2;
    EXPECT_EQ(g->next_sample(0.0f), 0.0f);
    EXPECT_EQ(g->next_sample(38000.0f), 0.0f);
    // The phase advances before the sine.
    g->sample_rate = 44100.0f;
    EXPECT_FLOAT_EQ(g->next_sample(1000.0f), static_cast<float>(std::sin((1000.0f / 44100.0f) * 6.2831855f) * 32767));
}

// The encoder routes the pair's tone: both channels (no pilot, full scale),
// left only, or anti-phase; mode -1 mutes the right channel.
TEST(TestToneGenerator, EncoderRoutesTheTone) {
    auto e = std::make_unique<Engine>(1);
    e->composite_worker_allowed = 0;
    e->FmEnab = e->FmEncSte = 1;
    e->reconfigure(44100.0f, 0);
    TestToneGenerator& g = *e->test_tone_generator;
    struct Case {
        int mode;
        float left_sign;   // the left output is this times the tone (0: the programme)
        float right_sign;  // likewise for the right
    };
    const Case cases[] = {{1, 1.0f, 1.0f}, {2, 1.0f, 0.0f}, {3, 1.0f, -1.0f}, {7, 1.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g.tone_mode = c.mode;
        g.tone_index = 7;  // 1280 Hz
        for (int pair = 0; pair < 100; ++pair) {
            CompositeRecord r;
            r.first = 1;
            r.processed = r.deemphasized = 1000.0f;
            const double phase_before = g.tone_phase;
            const float left = e->composite_encoder.encode_sample(*e, r);
            const float tone = e->composite_encoder.test_tone_sample;
            EXPECT_NE(g.tone_phase, phase_before);
            const float right = e->composite_encoder.encode_sample(*e, r);
            if (c.mode == 1) {
                // No stereo encoding: each call its own channel, the tone at full scale.
                EXPECT_EQ(left, tone);
                EXPECT_EQ(right, tone);
            } else if (c.mode == 7) {
                // Stereo stays on: the multiplex of the previous pair with the pilot.
                EXPECT_EQ(left, right);
            } else {
                // Stereo on: both calls carry the previous pair's sum with the pilot.
                EXPECT_EQ(left, right);
            }
        }
    }
    // Without stereo encoding the channels show the routing itself.
    e->FmEncSte = 0;
    e->reconfigure(44100.0f, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "no stereo, mode " << c.mode);
        g.tone_mode = c.mode;
        for (int pair = 0; pair < 50; ++pair) {
            CompositeRecord r;
            r.first = 1;
            r.processed = r.deemphasized = 1000.0f;
            const float left = e->composite_encoder.encode_sample(*e, r);
            const float tone = e->composite_encoder.test_tone_sample;
            const float right = e->composite_encoder.encode_sample(*e, r);
            EXPECT_EQ(left, tone);
            EXPECT_EQ(right, c.right_sign == 2.0f ? 1000.0f : c.right_sign * tone);
        }
    }
    g.tone_mode = -1;
    CompositeRecord r;
    r.first = 1;
    r.processed = r.deemphasized = 1000.0f;
    EXPECT_EQ(e->composite_encoder.encode_sample(*e, r), 1000.0f);
    EXPECT_EQ(e->composite_encoder.encode_sample(*e, r), 0.0f);
}

// The response on a packed spectrum: flat by default (bin N/2 cleared);
// mode 4 keeps the lower sideband of 38 kHz doubled and removes the upper;
// a gain and phase at the points interpolate linearly between them.
TEST(TestToneGenerator, ResponseShapesThePackedSpectrum) {
    TestBus bus;
    auto g = std::make_unique<TestToneGenerator>(bus.bus);
    g->sample_rate = 192000.0f;
    const int n = g->frame_size;
    ASSERT_EQ(n, 8192);
    std::vector<float> packed(4 * (n / 2 + 1));
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = 1.0f + 0.001f * static_cast<float>(i % 97);
    const std::vector<float> original = packed;
    g->apply_response(packed.data());
    for (int i = 0; i < 4 * (n / 2); ++i) ASSERT_EQ(packed[i], original[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(packed[4 * (n / 2) + i], 0.0f);

    auto bin = [&](double hz) { return static_cast<int>(hz * n / 192000.0); };
    packed = original;
    g->tone_mode = TestToneGenerator::lower_sideband;
    g->apply_response(packed.data());
    EXPECT_FLOAT_EQ(packed[4 * bin(28000)], 2.0f * original[4 * bin(28000)]);
    EXPECT_FLOAT_EQ(packed[4 * bin(48000) + 2], 0.0f);
    EXPECT_FLOAT_EQ(packed[4 * bin(10240)], original[4 * bin(10240)]);

    // Gain 0.5 and a phase of half a turn at 1280 Hz (point 7): the bin
    // there is halved and turned over.
    packed = original;
    g->tone_mode = 0;
    g->gain_points[6] = 0.5f;
    g->phase_points[6] = 1.0f;
    g->apply_response(packed.data());
    const int b = bin(1280);
    EXPECT_NEAR(packed[4 * b], -0.5f * original[4 * b], 1e-5f);
    EXPECT_NEAR(packed[4 * b + 3], -0.5f * original[4 * b + 3], 1e-5f);
    // Halfway to 2560 Hz the gain is 0.75.
    const int mid = (bin(1280) + bin(2560)) / 2;
    const float t = static_cast<float>(mid - b) / static_cast<float>(bin(2560) - b);
    EXPECT_NEAR(std::hypot(packed[4 * mid], packed[4 * mid + 1]),
                (0.5f * (1.0f - t) + t) * std::hypot(original[4 * mid], original[4 * mid + 1]), 1e-4f);
}
