// The clipper as the chain drives it: clean material passes, hot material
// leaves at the clip level with no new spectral content, and the stage's
// settings, meters and guards.
#include "clipper/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "clip_rig.h"
#include "clipper/clip_coordinator.h"
#include "support/programme_signal.h"

namespace {

constexpr int block_frames = 4096;

// Largest |sample| over the frames [from, size - from).
float peak_of(const std::vector<float>& x, long from) {
    float p = 0.0f;
    for (size_t i = 2 * from; i + 2 * from < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

std::vector<float> quiet_tones(long frames) {
    return stereo_tones(frames, {{55, 1000}, {440, 1000}, {1000, 500}, {3000, 500}, {8000, 250}},
                        {{82, 1000}, {660, 1000}, {2000, 500}, {5000, 250}});
}

}  // namespace

// Clean material well under the clip level passes within 0.05 at the
// default latency; without the bass protection, whose band split drops the
// Nyquist bin, music-like programme 12 dB under full scale does too.
TEST(ClipStage, CleanInputPassesUnchanged) {
    {
        ClipRig rig;
        const std::vector<float> in = quiet_tones(44100L * 2);
        const std::vector<float> out = rig.run(in);
        for (size_t i = 2 * 8192; i + 2 * 8192 < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 0.05f) << i;
    }
    for (int order : {9, 10, 11, 12}) {
        ClipRig rig(order);
        rig.clip->bass_protection = 0;
        const std::vector<float> in = music_programme(44100L * 2, [](long) { return 3000.0; });
        ASSERT_LT(peak_of(in, 0), 32768.0f * 0.6f);
        const std::vector<float> out = rig.run(in);
        for (size_t i = 2 * 8192; i + 2 * 8192 < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 0.05f) << order << " " << i;
    }
}

// The programme driven 6 and 12 dB into the clipper: its output stays at the
// clip level (the iterations end with a spectral pass, which leaves a few
// per cent at the default strictness and almost nothing at the strictest),
// and with the dirt settings at 0 no bin of any block rises above the input
// around it (within a 256-point frame's bin, 16 bins) by more than -54 dB of
// the block's strongest bin.
TEST(ClipStage, SlowHotProgrammeLeavesAtTheClipLevel) {
    struct Run {
        float strictness;
        double drive_db;
        float most;
    };
    for (const Run run : {Run{6.0f, 6.0, 1.05f}, Run{6.0f, 12.0, 1.08f}, Run{20.0f, 12.0, 1.005f}}) {
        SCOPED_TRACE(testing::Message() << "strictness " << run.strictness << ", " << run.drive_db << " dB");
        ClipRig rig;
        rig.clip->strictness = run.strictness;
        const double g = std::pow(10.0, run.drive_db / 20.0);
        // At 5000 RMS the programme's peaks reach full scale.
        const std::vector<float> in = music_programme(44100L * 3, [&](long) { return 5000.0 * g; });
        EXPECT_GT(peak_of(in, 8192), 32768.0f * g * 0.9f);
        std::vector<float> x(block_frames + 2), y(block_frames + 2);
        float worst = 0.0f;
        int blocks = 0;
        const std::vector<float> out = rig.runner.run(in, [&](float* block) {
            deinterleave_to_planar(block, rig.rows.data(), 2, block_frames);
            std::copy(rig.rows.begin(), rig.rows.begin() + block_frames, x.begin());
            rig.clip->process(&rig.runner.context, rig.frame_rows, rig.rows.data(), rig.rows.data(), rig.rows.data(), 0,
                              2, 0, nullptr);
            std::copy(rig.rows.begin(), rig.rows.begin() + block_frames, y.begin());
            interleave_planar(rig.rows.data(), block, 2, block_frames);
            if (++blocks < 4) return block;  // the start, from silence
            void* work = rig.buses.lanes.bus[7].fft_work;
            forward_fft(x.data(), 12, work);
            forward_fft(y.data(), 12, work);
            float strongest = 0.0f;
            for (int j = 0; j <= block_frames / 2; ++j) strongest = std::max(strongest, bin_magnitude(x.data(), j));
            for (int j = 0; j <= block_frames / 2; ++j) {
                float near = 0.0f;
                for (int d = -8; d <= 8; ++d)
                    if (j + d >= 0 && j + d <= block_frames / 2) near = std::max(near, bin_magnitude(x.data(), j + d));
                worst = std::max(worst, (bin_magnitude(y.data(), j) - near) / strongest);
            }
            return block;
        });
        EXPECT_LE(peak_of(out, 8192), 32768.0f * run.most);
        EXPECT_LT(worst, 0.002f);
    }
}

// Lanes beyond the channels do nothing; one channel moves only the first
// meters; the meters restart after the reader's reset.
TEST(ClipStage, MetersFollowTheLanesAndTheirReset) {
    ClipRig rig;
    const std::vector<float> loud = music_programme(44100L, [](long) { return 12000.0; });
    rig.run(loud);
    Clip& c = *rig.clip;
    EXPECT_LT(c.masking_floor_min[0], 0.91f);
    EXPECT_GE(c.masking_top_max[0], c.masking_floor_min[0]);
    EXPECT_LT(c.energy_ratio_last[0], 1.0f);
    EXPECT_EQ(c.meter_reset[0], 0);
    // The reader resets channel 0; a quiet block then starts new extremes.
    c.meter_reset[0] = 1;
    std::vector<float> rows(8 * 4128, 0.0f);
    c.process(&rig.runner.context, rig.frame_rows, rows.data(), rows.data(), rows.data(), 0, 1, 0, nullptr);
    EXPECT_EQ(c.masking_floor_min[0], rig.clip->lanes[0]->masking.masking_floor);
    const float right_floor = c.masking_floor_min[1];
    const float right_ratio = c.energy_ratio_last[1];
    c.process(&rig.runner.context, rig.frame_rows, rows.data(), rows.data(), rows.data(), 0, 1, 0, nullptr);
    EXPECT_EQ(c.masking_floor_min[1], right_floor);
    EXPECT_EQ(c.energy_ratio_last[1], right_ratio);
    // Eight channels: the meters hold two and no more is written.
    c.process(&rig.runner.context, rig.frame_rows, rows.data(), rows.data(), rows.data(), 0, 8, 0, nullptr);
}

TEST(ClipStage, PresetResetKeepsCompositeStrictness) {
    ClipRig rig;
    Clip& c = *rig.clip;
    EXPECT_EQ(c.composite_strictness, 15.0f);
    EXPECT_EQ(c.COMPOST, 0);
    c.composite_strictness = 3.0f;
    c.COMPOST = 1;
    c.strictness = 10.0f;
    c.softness = 0.7f;
    c.set_defaults(0);
    EXPECT_EQ(c.composite_strictness, 3.0f);
    EXPECT_EQ(c.COMPOST, 1);
    EXPECT_EQ(c.strictness, 6.0f);
    EXPECT_EQ(c.softness, 0.1f);
    c.load_defaults();  // settings survive it
    EXPECT_EQ(c.composite_strictness, 3.0f);
}

struct GapCase {
    uint8_t always, always_hq, pre, pre_hq, preemphasized;
    int mode;
};

void PrintTo(const GapCase& g, std::ostream* os) {
    *os << "always " << int(g.always) << int(g.always_hq) << ", pre-emphasised " << int(g.pre) << int(g.pre_hq)
        << ", output " << int(g.preemphasized);
}

class HighsGapMode : public ::testing::TestWithParam<GapCase> {};

TEST_P(HighsGapMode, FollowsTheSwitchesAndTheOutput) {
    ClipRig rig;
    Clip& c = *rig.clip;
    const GapCase& g = GetParam();
    c.highs_gap_always = g.always;
    c.highs_gap_always_hq = g.always_hq;
    c.highs_gap_preemphasized = g.pre;
    c.highs_gap_preemphasized_hq = g.pre_hq;
    c.preemphasized_output = g.preemphasized;
    EXPECT_EQ(c.highs_gap_mode(), g.mode);
}

INSTANTIATE_TEST_SUITE_P(Table, HighsGapMode,
                         ::testing::Values(GapCase{0, 0, 1, 1, 0, 0}, GapCase{0, 0, 1, 1, 1, 2},
                                           GapCase{0, 0, 1, 0, 1, 1}, GapCase{0, 1, 1, 1, 1, 2},
                                           GapCase{1, 0, 0, 0, 0, 1}, GapCase{1, 1, 0, 0, 0, 2},
                                           GapCase{1, 0, 1, 1, 1, 2}, GapCase{1, 0, 1, 1, 0, 1}),
                         [](const auto& info) {
                             const GapCase& g = info.param;
                             return "Always" + std::to_string(g.always) + std::to_string(g.always_hq) + "Pre" +
                                    std::to_string(g.pre) + std::to_string(g.pre_hq) + "Output" +
                                    std::to_string(g.preemphasized);
                         });

// An order change between blocks resizes every lane and the coordinator
// before the block is clipped.
TEST(ClipStage, OrderChangeResizesLanesAndCoordinator) {
    ClipRig small(10);
    ClipRig rig(12);
    const std::vector<float> in = quiet_tones(44100L / 2);
    small.runner.context.scratch = &rig.runner.pool;  // the big rig's pool for both
    std::vector<float> rows(8 * 4128, 0.0f);
    rig.clip->process(&small.runner.context, rig.frame_rows, rows.data(), rows.data(), rows.data(), 0, 2, 0, nullptr);
    for (ProcessingLane* lane : rig.clip->lanes) EXPECT_EQ(lane->order, 10);
    EXPECT_EQ(rig.clip->coordinator->order, 10);
    const std::vector<float> out = rig.run(in);
    for (ProcessingLane* lane : rig.clip->lanes) EXPECT_EQ(lane->order, 12);
    EXPECT_EQ(rig.clip->coordinator->order, 12);
    for (size_t i = 2 * 8192; i + 2 * 8192 < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 0.05f) << i;
}

// Without its scratch rows (a full pool) or window tables the block passes
// as it came; values from a settings file far outside the items' limits
// give finite output.
TEST(ClipStage, GuardsKeepTheBlockSafe) {
    ClipRig rig;
    std::vector<float> rows(8 * 4128);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = 40000.0f * static_cast<float>(std::sin(0.01 * i));
    const std::vector<float> before = rows;
    std::vector<float> out(8 * 4128, 0.0f);
    ScratchPool& pool = rig.runner.pool;
    pool.empty();
    std::vector<float*> taken;
    for (float* b = pool.claim("filler"); b; b = pool.claim("filler")) taken.push_back(b);
    rig.clip->process(&rig.runner.context, rig.frame_rows, rows.data(), rows.data(), out.data(), 0, 2, 0, nullptr);
    for (int c = 0; c < 2; ++c)
        for (int i = c * 4128; i < c * 4128 + block_frames; ++i) ASSERT_EQ(out[i], before[i]) << i;
    pool.empty();

    Clip& c = *rig.clip;
    c.strictness = 1e9f;
    c.bass_delay_time = 1e9f;
    c.tone_hold = 5.0f;
    c.tone_hold_edge = 1e9f;
    c.tone_width_limit = NAN;
    c.bass_clip_strictness = 10;
    c.deep_bass_highest = 0.0f;
    c.deep_bass_lowest = 0.0f;
    c.deep_bass_boost_edge = 400.0f;
    c.deep_bass_end_edge = 0.0f;
    c.highs_gap_always = 1;
    const std::vector<float> in = music_programme(44100L / 2, [](long) { return 20000.0; });
    const std::vector<float> result = rig.run(in);
    for (float v : result) ASSERT_TRUE(std::isfinite(v));
}

// Until the second stage exists, composite blocks are clipped by the lanes.
TEST(ClipStage, CompositeBlocksAreClippedByTheLanes) {
    ClipRig rig;
    const std::vector<float> in = music_programme(44100L, [](long) { return 15000.0; });
    std::vector<float> rows_plain, rows_composite;
    const std::vector<float> plain = rig.run(in);
    ClipRig composite;
    const std::vector<float> out = composite.runner.run(in, [&](float* block) {
        deinterleave_to_planar(block, composite.rows.data(), 2, block_frames);
        composite.clip->process(&composite.runner.context, composite.frame_rows, composite.rows.data(),
                                composite.rows.data(), composite.rows.data(), 0, 2, 1, nullptr);
        interleave_planar(composite.rows.data(), block, 2, block_frames);
        return block;
    });
    EXPECT_EQ(out, plain);
}
