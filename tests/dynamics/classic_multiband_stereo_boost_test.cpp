// The classic multiband compressor with its embedded stereo boost, both
// channels together in per-channel vectors: output, state, meter sums and
// clip counts must be those of the older pair-lane form to the bit, for
// every vector width and across the boost's settings and the steps that
// look across bands (voice protection, band lock, total limit, steepness).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dynamics/classic_multiband_outcome.h"
#include "support/programme_signal.h"

namespace {

constexpr int bands = ClassicMultiband::bands;

struct BoostCase {
    const char* what;
    std::function<void(ClassicMultiband&)> setup;
    std::function<void(Engine&)> midway = {};
};

}  // namespace

TEST(ClassicMultibandStereoBoost, SlowPerChannelVectorsMatchPairLanesToTheBit) {
    // Loud programme, the channels far apart in level and the right delayed,
    // so the side signal is large and the boost works in every band.
    std::vector<float> in = music_programme(3 * 44100, [](double s) { return 7000.0 + 5000.0 * s; });
    for (size_t i = in.size() - 1; i >= 40; i -= 2) in[i] = 0.5f * in[i - 39];
    for (size_t i = 0; i < in.size(); i += 2) in[i] *= 1.4f;
    const std::vector<BoostCase> cases = {
        {"defaults", [](ClassicMultiband&) {}},
        {"strong boost, capped low, scaled down, may fall below",
         [](ClassicMultiband& mb) {
             mb.sb_strength = 4.5f;
             mb.sb_max_amplification = 1.3f;
             mb.sb_multiplier = 0.7f;
             mb.sb_never_below = 0;
         }},
        {"weakest boost, no cap, scaled up, never below",
         [](ClassicMultiband& mb) {
             mb.sb_strength = 0.0f;
             mb.sb_max_amplification = -1.0f;
             mb.sb_multiplier = 1.8f;
         }},
        {"voice protection over all bands, band lock, total limit, equaliser",
         [](ClassicMultiband& mb) {
             mb.voice_protection = 1.8f;
             mb.voice_first_band = 1;
             mb.voice_last_band = 10;
             mb.lock_bands_12 = 0.8f;
             mb.total_soft_limit = 0.4f;
             mb.eq_enabled = 1;
             mb.eq_after = 1;
             for (int b = 0; b < bands; ++b) mb.band_eq[b] = 0.6f + 0.09f * static_cast<float>(b);
         }},
        {"voice protection of the middle bands, steepness steep",
         [](ClassicMultiband& mb) {
             mb.voice_protection = 1.3f;
             mb.voice_first_band = 3;
             mb.voice_last_band = 8;
             mb.max_steepness = 0.05f;
         }},
        {"hard clipping, limiting, fast attack, no steepness, time-domain sum",
         [](ClassicMultiband& mb) {
             mb.limit_compress = 0.0f;
             mb.steepness_on = 0;
             mb.flat_response = 0;
             mb.total_soft_limit = 0.7f;
             for (int b = 0; b < bands; ++b) {
                 mb.band_soft_limit[b] *= 0.3f;
                 mb.band_clip_factor[b] = 1.2f;
                 mb.band_downspeed[b] = 0.004f;
                 mb.band_upspeed[b] = 0.0004f;
             }
         }},
        {"the meter reads the level sums, not the boosted side's",
         [](ClassicMultiband&) {},
         [](Engine& e) {
             e.classic_multiband->sb_meter_read[0] = 1;
             for (auto& read : e.classic_multiband->band_meter_read) read[0] = read[1] = 1;
         }},
    };
    for (const BoostCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto setup = [&](Engine& e) {
            e.StBoosEn = 1;
            c.setup(*e.classic_multiband);
        };
        const MultibandOutcome pairs = run_multiband(setup, in, {.pair_lanes = true, .midway = c.midway});
        for (int lanes : {16, 8, 4}) {
            SCOPED_TRACE(std::to_string(lanes) + " lanes at most, as the processor has them");
            const MultibandOutcome run =
                run_multiband(setup, in, {.multicore = true, .lanes = lanes, .midway = c.midway});
            EXPECT_TRUE(same_bits(run.out, pairs.out));
            EXPECT_TRUE(same_bits(run.state, pairs.state));
            EXPECT_EQ(run.clip_count, pairs.clip_count);
        }
        // The boost ran and changed the side: the forms agree on something.
        EXPECT_GT(pairs.boost_samples, 0);
        EXPECT_NE(pairs.boosted_side_sum, pairs.side_sum);
        if (std::string(c.what).find("hard clipping") == 0) {
            EXPECT_GT(pairs.largest_clip, 0.0f);
        }
    }
}
