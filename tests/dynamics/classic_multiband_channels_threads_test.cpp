// The classic multiband compressor with its channels apart, each on its own
// worker lane, and with its channels together in per-channel vectors: the
// output and every piece of state it leaves must be those of the older
// pair-lane form, to the bit, on programme material, in every vector form;
// the embedded stereo boost keeps the channels together.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dynamics/classic_multiband_outcome.h"
#include "support/programme_signal.h"
#include "support/thread_checker.h"

namespace {

struct Setting {
    const char* what;
    std::function<void(Engine&)> setup;
};

}  // namespace

TEST(ClassicMultibandChannels, SlowApartMatchTogetherToTheBit) {
    // Loud programme, louder on the left than on the right, so the bands
    // compress, clip and differ between the channels.
    // 2.5 s, 1 s under the thread checker.
    const auto frames = static_cast<long>(44100.0 * test_support::programme_seconds(2.5, 1.0));
    std::vector<float> in = music_programme(frames, [](double s) { return 6000.0 + 5000.0 * s; });
    for (size_t i = 0; i < in.size(); i += 2) in[i] *= 1.6f;
    const std::vector<Setting> settings = {
        {"defaults", [](Engine&) {}},
        {"voice protection, band lock, total limit, equaliser",
         [](Engine& e) {
             ClassicMultiband& mb = *e.classic_multiband;
             mb.voice_protection = 1.5f;
             mb.lock_bands_12 = 0.6f;
             mb.total_soft_limit = 0.5f;
             mb.eq_enabled = 1;
             mb.eq_after = 1;
             for (int b = 0; b < ClassicMultiband::bands; ++b) mb.band_eq[b] = 0.7f + 0.07f * static_cast<float>(b);
         }},
        {"hard clipping, limiting, no steepness, time-domain sum",
         [](Engine& e) {
             ClassicMultiband& mb = *e.classic_multiband;
             mb.limit_compress = 0.0f;
             mb.steepness_on = 0;
             mb.flat_response = 0;
             for (int b = 0; b < ClassicMultiband::bands; ++b) {
                 mb.band_soft_limit[b] *= 0.3f;
                 mb.band_clip_factor[b] = 1.2f;
                 mb.band_downspeed[b] = 0.004f;
             }
         }},
        {"no clipping, no post filter, no flat response: a plain sum",
         [](Engine& e) {
             ClassicMultiband& mb = *e.classic_multiband;
             mb.clip_bands = 0;
             mb.flat_response = 0;
         }},
        {"post filter", [](Engine& e) {
             ClassicMultiband& mb = *e.classic_multiband;
             mb.post_filter = 1;
             mb.flat_response = 0;
         }},
        {"bands squeezed: two bands on one frequency, the top band empty past the highest bin",
         [](Engine& e) {
             ClassicMultiband& mb = *e.classic_multiband;
             mb.band_frequency[4] = mb.band_frequency[3];
             mb.band_frequency[8] = 25000.0f;
             mb.band_frequency[9] = 30000.0f;
         }},
        {"embedded stereo boost (channels together)", [](Engine& e) { e.StBoosEn = 1; }},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        const MultibandOutcome together = run_multiband(s.setup, in, {.pair_lanes = true});
        for (int lanes : {16, 8, 4}) {
            SCOPED_TRACE(std::to_string(lanes) + " lanes at most, as the processor has them");
            for (bool multicore : {true, false}) {
                SCOPED_TRACE(multicore ? "apart" : "together in per-channel vectors");
                const MultibandOutcome run = run_multiband(s.setup, in, {.multicore = multicore, .lanes = lanes});
                EXPECT_TRUE(same_bits(run.out, together.out));
                EXPECT_TRUE(same_bits(run.state, together.state));
                EXPECT_EQ(run.clip_count, together.clip_count);
            }
        }
        if (std::string(s.what).find("hard clipping") == 0) {
            EXPECT_GT(together.largest_clip, 0.0f);  // the clippers worked
        }
    }
}

// The engine starts the lane once; it runs the right channel only when the
// multicore switch is on.
TEST(ClassicMultibandChannels, EngineStartsTheChannelLane) {
    EngineHarness h;
    EXPECT_TRUE(h->classic_multiband->has_channel_lane());
    EXPECT_FALSE(h->second_classic_multiband->has_channel_lane());
}

// The path may change between blocks (the multicore switch, the stereo
// boost): each path then takes over the band signals of the previous block
// from the other and carries on as if it had run all along.
TEST(ClassicMultibandChannels, PathChangesMidRunKeepTheBits) {
    const std::vector<float> in = music_programme(44100, [](double) { return 9000.0; });
    auto run = [&](bool first, bool second) {
        EngineHarness h;
        h->MbEnable = 1;
        h->GlobMCor = first ? 1 : 0;
        h->settings_changed = 1;
        // The switch takes effect at the engine's next refresh.
        return run_lined_up(h, in, [&] { h->GlobMCor = second ? 1 : 0; }, 44100 / 3);
    };
    const std::vector<float> together = run(false, false);
    EXPECT_TRUE(same_bits(run(true, true), together));
    EXPECT_TRUE(same_bits(run(false, true), together));
    EXPECT_TRUE(same_bits(run(true, false), together));
}
