#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "composite/peak_lookahead.h"
#include "composite/test_tone_generator.h"
#include "dynamics/bs412_limiter.h"
#include "dynamics/classic_multiband.h"
#include "engine/engine.h"
#include "stage/window_masks.h"
#include "filters/fft_block_filter.h"
#include "filters/first_order_filter_pair.h"
#include "filters/phase_equalizer.h"
#include "filters/phase_rotator_convolver.h"
#include "filters/phase_rotator_fir.h"

namespace {

std::unique_ptr<Engine> reconfigured(const std::function<void(Engine&)>& set = {}) {
    auto e = std::make_unique<Engine>(1);
    if (set) set(*e);
    e->reconfigure(44100.0f, 0);
    return e;
}

struct GeometryCase {
    int latency;
    float quality;
    int mpx;  // FmMpxOv
    int frames, overlap, hop, delay;
    int low_latency;
    int filter_1_order, tone_order, filter_2_order;
    int lookahead, lookahead_pairs;
};

}  // namespace

TEST(Reconfigure, GeometryAndOrdersFollowLatencyAndQuality) {
    const GeometryCase cases[] = {
        {12, 1.0f, 2, 4096, 2048, 2048, 8192, 0, 12, 13, 10, 512, 128},
        {12, 1.0f, 0, 4096, 2048, 2048, 8192, 0, 12, 13, 9, 512, 128},
        {9, 1.0f, 2, 512, 256, 256, 1024, 1, 10, 11, 8, 256, 64},
        {9, 1.0f, 0, 512, 256, 256, 1024, 1, 10, 11, 7, 256, 64},
        {11, 1.0f, 2, 2048, 1024, 1024, 4096, 1, 10, 11, 10, 512, 128},
        {12, 0.2f, 2, 4096, 408, 3688, 8192, 0, 12, 13, 10, 512, 128},
        {9, 0.2f, 2, 512, 48, 464, 1024, 1, 10, 11, 8, 256, 64},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "latency " << c.latency << " quality " << c.quality << " mpx " << c.mpx);
        auto e = reconfigured([&](Engine& s) {
            s.GlobLate = c.latency;
            s.GlobQual = c.quality;
            s.FmMpxOv = c.mpx;
        });
        EXPECT_EQ(e->block_frames, c.frames);
        EXPECT_EQ(e->overlap_length, c.overlap);
        EXPECT_EQ(e->hop_length, c.hop);
        EXPECT_EQ(e->block_samples, 2 * c.frames);
        EXPECT_EQ(e->engine_delay, c.delay);
        EXPECT_EQ(e->low_latency, c.low_latency);
        EXPECT_EQ(e->composite_filter_1->order, c.filter_1_order);
        EXPECT_EQ(e->test_tone_generator->order, c.tone_order);
        EXPECT_EQ(e->composite_filter_2->order, c.filter_2_order);
        EXPECT_EQ(e->composite_lookahead->block_length, c.lookahead);
        EXPECT_EQ(e->composite_lookahead->block_pairs, c.lookahead_pairs);
        EXPECT_EQ(e->block_context->frames, c.frames);
        EXPECT_EQ(e->block_context->length, c.overlap);
        EXPECT_EQ(e->block_context->new_frames, c.hop);
        EXPECT_EQ(e->output_filter->order, c.latency);
        EXPECT_EQ(e->settings_changed, 0);
    }
}

// Settings files reach the engine unchecked: values that become sizes,
// indices or divisors are held in range where they are used.
TEST(Reconfigure, OutOfRangeSettingsKeepTheGeometrySafe) {
    const struct {
        const char* what;
        std::function<void(Engine&)> set;
        int frames, overlap, delay;
    } cases[] = {
        {"latency above the options", [](Engine& e) { e.GlobLate = 20; }, 4096, 2048, 8192},
        {"latency below the options", [](Engine& e) { e.GlobLate = 0; }, 512, 256, 1024},
        {"quality above 1", [](Engine& e) { e.GlobQual = 5.0f; }, 4096, 2048, 8192},
        {"negative quality", [](Engine& e) { e.GlobQual = -1.0f; }, 4096, 408, 8192},
        {"quality NaN", [](Engine& e) { e.GlobQual = std::numeric_limits<float>::quiet_NaN(); }, 4096, 2048, 8192},
        {"negative look-ahead",
         [](Engine& e) {
             e.GlobLate = 9;
             e.PrEnable = 1;
             e.phase_rotator_fir->MbIAhead = -5;
         },
         512, 256, 1024},
        // The rotator's FIR reaches at most 2048 samples before the centre
        // of its 4096-sample impulse response.
        {"huge look-ahead",
         [](Engine& e) {
             e.GlobLate = 9;
             e.PrEnable = 1;
             e.phase_rotator_fir->MbIAhead = 1 << 30;
         },
         512, 256, 1024 + 2 * 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = reconfigured(c.set);
        EXPECT_EQ(e->block_frames, c.frames);
        EXPECT_EQ(e->overlap_length, c.overlap);
        EXPECT_EQ(e->engine_delay, c.delay);
        EXPECT_EQ(e->window_masks[0]->built_for.frames, c.frames);
    }
    // Pilot and RDS levels far beyond their limits leave a positive audio share.
    auto e = reconfigured([](Engine& s) {
        s.FmEnab = s.FmEncSte = 1;
        s.FmPilVol = 150.0f;
    });
    EXPECT_GT(e->audio_share, 0.0f);
    EXPECT_TRUE(std::isfinite(e->audio_share_inverse));
}

// The phase equaliser's taps count in the delay where its output is the
// programme, that is with the AGC off (with it on, the equalised block only
// feeds the clean reference). They delay a curve value of 0 by I'' - 2047
// frames, I'' = 2048 - 44.1 x the curve's smallest value + the span's
// margin (a quarter of the span plus 16): 17 for the flat curve; 95 for a
// curve falling from 7.07 to 0 (a span of 311 frames, a margin of 94);
// -204 for a curve flat at 5 (the taps take that much of the curve's own
// 232 frames away, so the output still lags by the curve).
TEST(Reconfigure, PhaseEqualizerCountsInTheDelayWhereItIsTheProgramme) {
    struct Case {
        const char* what;
        bool equalizer, agc;
        int latency;
        float top;     // the curve's value at its first point
        bool falling;  // down to 0 at point 200 (4.4 kHz) and 0 above; else flat
        int delay;
    };
    const Case cases[] = {
        {"equaliser off", false, false, 12, 0.0f, false, 8192},
        {"AGC on", true, true, 12, 0.0f, false, 8192},
        {"flat curve", true, false, 12, 0.0f, false, 8192 + 2 * 17},
        {"flat curve, 512 samples", true, false, 9, 0.0f, false, 1024 + 2 * 17},
        {"curve falling from 7.07 to 0", true, false, 12, 7.07f, true, 8192 + 2 * 95},
        {"curve flat at 5", true, false, 12, 5.0f, false, 8192 - 2 * 204},
    };
    constexpr int last_falling_point = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = reconfigured([&](Engine& s) {
            s.GlobLate = c.latency;
            s.PhEqOn = c.equalizer;
            s.AgEnable = c.agc;
            CurveRecord& curve = s.phase_equalizer->curve;
            for (int i = 0; i < CurveRecord::points; ++i)
                curve.values[i] = c.falling ? c.top * std::max(0.0f, 1.0f - static_cast<float>(i) / last_falling_point)
                                            : c.top;
            ++curve.change_counter;
        });
        EXPECT_EQ(e->engine_delay, c.delay);
    }
}

TEST(Reconfigure, OutputFiltersFollowTheOutputLowPass) {
    auto e = reconfigured([](Engine& s) {
        s.BpEnable = 1;
        s.output_filter->lowpass_frequency = 22000.0f;
    });
    EXPECT_EQ(e->lowpass_filter->lowpass_frequency, 22050.0f);
    EXPECT_EQ(e->gather_filter->lowpass_frequency, 22300.0f);
    EXPECT_EQ(e->classic_multiband->lowpass_edge, 22400.0f);
    e->GlobLate = 10;
    e->reconfigure(44100.0f, 0);
    EXPECT_EQ(e->gather_filter->lowpass_frequency, 22900.0f);

    // Without the output filter the gather filter opens up and the high-pass
    // fields keep what they held.
    e->post_highpass_filter->highpass_frequency = 123.0f;
    e->output_filter->highpass_on = 1;
    e->BpEnable = 0;
    e->reconfigure(44100.0f, 0);
    EXPECT_EQ(e->gather_filter->lowpass_frequency, 43600.0f);
    EXPECT_EQ(e->post_highpass_filter->highpass_frequency, 123.0f);
    EXPECT_EQ(e->output_filter->highpass_on, 1);
}

TEST(Reconfigure, AudioShareCountsOnlyThePilotAtTheBaseRate) {
    auto e = reconfigured([](Engine& s) { s.FmEnab = s.FmEncSte = s.FmEncRds = 1; });
    EXPECT_FLOAT_EQ(e->audio_share, 1.0f - 0.01f * 9.0f);
    EXPECT_FLOAT_EQ(e->audio_share_inverse, 1.0f / e->audio_share);
    EXPECT_EQ(e->rds_injected, 0);
    EXPECT_EQ(e->composite_rate, 44100.0f);
    EXPECT_EQ(e->audio_output, 1);
}

TEST(Reconfigure, PhaseRotatorDesignRaisesItsStartAndRebuildsOnlyOnChange) {
    auto e = reconfigured([](Engine& s) {
        s.phase_rotator_convolver->PrFrq = 0.5f;
        s.phase_rotator_convolver->PrSmoot = 3.0f;  // outside its limits
    });
    PhaseRotatorConvolver& r = *e->phase_rotator_convolver;
    EXPECT_EQ(r.PrFrq, 1.0f);
    EXPECT_EQ(r.rotation_ready, 1);
    EXPECT_EQ(r.rotation_bins, std::min(static_cast<int>(4096 * 10000 / 44100.0f), 2048));
    for (int i = 0; i < 2048; ++i) {
        ASSERT_TRUE(std::isfinite(r.rotation_cos[i])) << i;
        ASSERT_NEAR(r.rotation_cos[i] * r.rotation_cos[i] + r.rotation_sin[i] * r.rotation_sin[i], 1.0f, 1e-5f);
        ASSERT_LE(std::fabs(r.rotation_phase[i]), 1.0f);
    }
    r.rotation_ready = 0;
    e->reconfigure(44100.0f, 0);
    EXPECT_EQ(r.rotation_ready, 0);  // nothing changed: no new design
    r.PrRot = 2.0f;
    e->reconfigure(44100.0f, 0);
    EXPECT_EQ(r.rotation_ready, 1);
    // Bin 0 sits at the start frequency: no rotation there.
    EXPECT_NEAR(r.rotation_cos[0], 1.0f, 1e-6f);
}

// The two first-order sections: times of 4.5 s and more switch a section
// off; otherwise the pole follows 1 - strength x k with k = 1 / (1 + T R).
TEST(Reconfigure, FirstOrderFilterCoefficients) {
    FirstOrderFilterPair f;
    f.sample_rate = 44100.0f;
    f.update_coefficients();
    EXPECT_EQ(f.c1, 0.0);
    EXPECT_EQ(f.c2, 0.0);
    EXPECT_EQ(f.c3, 0.0);
    EXPECT_EQ(f.c4, 0.0);

    f.first_time = 0.01f;  // second still off: the combined time is the first
    f.update_coefficients();
    EXPECT_NEAR(f.combined_time, 0.01f, 1e-9f);
    const double k = (1.0 / 44100.0) / (1.0 / 44100.0 + 2.0 * f.combined_time);  // doubled at full strength
    EXPECT_NEAR(f.c1, 1.0 - k, 1e-12);
    EXPECT_NEAR(f.c2, k, 1e-12);

    f.first_time = 5.0f;
    f.second_time = -0.002f;  // a low cut
    f.strength = 0.5f;
    f.update_coefficients();
    const double k2 = (1.0 / 44100.0) / (1.0 / 44100.0 + 0.002);
    EXPECT_NEAR(f.c3, 1.0 - 0.5 * k2, 1e-9);
    EXPECT_NEAR(f.c4, -k2, 1e-9);
    // The combined time is the difference of the two rates: here +0.002 s.
    EXPECT_NEAR(f.combined_time, 0.002f, 1e-7f);
    EXPECT_NEAR(f.c1, 1.0 - 0.5 * k2, 1e-9);
    EXPECT_NEAR(f.c2, k2, 1e-9);
}

// The BS.412 target levels: the pilot's power counts against the target,
// and a pilot stronger than the whole target leaves nothing, never NaN.
TEST(Reconfigure, Bs412TargetLevels) {
    auto plain = reconfigured();
    const Bs412Limiter& b = *plain->bs412_limiter;
    const float head = std::sqrt(1.0f - 0.1f * 0.15f);
    EXPECT_FLOAT_EQ(b.target_rms, 5869.854f);
    EXPECT_FLOAT_EQ(b.plain_target, 5869.854f * head);
    EXPECT_FLOAT_EQ(b.dyn_target, 5869.854f * head * std::pow(2.0f, 2.75f / 6.0f));

    auto fm = reconfigured([](Engine& s) {
        s.FmEnab = s.FmEncSte = 1;
        s.reconfigure(44100.0f, 0);  // the levels take the previous audio share
    });
    const float pilot = 327.68f * 9.0f * 0.70710677f;
    const float audio = std::sqrt(5869.854f * 5869.854f - pilot * pilot) / 0.91f;
    EXPECT_NEAR(fm->bs412_limiter->plain_target, audio * head, 0.05f);

    auto weak = reconfigured([](Engine& s) {
        s.FmEnab = s.FmEncSte = 1;
        s.FmPilVol = 18.0f;
        s.bs412_limiter->B412Tar = -3.0f;
    });
    EXPECT_EQ(weak->bs412_limiter->plain_target, 0.0f);
    EXPECT_EQ(weak->bs412_limiter->dyn_target, 0.0f);
    EXPECT_TRUE(std::isfinite(weak->bs412_limiter->deesser_ratio));
}
