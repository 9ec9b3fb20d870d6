#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "composite/output_synth.h"
#include "engine/engine.h"
#include "engine_harness.h"
#include "filters/phase_rotator_fir.h"

namespace {

struct DelayCase {
    int latency;        // GlobLate
    float quality;      // GlobQual
    bool rotator;       // PrEnable
    int ahead;          // MbIAhead
    int delay;          // expected engine_delay
    bool pass_through;  // the signal check applies (no stage runs)
};

}  // namespace

// The front end primes, reads the delay and compensates it: with no stage
// active the output is the input delayed by exactly that many samples, times
// the post amplifier, each channel in its place.
TEST(EnginePassThrough, PrimingReadsTheDelayAndTheOutputIsTheDelayedInput) {
    const DelayCase cases[] = {
        {12, 1.0f, false, 20, 8192, true},  {11, 1.0f, false, 20, 4096, true},
        {10, 1.0f, false, 20, 2048, true},  {9, 1.0f, false, 20, 1024, true},
        {12, 0.2f, false, 20, 8192, true},  {9, 0.2f, false, 20, 1024, true},
        {12, 1.0f, true, 20, 8192, false},  // the rotator's FFT form adds nothing
        {10, 1.0f, true, 20, 2048 + 40, false},
        {9, 1.0f, true, 21, 1024 + 42, false},  // per channel: an odd look-ahead keeps the channels in place
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "latency " << c.latency << " quality " << c.quality << " rotator "
                                        << c.rotator << " ahead " << c.ahead);
        EngineHarness h;
        h->GlobLate = c.latency;
        h->GlobQual = c.quality;
        h->PrEnable = c.rotator;
        h->phase_rotator_fir->MbIAhead = c.ahead;
        h->MainPosA = 0.5f;
        const int delay = h.prime();
        EXPECT_EQ(delay, c.delay);
        if (!c.pass_through) continue;

        const std::vector<float> in = stereo_test_signal(3 * (1 << c.latency) + delay / 2);
        const std::vector<float> out = h.run(in);
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i) {
            const float expected = i >= static_cast<size_t>(delay) ? 0.5f * in[i - delay] : 0.0f;
            worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - expected));
        }
        EXPECT_LT(worst, 0.01) << "largest deviation from the delayed input";
    }
}

// With the post amplifier at unity the 16-bit output rounds to the input.
TEST(EnginePassThrough, RoundedOutputEqualsTheDelayedInputSampleForSample) {
    EngineHarness h;
    const int delay = h.prime();
    const std::vector<float> in = stereo_test_signal(20000);
    const std::vector<float> out = h.run(in);
    int mismatches = 0;
    for (size_t i = delay; i < out.size(); ++i) mismatches += std::lround(out[i]) != std::lround(in[i - delay]);
    EXPECT_EQ(mismatches, 0);
}

namespace {

class BlockCounter : public ChainObserver {
public:
    explicit BlockCounter(const long* calls) : calls_(calls) {}
    void block_start() override { block_calls.push_back(*calls_ + 1); }
    std::vector<long> block_calls;  // 1-based call numbers that ran a block

private:
    const long* calls_;
};

// One call of a particular channel with or without a refresh and a pending
// settings change, on a primed engine. A changed latency shows that the call
// reconfigured; a changed AGC switch that it also recomputed the flags.
struct EntryCase {
    const char* what;
    int channel;
    bool refresh;
    bool settings_changed;
    bool reconfigures;
    bool recomputes_flags;
};

}  // namespace

TEST(EngineEntry, RefreshOrSettingsChangeReconfiguresFlagsOnlyOnChannelZero) {
    const EntryCase cases[] = {
        {"refresh on a channel-0 call", 0, true, false, true, true},
        {"refresh on a channel-1 call", 1, true, false, true, false},
        {"settings change met by a channel-0 call", 0, false, true, true, true},
        {"settings change met by a channel-1 call", 1, false, true, true, false},
        {"neither", 0, false, false, false, false},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        h.prime();
        if (c.channel == 1) h.call(0.0f);
        h->GlobLate = 10;
        h->AgEnable = 1;
        h->settings_changed = c.settings_changed;
        float x = 0.0f;
        h->process_sample(&x, 44100.0f, c.refresh, c.channel);
        EXPECT_EQ(h->block_order, c.reconfigures ? 10 : 12);
        EXPECT_EQ(h->agc_on, c.recomputes_flags ? 1 : 0);
        EXPECT_EQ(h->settings_changed, c.reconfigures ? 0 : c.settings_changed);
    }
}

TEST(EngineEntry, FirstCallReconfiguresWithoutRefresh) {
    EngineHarness h;
    EXPECT_EQ(h->block_frames, 0);
    float x = 0.0f;
    h->process_sample(&x, 44100.0f, false, 0);
    EXPECT_EQ(h->block_frames, 4096);
    EXPECT_EQ(h->hop_length, 2048);
    EXPECT_EQ(h->settings_changed, 0);
}

// The block runs at the end of every hop_length x 2-th call counted from the
// last restart of the hop (construction, or a new geometry).
TEST(EngineEntry, BlockRunsEveryHopOfCalls) {
    const struct {
        int latency;
        float quality;
        int hop;
    } cases[] = {{12, 1.0f, 2048}, {9, 1.0f, 256}, {12, 0.2f, 3688}, {9, 0.2f, 464}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "latency " << c.latency << " quality " << c.quality);
        EngineHarness h;
        h->GlobLate = c.latency;
        h->GlobQual = c.quality;
        BlockCounter blocks(&h.calls);
        h->chain_observer = &blocks;
        for (int i = 0; i < 6 * c.hop + 3; ++i) h.call(0.0f);
        EXPECT_EQ(h->hop_length, c.hop);
        EXPECT_EQ(blocks.block_calls, (std::vector<long>{2L * c.hop, 4L * c.hop, 6L * c.hop}));
        h->chain_observer = nullptr;
    }
}

// A channel-0 call draws the offset, the channel-1 call after it reuses it.
TEST(EngineEntry, ChannelPairSharesTheDenormalOffset) {
    EngineHarness h;
    h.call(0.0f);
    const float first = h->denormal_offset;
    h.call(0.0f);
    EXPECT_EQ(h->denormal_offset, first);
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, 5e-10f);
    h.call(0.0f);
    EXPECT_NE(h->denormal_offset, first);
}

// A read that meets a pending block on channel 0 still reads once at the old
// position, then continues from position 1 of the new block.
TEST(EngineEntry, PendingBlockIsReadOnceAtTheOldPosition) {
    OutputSynth synth;
    synth.set_frame_size(12);
    synth.overlap = 2048;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i) synth.row(c)[i] = static_cast<float>(100 * c + i);
    synth.read_pos = 5;
    synth.block_ready = 1;
    const float expected[] = {5, 105, 1, 101, 2, 102};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(synth.take_sample(k % 2 == 0), expected[k]) << k;
    EXPECT_EQ(synth.block_ready, 0);
}

// Whatever a settings file held, no NaN leaves the engine.
TEST(EnginePassThrough, NoNanLeavesTheEngine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void(Engine&)> set;
    } cases[] = {
        {"post amplifier NaN", [nan](Engine& e) { e.MainPosA = nan; }},
        {"pre amplifier NaN", [nan](Engine& e) { e.MainPreA = nan; }},
        {"quality NaN", [nan](Engine& e) { e.GlobQual = nan; }},
        {"pilot far above its limit with the clipper",
         [](Engine& e) {
             e.FmEnab = e.FmEncSte = e.LdEnab = e.B412On = 1;
             e.FmPilVol = 1e30f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        c.set(*h);
        h.prime();
        const std::vector<float> out = h.run(stereo_test_signal(5000));
        int bad = 0;
        for (float x : out) bad += std::isnan(x) ? 1 : 0;
        EXPECT_EQ(bad, 0);
    }
}
