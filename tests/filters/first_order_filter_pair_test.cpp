#include "filters/first_order_filter_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "filters/filter_fixture.h"

namespace {

// The coefficient pair of one section for a signed time constant p at the
// strength 1 (each section then runs twice, with t = 2|p|).
void section_pair(double p, double rate, double& a, double& b) {
    if (std::fabs(p) > 4.5) {
        a = b = 0.0;
        return;
    }
    const double t = 2.0 * std::fabs(p);
    const double m = 1.0 - t / (t + 1.0 / rate);
    a = 1.0 - m;
    b = p >= 0 ? m : -m;
}

// Gain of a long run of a constant, and of a 10 kHz tone, on channel 0.
struct Gains {
    double dc, treble;
};

Gains measure(FirstOrderFilterPair& f) {
    float y = 0.0f;
    for (int i = 0; i < 300000; ++i) y = f.process_sample(100.0f, 0);
    Gains g{y / 100.0, 0.0};
    std::vector<float> tone(44100);
    for (int i = 0; i < 44100; ++i) tone[i] = f.process_sample(1000.0f * float(std::sin(2 * M_PI * 10000.0 * i / 44100)), 0);
    g.treble = tone_amplitude(tone.data() + 22050, 0, 22050, 5000, 1) / 1000.0;
    return g;
}

}  // namespace

// With its defaults the pair passes every sample unchanged, before and
// after the coefficients of its default times (both sections off).
TEST(FirstOrderFilterPair, DefaultsAreTransparent) {
    auto f = std::make_unique<FirstOrderFilterPair>();
    const std::vector<float> in = noise(1000, 30000.0f, 2);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(f->process_sample(in[i], int(i % 2)), in[i]) << i;
        f->c1 = f->c2 = 0.0;  // what the default times give
    }
}

// A first time of +0.01 s gives two cascaded shelves of about +6 dB each at
// 0 Hz, -0.01 s two low cuts that remove 0 Hz almost entirely; both leave
// 10 kHz alone, and the other channel's state is untouched.
TEST(FirstOrderFilterPair, ShelfAndLowCut) {
    const double k = 0.02 / (0.02 + 1.0 / 44100);  // the pole: t = 2 x 0.01 s
    struct Case {
        double time, dc_db;
    };
    for (Case c : {Case{0.01, 40 * std::log10(1 + k)}, Case{-0.01, 40 * std::log10(1 - k)}}) {
        auto f = std::make_unique<FirstOrderFilterPair>();
        f->sample_rate = 44100.0f;
        section_pair(c.time, 44100.0, f->c1, f->c2);
        section_pair(5.0, 44100.0, f->c3, f->c4);
        EXPECT_NEAR(f->c1, 0.99887, 1e-5);
        const Gains g = measure(*f);
        EXPECT_NEAR(db(std::fabs(g.dc)), c.dc_db, 0.01) << c.time;  // +12.03 dB and -117.8 dB
        EXPECT_NEAR(db(g.treble), 0.0, 0.01) << c.time;
        EXPECT_EQ(f->process_sample(123.0f, 1), 123.0f);  // the right channel's state was never fed
    }
}

// Above a strength of 0.99 each section runs twice: a shelf of 1.9 at 0 Hz
// becomes 3.61.
TEST(FirstOrderFilterPair, StrongSectionsRunTwice) {
    for (float strength : {0.5f, 1.0f}) {
        auto f = std::make_unique<FirstOrderFilterPair>();
        f->strength = strength;
        f->c1 = 0.9;  // (1 + 0.9 (0.1 - 1)) / (1 - 0.9) = 1.9 at 0 Hz
        f->c2 = 0.1;
        float y = 0.0f;
        for (int i = 0; i < 2000; ++i) y = f->process_sample(10.0f, 1);
        EXPECT_NEAR(y / 10.0f, strength > 0.99f ? 3.61f : 1.9f, 1e-4f) << strength;
    }
}
