// The filter stages inside the engine's block chain, driven one sample per
// call as the front end drives it: each runs when its setting is on, and
// the output keeps the input's length and alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_harness.h"
#include "dynamics/classic_multiband.h"
#include "filters/fft_block_filter.h"
#include "filters/filter_fixture.h"

namespace {

struct ChainRun {
    std::vector<float> in, out;
    int delay = 0;

    // Level of a channel of the output relative to the input (dB), over the
    // settled part.
    double gain_db(int channel) const {
        const int frames = int(in.size()) / 2, settled = delay / 2 + 8192;
        return db(channel_rms(out.data(), channel, settled, frames) /
                  channel_rms(in.data(), channel, settled - delay / 2, frames - delay / 2));
    }
    // Largest difference between a channel of the output and the delayed
    // input, relative to the input's peak (dB).
    double alignment_error_db(int channel, float peak) const {
        double worst = 0.0;
        for (size_t i = delay + 2 * 8192 + channel; i < out.size(); i += 2)
            worst = std::max(worst, double(std::fabs(out[i] - in[i - delay])));
        return db(worst / peak);
    }
};

template <class Setup>
ChainRun run_chain(Setup setup, double left_hz, double right_hz, float amplitude = 8000.0f, int seconds = 1) {
    EngineHarness h;
    setup(*h);
    h->settings_changed = 1;
    ChainRun r;
    r.delay = h.prime();
    r.in = stereo_tones(44100 * seconds, {{left_hz, amplitude}}, {{right_hz, amplitude}});
    r.out = h.run(r.in);
    EXPECT_EQ(r.out.size(), r.in.size());
    return r;
}

}  // namespace

// With the output filter on (low-pass 15 kHz), a 16 kHz tone is removed and
// a 14 kHz tone comes out as the input, delayed by exactly the engine delay,
// at every latency. The ramp below the cutoff is about 215 Hz wide at every
// frame size, so its response lasts about 5 ms: frames of 512 and 1024
// samples wrap a little of it round (-47 dB), longer frames next to none.
TEST(FiltersInChain, OutputFilterRemoves16kHzAndKeeps14kHz) {
    struct Case {
        int latency;
        double alignment_db, removed_db;
    };
    for (Case c : {Case{9, -45.0, -90.0}, Case{10, -45.0, -100.0}, Case{11, -110.0, -130.0}, Case{12, -110.0, -130.0}}) {
        const ChainRun r = run_chain(
            [&](Engine& e) {
                e.GlobLate = c.latency;
                e.BpEnable = 1;
            },
            14000.0, 16000.0);
        EXPECT_LT(r.alignment_error_db(0, 8000.0f), c.alignment_db) << c.latency;
        EXPECT_LT(r.gain_db(1), c.removed_db) << c.latency;
    }
    // Off, both pass.
    const ChainRun off = run_chain([](Engine&) {}, 14000.0, 16000.0);
    EXPECT_LT(off.alignment_error_db(0, 8000.0f), -110.0);
    EXPECT_LT(off.alignment_error_db(1, 8000.0f), -110.0);
}

// When the classic multiband takes the low-pass over (at the output
// filter's 12 kHz + 400 Hz, inside its band split), the low-pass before
// processing (at 16 kHz at least) still runs ahead of it when it is on: a
// 17 kHz tone reaches the multiband only without it, and leaves it in
// neither case, while 10 kHz passes aligned. The multiband's limits are set
// out of reach so that it changes nothing else.
TEST(FiltersInChain, LowpassBeforeProcessing) {
    struct MultibandInput : ChainObserver {
        double peak = 0.0;  // of the right channel in the last block
        void step(ChainStep s, float* block) override {
            if (s != ChainStep::classic_multiband) return;
            peak = 0.0;
            for (int f = 0; f < 4096; ++f) peak = std::max(peak, double(std::fabs(block[2 * f + 1])));
        }
    };
    for (uint8_t before : {0, 1}) {
        MultibandInput seen;
        const ChainRun r = run_chain(
            [&](Engine& e) {
                e.BpEnable = 1;
                e.MbEnable = 1;
                e.BbLowPre = before;
                e.output_filter->lowpass_frequency = 12000.0f;
                e.output_filter->highpass_frequency = 0.0f;
                for (float& limit : e.classic_multiband->band_soft_limit) limit = 1e9f;
                e.classic_multiband->limit_compress = 0.0f;
                e.chain_observer = &seen;
            },
            10000.0, 17000.0);
        EXPECT_LT(r.alignment_error_db(0, 8000.0f), -60.0) << int(before);
        EXPECT_LT(r.gain_db(1), -60.0) << int(before);
        if (before) {
            EXPECT_LT(db(seen.peak / 8000.0), -60.0);
        } else {
            EXPECT_GT(db(seen.peak / 8000.0), -3.0);
        }
    }
}

// The high-pass at 100 Hz, recursive (the cascade, with the post filter) or
// phase-linear (the block filter's fade): 30 Hz is removed, 1 kHz passes.
TEST(FiltersInChain, HighpassRecursiveAndPhaseLinear) {
    for (int mode : {1, 2}) {  // 1 phase linear, 2 never
        const ChainRun r = run_chain(
            [&](Engine& e) {
                e.BpEnable = 1;
                e.BpPlMode = mode;
                e.output_filter->highpass_frequency = 100.0f;
            },
            30.0, 1000.0, 8000.0f, 2);
        EXPECT_LT(r.gain_db(0), -40.0) << mode;
        EXPECT_NEAR(r.gain_db(1), 0.0, 0.12) << mode;
    }
}

// FM pre-emphasis (50 us) in the chain: a 10 kHz tone rises by the curve's
// 10.16 dB when the output is pre-emphasised, and the de-emphasised output
// gives it back unchanged.
TEST(FiltersInChain, FmPreemphasisAndTheDeemphasisedOutput) {
    for (uint8_t preemphasised : {1, 0}) {
        const ChainRun r = run_chain(
            [&](Engine& e) {
                e.FmEnab = 1;
                e.FmPreOn = 1;
                e.FmPreOut = preemphasised;
            },
            10000.0, 1000.0, 2000.0f);
        const double expected = preemphasised ? emphasis_db(10000.0, 50e-6) : 0.0;
        EXPECT_NEAR(r.gain_db(0), expected, 0.05) << int(preemphasised);
    }
}
