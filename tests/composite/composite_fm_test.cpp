// The FM paths of the composite stage through the whole engine at 44.1 kHz:
// the mono sum with the 19 kHz pilot, and the composite limiter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "../engine/engine_harness.h"
#include "composite/composite_encoder.h"
#include "composite/rds_encoder.h"
#include "stage/composite_record.h"
#include "engine/engine.h"

namespace {

constexpr double audio_rate = 44100.0;
using std::numbers::pi;

// Amplitude of the `hz` component of `x` (Goertzel over the whole run).
double goertzel_amplitude(const std::vector<double>& x, double hz) {
    const double w = 2.0 * pi * hz / audio_rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

struct EngineRun {
    int delay = 0;           // engine delay, interleaved samples
    std::vector<float> in;   // interleaved
    std::vector<float> out;  // interleaved
};

EngineRun run_engine(const std::function<void(Engine&)>& settings, const std::vector<float>& in) {
    EngineHarness h;
    settings(*h);
    EngineRun r;
    r.delay = h.prime();
    r.in = in;
    r.out = h.run(in);
    return r;
}

// Quiet programme: a sine on the left, another on the right.
std::vector<float> programme(int frames, float left_amplitude, float right_amplitude) {
    std::vector<float> s(2 * static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        s[2 * f] = left_amplitude * static_cast<float>(std::sin(2.0 * pi * 440.0 * f / audio_rate));
        s[2 * f + 1] = right_amplitude * static_cast<float>(std::sin(2.0 * pi * 1230.0 * f / audio_rate));
    }
    return s;
}

struct Fixture {
    const char* name;
    std::function<void(Engine&)> settings;
    bool stereo_sum;  // both channels carry 0.91 x (L + R) / 2 of the previous pair plus the pilot
};

}  // namespace

// Defaults and FM without encoders pass each channel; the stereo encoder
// gives the mono sum with the pilot at its 9 % (2949 of 32767); RDS adds
// nothing at 44.1 kHz (it needs 120 kHz).
TEST(CompositeFm, SettingsFixturesAt44100) {
    const Fixture fixtures[] = {
        {"defaults", [](Engine&) {}, false},
        {"FM without encoders", [](Engine& e) { e.FmEnab = 1; }, false},
        {"FM with RDS alone", [](Engine& e) { e.FmEnab = e.FmEncRds = 1; }, false},
        {"stereo encoder", [](Engine& e) { e.FmEnab = e.FmEncSte = 1; }, true},
        {"stereo encoder and RDS", [](Engine& e) { e.FmEnab = e.FmEncSte = e.FmEncRds = 1; }, true},
    };
    const std::vector<float> in = programme(12000, 8000.0f, 6000.0f);
    for (const Fixture& fx : fixtures) {
        SCOPED_TRACE(fx.name);
        const EngineRun r = run_engine(fx.settings, in);
        const int frames = static_cast<int>(in.size() / 2);
        const int delay_frames = r.delay / 2;
        std::vector<double> residual;
        double worst = 0.0;
        double worst_pair = 0.0;
        for (int f = delay_frames + 1; f < frames; ++f) {
            const size_t l = 2 * static_cast<size_t>(f);
            const size_t src = 2 * static_cast<size_t>(f - delay_frames);
            if (fx.stereo_sum) {
                // The previous pair's sum.
                const double sum = 0.5 * (static_cast<double>(in[src - 2]) + in[src - 1]) * 0.91;
                residual.push_back(r.out[l] - sum);
                worst_pair = std::max(worst_pair, std::fabs(static_cast<double>(r.out[l]) - r.out[l + 1]));
            } else {
                worst = std::max({worst, std::fabs(static_cast<double>(r.out[l]) - static_cast<double>(in[src])),
                                  std::fabs(static_cast<double>(r.out[l + 1]) - static_cast<double>(in[src + 1]))});
            }
        }
        if (!fx.stereo_sum) {
            EXPECT_LT(worst, 0.01) << "each channel its own delayed input";
            continue;
        }
        EXPECT_EQ(worst_pair, 0.0) << "both calls of a pair return the multiplex";
        const double pilot = goertzel_amplitude(residual, 19000.0);
        EXPECT_NEAR(pilot, 2949.03, 3.0);
        // What remains besides the pilot is the engine's rounding.
        double peak = 0.0;
        for (double v : residual) peak = std::max(peak, std::fabs(v));
        EXPECT_LT(peak, 2949.03 + 0.05);
        EXPECT_GT(peak, 2940.0);
        // The current pair instead of the previous one would leave about 230.
        EXPECT_LT(goertzel_amplitude(residual, 440.0), 0.5);
    }
}

// The composite limiter: it delays by its look-ahead plus the interpolation
// filter (383 pairs at order 12 with 8x oversampling), and at every
// overdrive the setting allows (up to 1.2) loud programme and a 0.98 full
// scale tone leave it within full scale, at every output sample (the pilot
// rides on the limited audio).
TEST(CompositeFm, LimiterDelayAndCeiling) {
    auto stereo = [](float overdrive) {
        return [overdrive](Engine& e) {
            e.FmEnab = e.FmEncSte = 1;
            e.FmOverdr = overdrive;
        };
    };
    // An impulse in a quiet programme: no gain reduction, only the delay.
    std::vector<float> impulse(2 * 20000, 0.0f);
    impulse[2 * 5000] = impulse[2 * 5000 + 1] = 12000.0f;
    auto impulse_frame = [](const EngineRun& r) {
        // The impulse (10920 after the audio share) outweighs the pilot.
        int best = -1;
        double best_value = 0.0;
        for (size_t f = 1; f < r.out.size() / 2; ++f) {
            const double v = std::fabs(static_cast<double>(r.out[2 * f]));
            if (v > best_value) {
                best_value = v;
                best = static_cast<int>(f);
            }
        }
        return best;
    };
    const EngineRun plain = run_engine(stereo(1.0f), impulse);
    const EngineRun limited = run_engine(stereo(1.02f), impulse);
    EXPECT_EQ(plain.delay, limited.delay);
    EXPECT_EQ(impulse_frame(limited) - impulse_frame(plain), 383);

    // Driven up to the setting's maximum, the audio (0.91 of the multiplex
    // beside the 2949 of the pilot) alone would pass full scale; the output
    // stays within it.
    constexpr double tone_step = 2.0 * pi * 1000.0 / 44100.0;  // 1 kHz, radians per sample
    std::vector<float> tone(2 * 30000);
    for (size_t f = 0; f < tone.size() / 2; ++f)
        tone[2 * f] = tone[2 * f + 1] = 0.98f * 32767.0f * static_cast<float>(std::sin(tone_step * f));
    const std::vector<float> programmes[] = {programme(30000, 32000.0f, 30000.0f), tone};
    for (const float overdrive : {1.1f, 1.2f})
        for (const std::vector<float>& in : programmes) {
            SCOPED_TRACE(overdrive);
            float sum_peak = 0.0f;
            for (size_t f = 0; f < in.size() / 2; ++f)
                sum_peak = std::max(sum_peak, std::fabs(in[2 * f] + in[2 * f + 1]) / 2.0f);
            ASSERT_GT(sum_peak * 0.91f * overdrive + 2949.03f, 33500.0f);
            EngineHarness h;
            stereo(overdrive)(*h);
            h.prime();
            const std::vector<float> out = h.run(in);
            float peak = 0.0f;
            for (float v : out) peak = std::max(peak, std::fabs(v));
            EXPECT_LT(peak, 32767.0f);
            EXPECT_GT(peak, 30000.0f);
        }
}

// With RDS on and stereo off the limiter runs, and each channel keeps its
// own audio: a silent right channel stays silent. At every overdrive the
// setting allows (up to 1.2) the left one stays within full scale, loud
// programme and a 0.98 full scale tone high in the band (10 kHz, which the
// interpolation of held samples underestimates) alike.
TEST(CompositeFm, LimiterWithoutStereoKeepsEachChannel) {
    constexpr double tone_step = 2.0 * pi * 10000.0 / 44100.0;  // 10 kHz, radians per sample
    std::vector<float> tone(2 * 20000, 0.0f);
    for (size_t f = 0; f < tone.size() / 2; ++f)
        tone[2 * f] = 0.98f * 32767.0f * static_cast<float>(std::sin(tone_step * static_cast<double>(f)));
    const std::vector<float> programmes[] = {programme(20000, 32000.0f, 0.0f), tone};
    for (const float overdrive : {1.1f, 1.2f})
        for (const std::vector<float>& in : programmes) {
            SCOPED_TRACE(overdrive);
            const EngineRun r = run_engine(
                [overdrive](Engine& e) {
                    e.FmEnab = e.FmEncRds = 1;
                    e.FmOverdr = overdrive;
                },
                in);
            float left_peak = 0.0f;
            float right_peak = 0.0f;
            for (size_t f = 0; f < r.out.size() / 2; ++f) {
                left_peak = std::max(left_peak, std::fabs(r.out[2 * f]));
                right_peak = std::max(right_peak, std::fabs(r.out[2 * f + 1]));
            }
            EXPECT_GT(left_peak, 30000.0f);
            EXPECT_LT(left_peak, 32767.0f);
            EXPECT_LT(right_peak, 1.0f);
        }
}

// At a composite rate of 192 kHz the per-sample encoder puts the stereo
// difference on 38 kHz (both sidebands) beside the pilot; a mono pair
// leaves 23 to 53 kHz empty.
TEST(CompositeFm, StereoSubcarrierAt192kHz) {
    constexpr double mpx_rate = 192000.0;
    auto amplitude = [&](const std::vector<double>& x, double hz) {
        double re = 0.0;
        double im = 0.0;
        double sum = 0.0;
        const double n = static_cast<double>(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            const double p = 2.0 * pi * static_cast<double>(i) / n;
            const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
            re += w * x[i] * std::cos(2.0 * pi * hz * static_cast<double>(i) / mpx_rate);
            im += w * x[i] * std::sin(2.0 * pi * hz * static_cast<double>(i) / mpx_rate);
            sum += w;
        }
        return 2.0 * std::hypot(re, im) / sum;
    };
    auto encode = [&](double right_share) {
        auto e = std::make_unique<Engine>(1);
        e->composite_worker_allowed = 0;
        e->FmEnab = e->FmEncSte = 1;
        e->reconfigure(44100.0f, 0);
        // No setting selects this rate: the encoder is driven directly.
        e->composite_rate = static_cast<float>(mpx_rate);
        e->rds_encoder->set_rate(static_cast<float>(mpx_rate));
        std::vector<double> out;
        for (int i = 0; i < 16384; ++i) {
            const float l = static_cast<float>(8000.0 * std::cos(2.0 * pi * 15000.0 * i / mpx_rate));
            CompositeRecord r;
            r.first = 1;
            r.processed = r.deemphasized = l;
            out.push_back(e->composite_encoder.encode_sample(*e, r));
            r.processed = r.deemphasized = static_cast<float>(right_share) * l;
            e->composite_encoder.encode_sample(*e, r);
        }
        return out;
    };
    const std::vector<double> stereo = encode(0.0);
    const double share = 0.91;
    EXPECT_NEAR(amplitude(stereo, 19000.0), 2949.03, 2.0);
    EXPECT_NEAR(amplitude(stereo, 15000.0), share * 4000.0, 4.0);
    EXPECT_NEAR(amplitude(stereo, 23000.0), share * 2000.0, 4.0);
    EXPECT_NEAR(amplitude(stereo, 53000.0), share * 2000.0, 4.0);
    EXPECT_LT(amplitude(stereo, 38000.0), 1.0);

    const std::vector<double> mono = encode(1.0);
    const double pilot = amplitude(mono, 19000.0);
    double worst = 0.0;
    for (double hz = 23000.0; hz <= 53000.0; hz += 250.0) worst = std::max(worst, amplitude(mono, hz));
    EXPECT_LT(20.0 * std::log10(worst / pilot), -60.0);
}
