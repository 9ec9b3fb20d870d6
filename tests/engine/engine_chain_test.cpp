#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dynamics/final_limiter.h"
#include "dynamics/bs412_limiter.h"
#include "dynamics/fft_band_compressor.h"
#include "dynamics/highs_deesser.h"
#include "engine/engine.h"
#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"
#include "engine_harness.h"
#include "filters/fft_block_filter.h"
#include "filters/phase_rotator_fir.h"
#include "filters/stereo_image.h"

namespace {

const char* step_name(ChainStep s) {
    switch (s) {
    case ChainStep::declipper: return "declipper";
    case ChainStep::highpass_time_domain: return "highpass_time_domain";
    case ChainStep::phase_rotator_fir: return "phase_rotator_fir";
    case ChainStep::fm_hiss_reducer: return "fm_hiss_reducer";
    case ChainStep::noise_gate: return "noise_gate";
    case ChainStep::pre_amplifier: return "pre_amplifier";
    case ChainStep::pre_lowpass: return "pre_lowpass";
    case ChainStep::stereo_image: return "stereo_image";
    case ChainStep::stereo_boost: return "stereo_boost";
    case ChainStep::stereo_image_2: return "stereo_image_2";
    case ChainStep::natural_dynamics: return "natural_dynamics";
    case ChainStep::agc: return "agc";
    case ChainStep::phase_equalizer: return "phase_equalizer";
    case ChainStep::clean_reference: return "clean_reference";
    case ChainStep::agc_bass_band: return "agc_bass_band";
    case ChainStep::post_agc_compressor: return "post_agc_compressor";
    case ChainStep::equalizer: return "equalizer";
    case ChainStep::classic_multiband: return "classic_multiband";
    case ChainStep::fft_multiband: return "fft_multiband";
    case ChainStep::output_lowpass: return "output_lowpass";
    case ChainStep::bass_boost: return "bass_boost";
    case ChainStep::post_highpass_early: return "post_highpass_early";
    case ChainStep::bs412_limiter: return "bs412_limiter";
    case ChainStep::singleband_rms_compressor: return "singleband_rms_compressor";
    case ChainStep::singleband_compressor: return "singleband_compressor";
    case ChainStep::singleband_compressor_2: return "singleband_compressor_2";
    case ChainStep::bass_protection: return "bass_protection";
    case ChainStep::clipper_prepare: return "clipper_prepare";
    case ChainStep::post_highpass_deferred: return "post_highpass_deferred";
    case ChainStep::phase_rotator_convolver: return "phase_rotator_convolver";
    case ChainStep::fm_preemphasis: return "fm_preemphasis";
    case ChainStep::emphasis_limiters: return "emphasis_limiters";
    case ChainStep::highs_deesser: return "highs_deesser";
    case ChainStep::final_limiter: return "final_limiter";
    case ChainStep::mpx_power_control: return "mpx_power_control";
    case ChainStep::clipper: return "clipper";
    case ChainStep::output_limiter: return "output_limiter";
    case ChainStep::deemphasis_copy: return "deemphasis_copy";
    case ChainStep::output_synth: return "output_synth";
    case ChainStep::output_synth_2: return "output_synth_2";
    }
    return "?";
}

// Records the steps of the last block as "step:buffer", naming the planar
// rows "rows" and every scratch buffer by a letter in order of appearance,
// so the hand-over from step to step shows. The pool hands out the most
// recently released buffer first, so a buffer claimed after another was
// released carries that one's letter.
class StepRecorder : public ChainObserver {
public:
    explicit StepRecorder(const Engine& e) : engine_(e) {}
    void block_start() override {
        steps.clear();
        names_.clear();
        claimed_at_start = engine_.scratch_pool->claimed_count();
    }
    void step(ChainStep s, float* block) override {
        std::string name;
        if (block == engine_.block_rows) {
            name = "rows";
        } else {
            auto [it, added] = names_.try_emplace(block, std::string(1, static_cast<char>('A' + names_.size())));
            name = it->second;
        }
        if (!steps.empty()) steps += ' ';
        steps += std::string(step_name(s)) + ":" + name;
    }
    std::string steps;
    int claimed_at_start = -1;

private:
    const Engine& engine_;
    std::map<const float*, std::string> names_;
};

struct ChainCase {
    const char* what;
    std::function<void(Engine&)> set;
    const char* steps;
};

}  // namespace

// Which steps run, in which order, on which buffer, for flag sets that take
// the chain's branches.
TEST(BlockChain, GatingOrderAndHandOver) {
    const std::vector<ChainCase> cases = {
        {"nothing on: pre-amplifier and both syntheses", [](Engine&) {},
         "pre_amplifier:A output_synth:rows output_synth_2:rows"},
        {"console defaults: the AGC output becomes the program path, the pre-AGC block the clean reference",
         [](Engine& e) { e.apply_console_defaults(); },
         "pre_amplifier:A stereo_image:A agc:B clean_reference:C classic_multiband:B clipper_prepare:B "
         "output_synth:rows output_synth_2:rows"},
        {"low latency: time-domain high-pass and short rotator, singleband before bass protection, "
         "lossy emphasis with its de-emphasised copy; the de-esser hands its result back in another buffer",
         [](Engine& e) {
             e.GlobLate = 9;
             e.BpEnable = 1;
             e.output_filter->highpass_frequency = 50.0f;
             e.PrEnable = e.NoisEnab = e.SiEnab = e.LdEnab = e.LdBsPrEn = e.HaEnab = e.LoEnab = 1;
             e.final_limiter->FiLiEnab = 1;
         },
         "highpass_time_domain:A phase_rotator_fir:A noise_gate:A pre_amplifier:A pre_lowpass:A "
         "output_lowpass:rows singleband_compressor:A bass_protection:B fm_preemphasis:rows highs_deesser:B "
         "final_limiter:A clipper:B output_limiter:rows deemphasis_copy:B output_synth:rows output_synth_2:B"},
        {"large blocks: natural dynamics after the AGC, image after the boost (its rings hand back another "
         "buffer), BS.412, FM pre-emphasis with the emphasis limiter, deferred post high-pass, rotator in the "
         "FFT form",
         [](Engine& e) {
             e.AgEnable = e.NdEnable = e.PhEqOn = e.PACEnab = e.EqOn = e.Mb3Enab = e.B412On = e.Si2Enab = 1;
             e.StImagEn = e.StBoosEn = 1;
             e.stereo_image->phase_shift = 0.5f;
             e.FmEnab = e.FmPreOn = e.PrEnable = e.LdEnab = e.BpEnable = 1;
             e.output_filter->highpass_frequency = 50.0f;
         },
         "pre_amplifier:A pre_lowpass:A stereo_boost:A stereo_image_2:A natural_dynamics:B agc:C "
         "phase_equalizer:rows clean_reference:D post_agc_compressor:rows equalizer:rows fft_multiband:rows "
         "output_lowpass:rows bs412_limiter:C singleband_compressor_2:rows clipper_prepare:C "
         "post_highpass_deferred:C phase_rotator_convolver:C fm_preemphasis:rows emphasis_limiters:C "
         "mpx_power_control:C clipper:D deemphasis_copy:D output_synth:rows output_synth_2:D"},
        {"post high-pass early with the singleband compressor, RMS style",
         [](Engine& e) {
             e.BpEnable = e.SiEnab = e.SiAgc = 1;
             e.output_filter->highpass_frequency = 50.0f;
         },
         "pre_amplifier:A pre_lowpass:A output_lowpass:rows post_highpass_early:rows "
         "singleband_rms_compressor:A output_synth:rows output_synth_2:rows"},
        {"de-esser limit of 199999 skips the emphasis limiter",
         [](Engine& e) {
             e.LdEnab = e.FmEnab = e.FmPreOn = 1;
             e.highs_deesser->deesser_limit = 199999.0f;
         },
         "pre_amplifier:A fm_preemphasis:rows clipper:B deemphasis_copy:B output_synth:rows output_synth_2:B"},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        c.set(*h);
        StepRecorder recorder(*h);
        h->chain_observer = &recorder;
        h.reconfigure_and_run_block();
        EXPECT_EQ(recorder.steps, c.steps);
        EXPECT_EQ(recorder.claimed_at_start, 0);
        // The chain gives back what it claims; only the natural-dynamics
        // buffer lapses with the block.
        EXPECT_EQ(h->scratch_pool->claimed_count(), h->NdEnable && h->agc_on ? 1 : 0);
        h->chain_observer = nullptr;
    }
}

namespace {

// Stands in for a stage that changes the signal: scales the block it is
// handed at one step.
class ScaleAtStep : public ChainObserver {
public:
    ScaleAtStep(const Engine& e, ChainStep s, float g) : engine_(e), step_(s), gain_(g) {}
    void step(ChainStep s, float* block) override {
        if (s != step_) return;
        const int n = engine_.block_frames;
        if (block == engine_.block_rows) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) block[c * planar_row_stride + i] *= gain_;
        } else {
            for (int i = 0; i < 2 * n; ++i) block[i] *= gain_;
        }
    }

private:
    const Engine& engine_;
    ChainStep step_;
    float gain_;
};

struct DifferenceCase {
    const char* what;
    std::function<void(Engine&, bool)> set;  // the stage on, with its Difference switch
    ChainStep step;
    float makeup;  // the gain the monitor applies to its snapshot
    float stage_factor = 1.0f;  // what the stage itself multiplies the block by
};

}  // namespace

// With a stage's Difference switch on, the output is what the stage took
// away: the input times the stage's make-up gain minus the processed block.
TEST(BlockChain, DifferenceMonitorOutputsInputMinusProcessed) {
    const float stage_gain = 0.25f;
    const std::vector<DifferenceCase> cases = {
        // The pre-limiter switch alone runs the final limiter's step, which
        // then leaves the block as it is.
        {"final limiter (interleaved)",
         [](Engine& e, bool d) {
             e.final_limiter->FiLiPrOn = 1;
             e.final_limiter->FiLiDiff = d;
         },
         ChainStep::final_limiter, 1.0f, 1.0f},
        // Far below its target the BS.412 limiter only applies its input
        // amplification; its power control, searching a clip level for the
        // clipper, applies no gain of its own.
        {"BS.412 limiter, with its input amplification",
         [](Engine& e, bool d) {
             e.B412On = 1;
             e.SiDiff = d;
             e.bs412_limiter->B412Amp = 0.8f;
             e.bs412_limiter->B412Tar = 7.0f;
             e.bs412_limiter->clip_search = 1;
         },
         ChainStep::bs412_limiter, 0.8f, 0.8f},
        {"post-AGC compressor (planar), with its make-up gain",
         [](Engine& e, bool d) {
             e.AgEnable = e.PACEnab = 1;
             e.PACDiff = d;
             e.post_agc_compressor->band_output = 2.0f;
             e.post_agc_compressor->ratio = 1.0f;  // compresses nothing: its output level alone
         },
         ChainStep::post_agc_compressor, 2.0f, 2.0f},
    };
    for (const DifferenceCase& c : cases) {
        for (bool difference : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (difference ? ", difference" : ""));
            EngineHarness h;
            c.set(*h, difference);
            // At order 10: from order 11 on the clipper's pre-pass limits the
            // block against the clean reference, which no identity survives.
            h->GlobLate = 10;
            ScaleAtStep stage(*h, c.step, stage_gain);
            h->chain_observer = &stage;
            const int delay = h.prime();
            const std::vector<float> in = stereo_test_signal(12000);
            const std::vector<float> out = h.run(in);
            const float processed = stage_gain * c.stage_factor;
            const float expected_gain = difference ? c.makeup - processed : processed;
            double worst = 0.0;
            for (size_t i = delay; i < out.size(); ++i)
                worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - expected_gain * in[i - delay]));
            EXPECT_LT(worst, 0.02);
            h->chain_observer = nullptr;
        }
    }
}

// The band stages' two output modes, measured through the whole engine:
// with Difference on a step outputs its input minus its output with
// Difference off (the noise gate the other way round: what it removes,
// which it otherwise subtracts), so the two outputs add up to the output
// without the stage. Natural dynamics after the AGC feeds the AGC's program
// input, which the AGC only scales by what it measures on the untouched
// block, so there too the two add up.
TEST(BlockChain, BandStageDifferenceAddsUpToTheBlockWithoutTheStage) {
    const struct {
        const char* what;
        std::function<void(Engine&, uint8_t difference)> set;
        std::function<void(Engine&)> reference;
    } cases[] = {
        {"noise gate", [](Engine& e, uint8_t d) { e.NoisEnab = 1, e.NoisDiff = d; }, [](Engine&) {}},
        {"classic multiband", [](Engine& e, uint8_t d) { e.MbEnable = 1, e.MbDiff = d; }, [](Engine&) {}},
        {"natural dynamics", [](Engine& e, uint8_t d) { e.NdEnable = 1, e.NdDiff = d; }, [](Engine&) {}},
        {"natural dynamics after the AGC",
         [](Engine& e, uint8_t d) { e.NdEnable = 1, e.NdDiff = d, e.AgEnable = 1; },
         [](Engine& e) { e.AgEnable = 1; }},
    };
    const std::vector<float> in = stereo_test_signal(12000, 8000.0f);
    auto run = [&](const std::function<void(Engine&)>& set) {
        EngineHarness h;
        set(*h);
        // At order 10, without the clipper's pre-pass (see above).
        h->GlobLate = 10;
        h.prime();
        return h.run(in);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> plain = run([&](Engine& e) { c.set(e, 0); });
        const std::vector<float> difference = run([&](Engine& e) { c.set(e, 1); });
        const std::vector<float> without = run(c.reference);
        double worst = 0.0, changed = 0.0;
        for (size_t i = 0; i < in.size(); ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(plain[i]) + difference[i] - without[i]));
            changed = std::max(changed, std::fabs(static_cast<double>(plain[i]) - without[i]));
        }
        EXPECT_LT(worst, 0.05);
        EXPECT_GT(changed, 1.0) << "the stage changes the block";
    }
}

TEST(BlockChain, PreAmplifierScalesEveryBlock) {
    EngineHarness h;
    h->MainPreA = 2.0f;
    const int delay = h.prime();
    const std::vector<float> in = stereo_test_signal(10000, 8000.0f);
    const std::vector<float> out = h.run(in);
    double worst = 0.0;
    for (size_t i = delay; i < out.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - 2.0 * in[i - delay]));
    EXPECT_LT(worst, 0.02);
}
