// The phase rotator: an all-pass whose phase is 0 up to the start frequency
// and rotates above it. The convolver (block orders 11 and 12) is measured
// per bin against the phase law computed here; the short FIR (orders 9 and
// 10) by its taps and through the engine, whose reported delay it must meet.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/engine_harness.h"
#include "filters/filter_fixture.h"
#include "filters/phase_rotator_convolver.h"
#include "filters/phase_rotator_fir.h"
#include "filters/rotator_fir_core.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"

namespace {

// The rotator's phase (radians) at bin j of an n-point block, from its
// settings: a smoothed frequency t that follows max(S, f), v = 2R(1 - V /
// (V - S + t)) half-turns, and from order 11 up a small wobble above 200 Hz
// whose rate falls with frequency.
std::vector<double> rotator_phase(int n, double rate, double start, double speed, double smooth, double rotations) {
    std::vector<double> phase(n / 2);
    double t = start, s = 0.0;
    for (int j = 0; j < n / 2; ++j) {
        const double f = j * rate / n;
        t = t * smooth + std::max(start, f) * (1.0 - smooth);
        double v = 2.0 * (rotations - speed / (speed - start + t) * rotations);
        if (n >= 2048) {
            const double e = std::max(f - 200.0, 0.0);
            s += 0.01 * 4096.0 / n / (0.0005 * e + 0.2);
            v += std::min(1.75 * e * 0.00005, 1.0) * std::sin(2 * M_PI * s);
        }
        phase[j] = v * M_PI;
    }
    return phase;
}

// The complex spectrum (bins 0 to N/2) of one channel of an interleaved block.
std::vector<std::complex<double>> spectrum(const float* block, int channel, int order) {
    setup_fft_plans();
    const int n = 1 << order;
    std::vector<float> x(n + 2);
    for (int i = 0; i < n; ++i) x[i] = block[2 * i + channel];
    void* work = fft_aligned_alloc(fft_work_max());
    fft_forward_real_inplace(x.data(), fft_plan(order), work);
    fft_aligned_free(work);
    std::vector<std::complex<double>> X(n / 2 + 1);
    for (int b = 0; b <= n / 2; ++b) X[b] = {x[2 * b], x[2 * b + 1]};
    return X;
}

double wrapped(double a) { return std::remainder(a, 2 * M_PI); }

// The response of an FIR at `hz` (44100 Hz).
std::complex<double> fir_response(const float* taps, int count, double hz) {
    std::complex<double> h = 0.0;
    for (int j = 0; j < count; ++j) h += double(taps[j]) * std::polar(1.0, -2 * M_PI * hz * j / 44100.0);
    return h;
}

// A convolver and a FIR on a test bus, with a block context of order 10.
struct RotatorRig {
    TestBus t;
    std::unique_ptr<PhaseRotatorConvolver> model = std::make_unique<PhaseRotatorConvolver>(t.bus);
    std::unique_ptr<PhaseRotatorFir> fir = std::make_unique<PhaseRotatorFir>();
    WindowMasks masks;
    ScratchPool pool;
    BlockContext context{&masks, &pool};
    std::vector<float> work = std::vector<float>(4 * 4096, 0.0f);

    RotatorRig() {
        model->sample_rate = 44100.0f;
        context.frames = 1024;
        context.length = context.overlap = 512;
        context.order = 10;
        context.rate = 44100.0f;
        context.quality = 1.0f;
        context.update_windows(0, 0);
        model->set_order(10);
        model->design_phase();
    }
};

}  // namespace

// An impulse through the convolver at orders 11 and 12: every bin keeps its
// magnitude, and its phase is the rotator's law; below 700 Hz only the small
// wobble term turns it, above 700 Hz it grows towards 4 rotations.
TEST(PhaseRotator, ConvolverIsAnAllPassWithTheRotatorPhase) {
    for (int order : {11, 12}) {
        TestBus t;
        PhaseRotatorConvolver rot(t.bus);
        rot.sample_rate = 44100.0f;
        rot.set_order(order);
        rot.design_phase();
        const int n = 1 << order;
        std::vector<float> block(2 * n, 0.0f), work(4 * (n / 2 + 2));
        block[0] = block[1] = 1.0f;
        rot.process(work.data(), block.data());
        const std::vector<double> phase = rotator_phase(n, 44100.0, 700.0, 1400.0, 0.98, 4.0);
        for (int ch = 0; ch < 2; ++ch) {
            const auto X = spectrum(block.data(), ch, order);
            double worst_db = 0.0, worst_phase = 0.0, low_phase = 0.0;
            for (int j = 0; j < n / 2; ++j) {
                const double hz = j * 44100.0 / n;
                if (hz >= 50.0 && hz <= 15000.0) worst_db = std::max(worst_db, std::fabs(db(std::abs(X[j]))));
                worst_phase = std::max(worst_phase, std::fabs(wrapped(std::arg(X[j]) + phase[j])));
                if (hz <= 700.0) low_phase = std::max(low_phase, std::fabs(std::arg(X[j])));
            }
            EXPECT_LT(worst_db, 0.001) << order;
            EXPECT_LT(worst_phase, 2e-3) << order;
            EXPECT_LT(low_phase, 0.15) << order;  // the wobble's amplitude at 700 Hz: 0.044 half-turns
            EXPECT_NEAR(std::abs(X[n / 2]), 1.0, 1e-6);
        }
        // Above the start the phase passes several half-turns: 5 kHz lies
        // at 2R (1 - V / (V - S + f)) = 6.0 half-turns before smoothing.
        EXPECT_GT(phase[5000 * n / 44100], 4.0 * M_PI);
    }
}

// The FIR's taps are the 4096-point impulse response of the rotator cut to
// A samples before its centre and B after it. Cutting costs flatness: 39 %
// of the response's energy lies before its centre (the wobble term's group
// delay swings both ways by about 100 samples), so the default cut (A 20,
// B 112) keeps 97 % of it and bends the magnitude by up to 3.2 dB (near
// 7.7 kHz); the items' largest values (A 100, B 400) stay within 0.26 dB
// and a look-ahead of 200 within 0.03 dB.
TEST(PhaseRotator, FirTapsAreTheCutImpulseResponse) {
    // The full response from the convolver at 4096 points.
    TestBus t;
    PhaseRotatorConvolver ref(t.bus);
    ref.sample_rate = 44100.0f;
    ref.design_phase();
    std::vector<float> impulse(8192, 0.0f), work(4 * 2050);
    impulse[4096] = 1.0f;
    ref.process(work.data(), impulse.data());
    struct Case {
        int ahead, back;
        double bound_db;
    };
    for (Case c : {Case{20, 112, 3.25}, Case{100, 400, 0.26}, Case{200, 400, 0.03}}) {
        RotatorRig r;
        r.fir->MbIAhead = c.ahead;
        r.fir->MbIBack = c.back;
        r.fir->build_taps(&r.context, r.work.data(), r.model.get());
        const RotatorFirCore& core = *r.fir->core;
        EXPECT_EQ(r.model->order, 10);  // back at the chain's order
        for (int m = -c.ahead; m <= c.back; ++m) ASSERT_EQ(core.taps[c.back - m], impulse[2 * (2048 + m)]) << m;
        double worst = 0.0;
        for (double hz = 50.0; hz <= 15000.0; hz *= 1.005)
            worst = std::max(worst, std::fabs(db(std::abs(fir_response(core.taps, c.ahead + c.back + 1, hz)))));
        std::printf("rotator FIR, A %d B %d: largest magnitude deviation 50 Hz - 15 kHz %.3f dB\n", c.ahead, c.back,
                    worst);
        EXPECT_LT(worst, c.bound_db) << c.ahead;
    }
}

// Look values that a settings file or a direct write may hold keep the taps
// inside the 4096-point impulse; the look-ahead in use is what the engine
// counts in its delay.
TEST(PhaseRotator, LookValuesStayInsideTheImpulse) {
    struct Case {
        int ahead, back, ahead_used, back_used;
    };
    for (Case c : {Case{20, 112, 20, 112}, Case{0, 0, 0, 0}, Case{100, 400, 100, 400}, Case{2048, 2047, 2048, 2047},
                   Case{5000, 9000, 2048, 2047}, Case{-7, -1, 0, 0}, Case{INT32_MIN, INT32_MAX, 0, 2047}}) {
        RotatorRig r;
        r.fir->MbIAhead = c.ahead;
        r.fir->MbIBack = c.back;
        std::vector<float> block = noise(2 * 1024, 1000.0f);
        r.fir->process(&r.context, r.work.data(), block.data(), r.model.get());
        EXPECT_EQ(r.fir->core->lookahead, c.ahead_used) << c.ahead;
        EXPECT_EQ(r.fir->core->lookback, c.back_used) << c.back;
        EXPECT_EQ(PhaseRotatorFir::lookahead_in_use(c.ahead), c.ahead_used);
        for (float v : block) ASSERT_TRUE(std::isfinite(v));
    }
}

// Through the engine at latency 512 and 1024 (the FIR path) and 2048 (the
// convolver): an impulse on each channel comes out as the rotator's
// response with its centre exactly the engine's reported delay later, for
// the default look-ahead and for one past the impulse's reach.
TEST(PhaseRotator, EngineOutputMeetsTheReportedDelay) {
    struct Case {
        int latency, ahead, ahead_used;
    };
    for (Case c : {Case{9, 20, 20}, Case{10, 20, 20}, Case{9, 0, 0}, Case{10, 3000, 2048}}) {
        EngineHarness h;
        h->GlobLate = c.latency;
        h->PrEnable = 1;
        h->phase_rotator_fir->MbIAhead = c.ahead;
        h->settings_changed = 1;
        const int delay = h.prime();
        EXPECT_EQ(delay, 2 * (1 << c.latency) + 2 * c.ahead_used) << c.latency;
        const long frames = 8 * 4096 + 8192;
        std::vector<float> in(2 * frames, 0.0f);
        const long left_at = 9000, right_at = 21000;
        const float amplitude = 10000.0f;
        in[2 * left_at] = amplitude;
        in[2 * right_at + 1] = amplitude;
        const std::vector<float> out = h.run(in);
        const RotatorFirCore& core = *h->phase_rotator_fir->core;
        const int back = core.lookback, ahead = core.lookahead;
        for (int ch = 0; ch < 2; ++ch) {
            const long at = ch == 0 ? left_at : right_at;
            double worst = 0.0;
            for (int m = -ahead - 200; m <= back + 200; ++m) {
                const double expected = m >= -ahead && m <= back ? amplitude * core.taps[back - m] : 0.0;
                worst = std::max(worst, std::fabs(out[2 * (at + m) + ch + delay] - expected));
            }
            EXPECT_LT(worst, 0.05) << c.latency << " " << c.ahead << " channel " << ch;
        }
    }
}

// The purpose: asymmetric peaks become symmetric and lower. Through the
// engine with the rotator off and on, at latency 512 (the FIR) and 4096
// (the convolver): a 200 Hz pulse train (peaks 19 times its troughs) and a
// voice-like decaying burst lose 2.5 dB and more of their peak-to-RMS ratio
// and end with peaks within 10 % of their troughs. A sawtooth, symmetric
// already, gains about 3 dB instead: rotation spreads its one edge.
TEST(PhaseRotator, AsymmetricPeaksBecomeSymmetric) {
    struct Case {
        const char* name;
        double (*shape)(double);  // one period, phase 0..1
        double change_db_below, change_db_above;
    };
    const Case cases[] = {
        {"pulse train", [](double p) { return p < 0.05 ? 1.0 : -0.05 / 0.95; }, -2.5, -100.0},
        {"decaying burst", [](double p) { return std::exp(-p * 8) * std::sin(2 * M_PI * 4 * p); }, -3.5, -100.0},
        {"sawtooth", [](double p) { return 2 * p - 1; }, 100.0, 2.5},
    };
    for (const Case& c : cases) {
        for (int latency : {9, 12}) {
            const long frames = 44100;
            std::vector<float> in(2 * frames);
            for (long i = 0; i < frames; ++i)
                in[2 * i] = in[2 * i + 1] = 10000.0f * static_cast<float>(c.shape(std::fmod(i / 220.5, 1.0)));
            double ratio[2], symmetry[2];
            for (int on = 0; on < 2; ++on) {
                EngineHarness h;
                h->GlobLate = latency;
                h->PrEnable = static_cast<uint8_t>(on);
                h->settings_changed = 1;
                const int delay = h.prime();
                const std::vector<float> out = h.run(in);
                double top = 0.0, bottom = 0.0, sum = 0.0;
                long n = 0;
                for (size_t i = delay + 2 * 8192; i < out.size(); ++i, ++n) {
                    top = std::max(top, double(out[i]));
                    bottom = std::max(bottom, -double(out[i]));
                    sum += double(out[i]) * out[i];
                }
                ratio[on] = std::max(top, bottom) / std::sqrt(sum / n);
                symmetry[on] = top / bottom;
            }
            const double change = db(ratio[1] / ratio[0]);
            std::printf("%s at latency %d: peak/RMS %.2f -> %.2f (%+.2f dB), peak/trough %.2f -> %.2f\n", c.name,
                        1 << latency, ratio[0], ratio[1], change, symmetry[0], symmetry[1]);
            EXPECT_LT(change, c.change_db_below) << c.name << latency;
            EXPECT_GT(change, c.change_db_above) << c.name << latency;
            if (c.change_db_below < 0.0) {
                EXPECT_NEAR(symmetry[1], 1.0, 0.1) << c.name << latency;
            }
        }
    }
}
