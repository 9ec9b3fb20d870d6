#include "filters/highpass_cascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "filters/filter_fixture.h"

namespace {

// The design the cascade follows: a Chebyshev type I high-pass with 0.1 dB
// ripple, as second-order sections at m_k times the nominal cutoff with
// quality Q_k, each bilinear-transformed with prewarping at its own
// frequency, normalised to 1 at half the rate.
struct Section {
    double m, q;
};
const std::vector<std::vector<Section>> chebyshev_sections = {
    {{0.5658, 0.7674}},
    {{0.8931, 2.1829}, {1.3050, 0.6188}},
    {{0.9692, 4.6329}, {1.2343, 1.3316}, {2.0070, 0.5995}},
    {{0.9960, 8.0819}, {1.1524, 2.4528}, {1.5965, 1.1830}, {2.6991, 0.5932}},
};

double design_gain(int order, double cutoff, double hz) {
    double g = 1.0;
    for (const Section& s : chebyshev_sections[order / 2 - 1]) {
        const double x = std::tan(M_PI * hz / 44100.0) / std::tan(M_PI * s.m * cutoff / 44100.0);
        g *= x * x / std::sqrt(std::pow(1 - x * x, 2) + std::pow(x / s.q, 2));
    }
    return g;
}

// The frequency where the designed gain crosses -3 dB.
double design_minus_3db(int order, double cutoff) {
    double lo = 0.01 * cutoff, hi = 10 * cutoff;
    for (int i = 0; i < 100; ++i) {
        const double mid = std::sqrt(lo * hi);
        (db(design_gain(order, cutoff, mid)) < -3.0103 ? lo : hi) = mid;
    }
    return lo;
}

// The measured gain per bin (0 .. 32768, 0.67 Hz apart): the spectrum of
// the left impulse response over 65536 samples (long enough for the
// sharpest section at 20 Hz to decay below 1e-5).
std::vector<double> measured_gains(HighpassCascade& h) {
    const int n = 1 << 16;
    std::vector<float> response(2 * n, 0.0f);
    response[0] = 1.0f;
    for (float& x : response) h.process_sample(&x);
    return bin_gains(response.data(), 0, 16);
}

}  // namespace

// Orders 2 to 8 at three cutoffs: the measured response follows the design
// down to -60 dB, ripples by 0.1 dB over the passband, crosses -3 dB where the design does and is 1 at half the rate.
TEST(HighpassCascade, ResponseMatchesTheChebyshevDesign) {
    const double bin_hz = 44100.0 / 65536;
    for (int order : {2, 4, 6, 8}) {
        for (double cutoff : {20.0, 100.0, 400.0}) {
            auto h = std::make_unique<HighpassCascade>();
            h->sample_rate = 44100.0f;
            h->design(float(cutoff), order);
            const std::vector<double> g = measured_gains(*h);
            double lowest = 1e9, highest = -1e9, minus_3db = 0.0;
            for (size_t b = 1; b + 1 < g.size(); ++b) {
                const double hz = b * bin_hz;
                const double expected = design_gain(order, cutoff, hz);
                if (db(expected) > -60.0) {
                    ASSERT_NEAR(db(g[b]), db(expected), 0.02) << order << " " << cutoff << " " << hz;
                }
                if (hz >= 1.1 * cutoff && hz <= 20000.0) {
                    lowest = std::min(lowest, db(g[b]));
                    highest = std::max(highest, db(g[b]));
                }
                if (minus_3db == 0.0 && db(g[b + 1]) >= -3.0103) {
                    const double t = (-3.0103 - db(g[b])) / (db(g[b + 1]) - db(g[b]));
                    minus_3db = (b + t) * bin_hz;
                }
            }
            // 0.1 dB of ripple; the sections' own prewarping lowers the first
            // valley by up to 0.035 dB at the highest cutoffs.
            EXPECT_GE(lowest, -0.04) << order << " " << cutoff;
            EXPECT_LE(highest, 0.105) << order << " " << cutoff;
            EXPECT_GE(highest - lowest, 0.09) << order << " " << cutoff;
            EXPECT_NEAR(minus_3db, design_minus_3db(order, cutoff), 0.003 * cutoff) << order << " " << cutoff;
            EXPECT_NEAR(g.back(), 1.0, 1e-5) << order << " " << cutoff;
        }
    }
}

// Rows that the stored tables must reproduce.
TEST(HighpassCascade, TellingRows) {
    struct Row {
        int order, cutoff;
        std::vector<double> values;
    };
    for (const Row& r : {Row{2, 100, {0.994758714873, 0.989549752101, -1.98948510739}},
                         Row{2, 600, {0.969077323726, 0.939274973792, -1.93703432111}},
                         Row{8, 100,
                             {0.95476148343, 0.998245792537, -1.99804460912, 0.993328933216, -1.99306027306,
                              0.980956449506, -1.98044400306, 0.937224389983, -1.93579232096}}}) {
        const double* row = HighpassCascade::coefficient_row(r.order, r.cutoff);
        ASSERT_NE(row, nullptr);
        for (size_t i = 0; i < r.values.size(); ++i) EXPECT_NEAR(row[i], r.values[i], 2e-6) << r.order << " " << i;
    }
    EXPECT_EQ(HighpassCascade::coefficient_row(3, 100), nullptr);
    EXPECT_EQ(HighpassCascade::coefficient_row(2, 105), nullptr);
    // Order 8 at 600 Hz: all four sections, still 1 at half the rate.
    auto h = std::make_unique<HighpassCascade>();
    h->sample_rate = 44100.0f;
    h->design(600.0f, 8);
    float last = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        float x = (i / 2) % 2 ? -1000.0f : 1000.0f;
        h->process_sample(&x);
        last = x;
    }
    EXPECT_NEAR(std::fabs(last), 1000.0f, 0.01f);
}

TEST(HighpassCascade, CutoffSnapsToANominalRow) {
    struct Case {
        float cutoff, rate;
        int nominal;
    };
    for (Case c : {Case{20, 44100, 20}, Case{20, 88200, 10}, Case{97, 44100, 95}, Case{104, 44100, 100},
                   Case{205, 44100, 200}, Case{251, 44100, 260}, Case{410, 44100, 400}, Case{590, 44100, 600},
                   Case{700, 44100, 600}, Case{2.4f, 44100, 0}}) {
        EXPECT_EQ(HighpassCascade::nominal_cutoff(c.cutoff * 44100.0 / c.rate), c.nominal) << c.cutoff;
        auto h = std::make_unique<HighpassCascade>();
        h->sample_rate = c.rate;
        h->design(c.cutoff, 4);
        const double* row = HighpassCascade::coefficient_row(4, c.nominal);
        if (row) {
            EXPECT_EQ(h->order_in_use, 4);
            for (int i = 0; i < 5; ++i) EXPECT_EQ(h->coefficients[i], row[i]) << c.cutoff;
        } else {
            EXPECT_EQ(h->designed, 0);
        }
    }
}

// Until the first design the cascade passes samples unchanged; a design it
// cannot make (another order, a cutoff below 2.5 Hz) keeps the last one.
TEST(HighpassCascade, KeepsTheLastDesign) {
    auto h = std::make_unique<HighpassCascade>();
    h->sample_rate = 44100.0f;
    for (float v : {1000.0f, -3.0f, 7.5f}) {
        float x = v;
        h->process_sample(&x);
        EXPECT_EQ(x, v);
    }
    h->design(1.0f, 4);
    h->design(100.0f, 5);
    EXPECT_EQ(h->designed, 0);
    h->design(100.0f, 6);
    const std::vector<double> before(h->coefficients, h->coefficients + 10);
    h->design(100.0f, 12);
    h->design(2.0f, 8);
    EXPECT_EQ(h->order_in_use, 6);
    EXPECT_EQ(std::vector<double>(h->coefficients, h->coefficients + 10), before);
    h->load_defaults();  // a preset reset clears the state, not the design
    EXPECT_EQ(h->order_in_use, 1);
    EXPECT_EQ(std::vector<double>(h->coefficients, h->coefficients + 10), before);
}

// The chain filters the overlap ahead and rewinds: after a restore the same
// samples give the same output. Channels alternate and keep their own state.
TEST(HighpassCascade, SaveRestoreAndChannels) {
    auto h = std::make_unique<HighpassCascade>();
    h->sample_rate = 44100.0f;
    h->design(100.0f, 8);
    std::vector<float> in = noise(4000, 10000.0f, 13);
    for (float& x : std::vector<float>(in.begin(), in.begin() + 1000)) h->process_sample(&x);
    h->save_state();
    std::vector<float> a(in.begin() + 1000, in.end()), b = a;
    for (float& x : a) h->process_sample(&x);
    h->restore_state();
    for (float& x : b) h->process_sample(&x);
    EXPECT_EQ(a, b);

    // A tone on the left only: the right stays silent. One extra sample
    // swaps the channels of everything after it: the left state's ringing
    // then comes out on the right, and the left gets the silent right state.
    auto s = std::make_unique<HighpassCascade>();
    s->sample_rate = 44100.0f;
    s->design(100.0f, 4);
    std::vector<float> stereo = stereo_sine(4410, 1000, 5000.0f, 0, 0.0f);
    for (float& x : stereo) s->process_sample(&x);
    EXPECT_EQ(channel_rms(stereo.data(), 1, 0, 4410), 0.0);
    EXPECT_GT(channel_rms(stereo.data(), 0, 0, 4410), 3000.0);
    float extra = 0.0f;
    s->process_sample(&extra);
    std::vector<float> silence(2 * 441, 0.0f);
    for (float& x : silence) s->process_sample(&x);
    EXPECT_EQ(channel_rms(silence.data(), 0, 0, 441), 0.0);
    EXPECT_GT(channel_rms(silence.data(), 1, 0, 441), 1.0);
}
