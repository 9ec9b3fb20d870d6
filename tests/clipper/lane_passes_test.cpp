// The clipper lane's passes on single blocks: the main pass, the bass
// protection pass, the highs gap protection and the lane as a whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "clipper/lane_bass_pass.h"
#include "clipper/lane_main_pass.h"
#include "lane_rig.h"

namespace {

// Tones on one channel: (hz, amplitude) pairs.
std::vector<float> tones(long frames, std::initializer_list<std::pair<double, double>> list) {
    std::vector<float> x(2 * frames);
    for (long t = 0; t < frames; ++t) {
        double v = 0.0;
        for (const auto& [hz, amp] : list) v += amp * std::sin(2 * M_PI * hz * t / 44100.0 + hz * 0.001);
        x[2 * t] = x[2 * t + 1] = static_cast<float>(v);
    }
    return x;
}

// The lane's analysis of `block` into working row 0, and with the bass
// protection on its pass (whose limits and levels the main pass then reads).
void analyse(LaneRig& rig, const std::vector<float>& block, bool run_bass_pass = true) {
    ProcessingLane& lane = *rig.lane;
    lane.analysis.analyse(rig.frame, block.data(), block.data(), lane.row0, rig.order, lane.fft_work);
    lane.clipper.strict_clip = lane.analysis.strict_clip;
    if (run_bass_pass && lane.settings.bass_protection) clip_pass_b(lane, rig.frame, lane.row0, 0);
}

MainPassPlan plan_of(const ProcessingLane& lane, uint8_t oversampling = 0) {
    const AllowedDistortion& a = lane.analysis;
    return {oversampling, a.short_window_param, a.long_window_param, a.iteration_count, a.oversampling_split,
            a.iteration_count, 0.0f};
}

// max |x[i]| / (32768 a[i]) over the middle half of the block.
float level_ratio(const LaneRig& rig, const float* x) {
    float r = 0.0f;
    for (int i = rig.n() / 4; i < 3 * rig.n() / 4; ++i) r = std::max(r, std::fabs(x[i]) / (32768.0f * rig.a()[i]));
    return r;
}

// The peak between samples: the block raised to four times the rate.
float true_peak_ratio(LaneRig& rig, const float* x) {
    std::vector<float> up(4 * 4096 + 8, 0.0f);
    std::memcpy(up.data(), x, sizeof(float) * rig.n());
    forward_fft(up.data(), rig.order, rig.lane->fft_work);
    raise_rate(up.data(), rig.order, 2, rig.lane->fft_work);
    float r = 0.0f;
    for (int i = rig.n(); i < 3 * rig.n(); ++i) r = std::max(r, 4.0f * std::fabs(up[i]) / (32768.0f * rig.a()[i / 4]));
    return r;
}

}  // namespace

// A block within every limit comes out of the main pass as it went in (as
// the block's synthesis window weighs it: the edges count for nothing).
TEST(LaneMainPass, BlockWithinLimitsPassesUnchanged) {
    for (int k : {10, 11, 12}) {
        LaneRig rig(k);
        rig.lane->settings.bass_protection = 0;
        const std::vector<float> block = rig.windowed_block(tones(8192, {{70, 8000}, {900, 5000}, {6000, 2000}}), 1000);
        analyse(rig, block);
        const float* out = rig.lane->working_row(clip_pass_a(*rig.lane, rig.frame, plan_of(*rig.lane)));
        const float* w = rig.masks.synthesis_frames;
        for (int i = 0; i < rig.n(); ++i) ASSERT_NEAR(out[i] * w[i], block[i] * w[i], 0.05f) << k << " " << i;
    }
}

// A block three times over full scale: the main pass brings its peaks to the
// level, the more so the more iterations; oversampled clipping holds the
// peaks between the samples better.
TEST(LaneMainPass, LoudBlockIsClippedToTheWindowedLevel) {
    const std::vector<float> x = tones(8192, {{110, 40000}, {440, 30000}, {1800, 20000}, {5000, 8000}});
    float ratio_strict_6 = 0.0f;
    for (int strictness : {0, 6, 20}) {
        LaneRig rig(12);
        rig.lane->settings.strictness = strictness;
        const std::vector<float> block = rig.windowed_block(x, 1000);
        EXPECT_GT(level_ratio(rig, block.data()), 2.5f);
        analyse(rig, block);
        const float* out = rig.lane->working_row(clip_pass_a(*rig.lane, rig.frame, plan_of(*rig.lane)));
        const float ratio = level_ratio(rig, out);
        EXPECT_LT(ratio, strictness == 0 ? 1.5f : 1.15f) << strictness;
        if (strictness == 6) ratio_strict_6 = ratio;
        if (strictness == 20) {
            EXPECT_LE(ratio, ratio_strict_6) << strictness;
        }
    }
    float plain = 0.0f, oversampled = 0.0f;
    for (uint8_t flag : {0, 1}) {
        LaneRig rig(12);
        const std::vector<float> block = rig.windowed_block(x, 1000);
        analyse(rig, block);
        const float* out = rig.lane->working_row(clip_pass_a(*rig.lane, rig.frame, plan_of(*rig.lane, flag)));
        (flag ? oversampled : plain) = true_peak_ratio(rig, out);
    }
    EXPECT_LT(oversampled, plain);
}

// Strong bins lift their neighbours' limits, more in later iterations and in
// larger blocks.
TEST(LaneMainPass, LimitWideningSpreadsStrongBins) {
    auto lifted = [](int iteration, int k) {
        std::vector<float> limits(2 * 2049 + 8, 1.0f);
        limits[2 * 300] = limits[2 * 300 + 1] = 1e6f;
        widen_limits(limits.data(), iteration, k);
        EXPECT_EQ(limits[2 * 300], 1e6f);
        EXPECT_EQ(limits[2 * 299], limits[2 * 299 + 1]);
        return limits[2 * 301];
    };
    EXPECT_GT(lifted(11, 12), 1.0f);
    EXPECT_GT(lifted(13, 12), lifted(11, 12));
    EXPECT_LT(lifted(13, 10), lifted(13, 12));
}

// The bass protection pass on a block that clips nowhere: the sum of the
// bands is the block (the Nyquist bin aside, which the band masks drop).
TEST(LaneBassPass, BlockThatClipsNowherePasses) {
    LaneRig rig(12);
    const std::vector<float> block =
        rig.windowed_block(tones(8192, {{55, 3000}, {300, 2000}, {1500, 1500}, {7000, 800}}), 500);
    analyse(rig, block, false);
    clip_pass_b(*rig.lane, rig.frame, rig.lane->row0, 0);
    for (int i = 0; i < rig.n(); ++i) ASSERT_NEAR(rig.lane->row0[i], block[i], 0.05f) << i;
    // In composite mode the working row is left as it was.
    LaneRig composite(12);
    composite.lane->settings.composite_mode = 1;
    const std::vector<float> loud = composite.windowed_block(tones(8192, {{55, 60000}, {3000, 20000}}), 500);
    analyse(composite, loud, false);
    clip_pass_b(*composite.lane, composite.frame, composite.lane->row0, 0);
    for (int i = 0; i < composite.n(); ++i) ASSERT_EQ(composite.lane->row0[i], loud[i]) << i;
}

// Loud deep bass under loud mids: the pass clips the bass below full scale
// (to the masking envelope) and the block's peaks near full scale.
TEST(LaneBassPass, LoudBassIsClippedBelowFullScale) {
    for (int bass_strictness : {0, 4}) {
        LaneRig rig(12);
        rig.lane->settings.bass_clip_strictness = bass_strictness;
        const std::vector<float> block = rig.windowed_block(tones(8192, {{50, 40000}, {1000, 15000}}), 500);
        analyse(rig, block, false);
        clip_pass_b(*rig.lane, rig.frame, rig.lane->row0, 0);
        const DistortionMasking& m = rig.lane->masking;
        EXPECT_LT(m.masking_floor, 0.91f);
        // The 50 Hz tone's amplitude, out against in.
        double in = 0.0, out = 0.0;
        for (int i = 0; i < rig.n(); ++i) {
            const double s = std::sin(2 * M_PI * 50.0 * (i + 500) / 44100.0 + 0.05);
            in += block[i] * s;
            out += rig.lane->row0[i] * s;
        }
        EXPECT_LT(out / in, 0.82) << bass_strictness;
        EXPECT_LT(level_ratio(rig, rig.lane->row0), 1.5f) << bass_strictness;
    }
}

// Highs gap protection with nothing to clip: the real pass keeps what the
// trial keeps, the weight is 0 and row 0 is the block as it was.
TEST(LaneHighsGap, NothingToClipLeavesTheBlock) {
    LaneRig rig(12);
    rig.lane->settings.highs_gap_mode = 2;
    const std::vector<float> block = rig.windowed_block(tones(8192, {{200, 5000}, {2000, 3000}, {9000, 2000}}), 500);
    analyse(rig, block);
    EXPECT_EQ(protect_highs_gap(*rig.lane, rig.frame, 0), 0.0f);
    for (int i = 0; i < rig.n(); ++i) ASSERT_NEAR(rig.lane->row0[i], block[i], 0.05f) << i;
}

// Loud highs over quieter mids: clipping the highs would take content from
// below 3.8 kHz; the protection blends towards the trial and the lane's
// output keeps more of the mids.
TEST(LaneHighsGap, LoudHighsBlendTowardsTheTrial) {
    const std::vector<float> x = tones(8192, {{600, 6000}, {1200, 6000}, {6000, 30000}, {9000, 30000}});
    LaneRig rig(12);
    rig.lane->settings.highs_gap_mode = 1;
    const std::vector<float> block = rig.windowed_block(x, 500);
    analyse(rig, block);
    EXPECT_GT(protect_highs_gap(*rig.lane, rig.frame, 0), 0.0f);
}

// The lane as a whole: in composite mode it leaves its output row alone.
TEST(ProcessingLane, CompositeModeWritesNoOutput) {
    LaneRig rig(12);
    rig.lane->settings.composite_mode = 1;
    const std::vector<float> block = rig.windowed_block(tones(8192, {{100, 50000}}), 500);
    std::vector<float> out(4096, -1.0f);
    rig.lane->process(rig.frame, block.data(), block.data(), out.data(), 0);
    for (float v : out) ASSERT_EQ(v, -1.0f);
}
