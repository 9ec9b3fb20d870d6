// The stereo image: its image controls measured on tones whose bins are
// known, and azimuth correction measured on a programme whose right channel
// is delayed, inside the engine that runs it.
#include "filters/stereo_image.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <memory>
#include <vector>

#include "dynamics/block_runner.h"
#include "engine/engine_harness.h"
#include "filters/filter_fixture.h"
#include "support/programme_signal.h"

namespace {

constexpr int order = 11;
constexpr int frames = 1 << order;

struct ImageRig {
    TestBus t;
    std::vector<float> difference = std::vector<float>(16384, 0.0f);
    std::vector<float> scratch = std::vector<float>(33024, 0.0f);
    std::unique_ptr<StereoImage> stage = std::make_unique<StereoImage>(t.bus, difference.data());

    ImageRig() {
        stage->load_defaults();  // neutral: the constructor's phase amount is 2
        stage->sample_rate = 44100.0f;
        stage->set_order(order);
    }
    // One block through the direct path, in place.
    std::vector<float> run(std::vector<float> block) {
        stage->run_direct(scratch.data(), block.data(), frames, SplitFilterRunner::Output::Processed);
        return block;
    }
};

// Bin k of one channel of an interleaved block of `frames` frames.
std::complex<double> bin_of(const std::vector<float>& x, int channel, int k) {
    std::complex<double> s = 0.0;
    for (int i = 0; i < frames; ++i) s += double(x[2 * i + channel]) * std::polar(1.0, -2 * M_PI * k * i / frames);
    return s * (2.0 / frames);
}

// Cosines of whole periods: on each channel (bin, amplitude, phase) triples.
struct Partial {
    int bin;
    double amplitude, phase;
};
std::vector<float> partials(const std::vector<Partial>& left, const std::vector<Partial>& right) {
    std::vector<float> x(2 * frames);
    for (int i = 0; i < frames; ++i) {
        double l = 0.0, r = 0.0;
        for (const Partial& p : left) l += p.amplitude * std::cos(2 * M_PI * p.bin * i / frames + p.phase);
        for (const Partial& p : right) r += p.amplitude * std::cos(2 * M_PI * p.bin * i / frames + p.phase);
        x[2 * i] = float(l);
        x[2 * i + 1] = float(r);
    }
    return x;
}

double phase_gap(std::complex<double> a, std::complex<double> b) { return std::abs(std::arg(a * std::conj(b))); }

}  // namespace

// At neutral settings the kernel changes nothing, on either path, also with
// azimuth correction enabled at the console defaults' limit of 0.
TEST(StereoImage, NeutralSettingsAreTransparent) {
    ImageRig r;
    const std::vector<float> in = noise(2 * frames, 8000.0f, 5);
    EXPECT_LT(max_difference(r.run(in), in), 0.02);
    r.stage->azimuth_speed = 2.0f;  // the limit stays 0: nothing to correct
    EXPECT_LT(max_difference(r.run(in), in), 0.02);
}

// Width 2 on a bin with |L| = 3 and |R| = 1 (level 2, difference share
// 0.5): e = 1, then 1 x ((1 - 1) + (1 - 0.5 x 0.5)) = 0.75; the louder
// channel gets 2 x 1.75 = 3.5, the softer 2 x 0.25 = 0.5. Phases stay.
TEST(StereoImage, WidthTwoTurnsThreeAndOneIntoThreeAndAHalfAndAHalf) {
    ImageRig r;
    r.stage->width_amount = 2.0f;
    const std::vector<float> out = r.run(partials({{100, 3000.0, 0.3}}, {{100, 1000.0, 0.3}}));
    EXPECT_NEAR(std::abs(bin_of(out, 0, 100)), 3500.0, 0.5);
    EXPECT_NEAR(std::abs(bin_of(out, 1, 100)), 500.0, 0.5);
    EXPECT_NEAR(std::arg(bin_of(out, 0, 100)), 0.3, 1e-4);
    EXPECT_NEAR(std::arg(bin_of(out, 1, 100)), 0.3, 1e-4);
}

// Phase amount 0: both channels of every bin take the phase of their sum,
// their magnitudes unchanged. "Center bass" does the same to the bins up to
// 200 Hz only (9 at N = 2048) and leaves the bins above 400 Hz alone.
TEST(StereoImage, PhaseAmountZeroAndCenterBassGiveTheSumsPhase) {
    struct Case {
        float phase_amount;
        uint8_t center_bass;
        int bin;
        bool centred;
    };
    for (const Case& c : {Case{0.0f, 0, 5, true}, Case{0.0f, 0, 300, true}, Case{1.0f, 1, 5, true},
                          Case{1.0f, 1, 9, true}, Case{1.0f, 1, 300, false}}) {
        SCOPED_TRACE(testing::Message() << "phase amount " << c.phase_amount << ", center bass "
                                        << int(c.center_bass) << ", bin " << c.bin);
        ImageRig r;
        r.stage->phase_amount = c.phase_amount;
        r.stage->center_bass = c.center_bass;
        const std::vector<float> in = partials({{c.bin, 4000.0, 0.0}}, {{c.bin, 2500.0, 1.2}});
        const std::vector<float> out = r.run(in);
        const std::complex<double> l = bin_of(in, 0, c.bin), rr = bin_of(in, 1, c.bin);
        const std::complex<double> ol = bin_of(out, 0, c.bin), orr = bin_of(out, 1, c.bin);
        EXPECT_NEAR(std::abs(ol), 4000.0, 1.0);
        EXPECT_NEAR(std::abs(orr), 2500.0, 1.0);
        if (c.centred) {
            EXPECT_LT(phase_gap(ol, l + rr), 1e-3);
            EXPECT_LT(phase_gap(orr, l + rr), 1e-3);
        } else {
            EXPECT_LT(phase_gap(ol, l), 1e-4);
            EXPECT_LT(phase_gap(orr, rr), 1e-4);
        }
    }
}

// Mono in, mono out, with the defaults and with the strongest image
// settings (the fixed phase shift turns the right channel by design and is
// left out).
TEST(StereoImage, MonoStaysMono) {
    struct Case {
        const char* name;
        void (*set)(StereoImage&);
    };
    const Case cases[] = {
        {"defaults", [](StereoImage&) {}},
        {"constructor's phase amount 2", [](StereoImage& s) { s.phase_amount = 2.0f; }},
        {"phase amount 8, width 8", [](StereoImage& s) { s.phase_amount = 8.0f, s.width_amount = 8.0f; }},
        {"phase amount 0, width 0", [](StereoImage& s) { s.phase_amount = 0.0f, s.width_amount = 0.0f; }},
        {"angle 0, separation 0", [](StereoImage& s) { s.max_angle = 0.0f, s.max_separation = 0.0f; }},
        {"center bass", [](StereoImage& s) { s.center_bass = 1, s.phase_amount = 8.0f; }},
        {"stereo only", [](StereoImage& s) { s.mono_stereo = 1.0f; }},
        {"half stereo only", [](StereoImage& s) { s.mono_stereo = 0.5f; }},
        {"mono", [](StereoImage& s) { s.mono_stereo = -1.0f; }},
    };
    std::vector<float> in = noise(2 * frames, 8000.0f, 11);
    for (int i = 0; i < frames; ++i) in[2 * i + 1] = in[2 * i];
    for (const Case& c : cases) {
        ImageRig r;
        c.set(*r.stage);
        std::vector<float> out;
        for (int pass = 0; pass < 3; ++pass) out = r.run(in);  // the separation control settles
        double worst = 0.0;
        for (int i = 0; i < frames; ++i) worst = std::max(worst, double(std::fabs(out[2 * i] - out[2 * i + 1])));
        EXPECT_LE(worst, 1e-4 * 8000.0) << c.name;
    }
}

// The slope search never outgrows its 500 records, whatever the limit (a
// limit far above the items' 100 um would need more), and the estimate
// reads no record outside them: without a dip the best record is the
// first, whose lower neighbour is itself; neighbours whose ratios cancel
// give the best record's own slope instead of a division by zero.
TEST(StereoImage, AzimuthSearchStaysInsideItsRecords) {
    ImageRig r;
    r.stage->set_order(9);
    const std::vector<float> in = noise(2 << 9, 8000.0f, 2);
    r.stage->measure_phase_differences(in.data());
    EXPECT_EQ(r.stage->search_slopes(1.0e6f), StereoImage::max_search_records);
    r.stage->azimuth_limit = 1.0e5f;
    r.stage->azimuth_speed = 2.0f;
    std::vector<float> block = noise(2 << 9, 8000.0f, 3);
    r.stage->run_direct(r.scratch.data(), block.data(), 1 << 9, SplitFilterRunner::Output::Processed);
    for (float v : block) ASSERT_TRUE(std::isfinite(v));

    float best_ratio = 0.0f;
    EXPECT_EQ(r.stage->find_dip(2, &best_ratio), 0);
    EXPECT_EQ(best_ratio, 100.0f);
    StereoImage::SearchRecord* rec = r.stage->search_records;
    rec[0] = {1.0f, 0.5f, -0.01f};
    rec[1] = {1.0f, 0.2f, 0.0f};
    rec[2] = {1.0f, -0.1f, 0.01f};
    EXPECT_EQ(r.stage->estimate_slope(1), 0.0f);
    rec[1].dip_ratio = 0.4f;
    EXPECT_TRUE(std::isfinite(r.stage->estimate_slope(0)));
}

namespace {

// The delay of the right channel behind the left, in samples, from the
// phase of the cross spectrum (Hann-windowed segments of 8192 frames, bins
// from 100 Hz to 6 kHz weighted by their cross power): a least-squares
// slope, valid while the delay stays below 3.6 samples (the phase within
// pi at 6 kHz).
double channel_delay(const std::vector<float>& x, long from, long to) {
    constexpr int n = 8192, k = 13;
    setup_fft_plans();
    void* work = fft_aligned_alloc(fft_work_max());
    std::vector<float> l(n + 2), r(n + 2);
    std::vector<std::complex<double>> cross(n / 2 + 1);
    for (long start = from; start + n <= to; start += n / 2) {
        for (int i = 0; i < n; ++i) {
            const float w = float(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
            l[i] = x[2 * (start + i)] * w;
            r[i] = x[2 * (start + i) + 1] * w;
        }
        fft_forward_real_inplace(l.data(), fft_plan(k), work);
        fft_forward_real_inplace(r.data(), fft_plan(k), work);
        for (int b = 0; b <= n / 2; ++b)
            cross[b] += std::complex<double>(l[2 * b], l[2 * b + 1]) *
                        std::conj(std::complex<double>(r[2 * b], r[2 * b + 1]));
    }
    fft_aligned_free(work);
    double num = 0.0, den = 0.0;
    for (int b = int(100.0 * n / 44100); b <= int(6000.0 * n / 44100); ++b) {
        const double w = std::abs(cross[b]);
        const double omega = 2 * M_PI * b / n;
        num += w * std::arg(cross[b]) * omega;
        den += w * omega * omega;
    }
    return num / den;
}

// The music programme's mid on both channels: one source, aligned.
std::vector<float> mono_programme(long total) {
    std::vector<float> x = music_programme(total, [](long) { return 3000.0; });
    for (long i = 0; i < total; ++i) x[2 * i] = x[2 * i + 1] = 0.5f * (x[2 * i] + x[2 * i + 1]);
    return x;
}

// The programme with its right channel delayed by `delay` samples, by a
// windowed-sinc interpolation (129 taps; a whole delay is a plain shift).
std::vector<float> delayed_right(const std::vector<float>& x, double delay) {
    const long total = long(x.size() / 2);
    constexpr int taps = 64;
    const long whole = long(std::floor(delay));
    const double fraction = delay - double(whole);
    // y[i] = sum over j of x[i - whole - j] h[j], j from -taps to taps.
    double h[2 * taps + 1];
    for (int j = -taps; j <= taps; ++j) {
        const double t = double(j) - fraction;
        const double sinc = std::fabs(t) < 1e-12 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
        h[j + taps] = sinc * (0.5 + 0.5 * std::cos(M_PI * t / (taps + 1)));
    }
    std::vector<float> y(x);
    for (long i = 0; i < total; ++i) {
        double s = 0.0;
        for (int j = -taps; j <= taps; ++j) {
            const long m = i - whole - j;
            if (m >= 0 && m < total) s += x[2 * m + 1] * h[j + taps];
        }
        y[2 * i + 1] = float(s);
    }
    return y;
}

struct AzimuthRun {
    std::vector<float> out;      // lined up with the input
    std::vector<double> tracked; // the stage's tracked delay (samples) after each block
    std::vector<long> at;        // the input frame where each entry's next block starts

    // How long until the tracked delay first comes within 0.25 sample of
    // `delay` (seconds), -1 when it never does.
    double settling_time(double delay) const {
        for (size_t i = 0; i < tracked.size(); ++i)
            if (std::fabs(tracked[i] - delay) <= 0.25) return double(at[i]) / 44100.0;
        return -1.0;
    }
};

// The stage as the chain runs it on blocks of 2^order frames: the direct
// path at the block's order, the search step factor 3.
AzimuthRun run_azimuth(const std::vector<float>& in, int block_order, float limit, float speed) {
    BlockRunner runner(block_order);
    TestBus t;
    std::vector<float> difference(16384, 0.0f);
    StereoImage image(t.bus, difference.data());
    image.load_defaults();
    image.image_allowed = 0;  // azimuth correction alone, as in the console defaults
    image.azimuth_limit = limit;
    image.azimuth_speed = speed;
    AzimuthRun r;
    r.out = runner.run(
        in,
        [&](float* block) {
            image.sample_rate = 44100.0f;
            if (image.order != block_order) image.set_order(block_order);
            image.search_step_factor = 3.0f;
            image.run_direct(runner.work.floats, block, runner.frames(), SplitFilterRunner::Output::Processed);
            return block;
        },
        [&](long next) {
            r.tracked.push_back(image.azimuth_offset * image.frame_size / (2 * M_PI));
            r.at.push_back(next);
        });
    return r;
}

}  // namespace

// The measurement itself: it reads a known delay of the input.
TEST(StereoImage, ChannelDelayMeasureReadsKnownDelays) {
    const std::vector<float> x = mono_programme(44100L * 2);
    for (double d : {0.0, 0.5, 1.0, 2.75, -1.25})
        EXPECT_NEAR(channel_delay(delayed_right(x, d), 8192, 44100L * 2 - 256), d, 0.02) << d;
}

// Azimuth correction with its limit (100 um, about 14.7 samples) and speed
// (2 um/s, at most 0.3 sample a block) set to cover the delay: a programme
// whose right channel lags by whole and fractional samples comes out
// aligned, measured over its last two seconds; aligned input stays aligned.
// The search steps through slopes of 0.0015 radians a bin and interpolates
// between the two neighbours of the deepest dip: about 0.5 sample at 2048
// frames, 1 sample at 4096, where a delay between two steps can stay off by
// up to 0.4 sample (2.4 samples: 0.26 measured).
TEST(StereoImage, AzimuthCorrectionRemovesTheChannelDelay) {
    const long total = 44100L * 4;
    const std::vector<float> x = mono_programme(total);
    for (double d : {0.0, 1.0, 3.0, 8.0, 2.4, -1.7}) {
        const std::vector<float> in = delayed_right(x, d);
        for (int order : {11, 12}) {
            SCOPED_TRACE(testing::Message() << "blocks of 2^" << order << ", right delayed by " << d);
            const AzimuthRun r = run_azimuth(in, order, 100.0f, 2.0f);
            const double residual = channel_delay(r.out, 44100L * 2, total - 4096);
            const double settled = r.settling_time(d);
            std::printf("blocks of %d: delay %+.2f, residual %+.3f samples, tracked %+.3f, within 0.25 after %.2f s\n",
                        1 << order, d, residual, r.tracked.back(), settled);
            EXPECT_LT(std::fabs(residual), order == 12 && d == 2.4 ? 0.3 : 0.25);
            EXPECT_GE(settled, 0.0);
            EXPECT_LT(settled, 1.5);
        }
    }
}

// Inside the engine at the console's latency (4096), with azimuth
// correction switched on as the console does and the limit and speed set:
// a 3-sample lag is removed. At the console defaults' limit of 0 the
// output is the input, delayed.
TEST(StereoImage, AzimuthCorrectionInTheEngine) {
    const long total = 44100L * 3;
    const std::vector<float> in = delayed_right(mono_programme(total), 3.0);
    for (float limit : {100.0f, 0.0f}) {
        EngineHarness h;
        h->StAzimEn = 1;
        h->stereo_image->azimuth_limit = limit;
        h->stereo_image->azimuth_speed = 2.0f;
        h->settings_changed = 1;
        const int delay = h.prime();
        std::vector<float> out(in.size(), 0.0f);
        for (size_t i = 0; i < in.size() + size_t(delay); ++i) {
            const float y = h.call(i < in.size() ? in[i] : 0.0f);
            if (i >= size_t(delay)) out[i - delay] = y;
        }
        const double residual = channel_delay(out, 44100L * 2, total - 4096);
        if (limit > 0.0f) {
            EXPECT_LT(std::fabs(residual), 0.25);
        } else {
            EXPECT_NEAR(residual, 3.0, 0.02);
            EXPECT_LT(max_difference(out, in, 0, total - 4096), 0.05);
        }
    }
}
