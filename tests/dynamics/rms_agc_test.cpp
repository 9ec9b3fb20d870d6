#include "dynamics/rms_agc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <functional>
#include <vector>

#include "dynamics/block_runner.h"

namespace {

// The engine as a stage: the block is detector, audio and output.
std::function<float*(float*)> in_place(RmsAgc& e, BlockContext& context) {
    return [&e, &context](float* b) {
        e.run_block(&context, nullptr, b, b, b, context.frames);
        return b;
    };
}

}  // namespace

// A steady sine whose block level equals the target settles the followers at
// the target gain: 0.75 with the soft target curve, unity without it.
TEST(RmsAgc, SteadyToneAtTheTargetSettlesTheFollowers) {
    for (uint8_t soft : {1, 0}) {
        SCOPED_TRACE(soft ? "soft target" : "hard target");
        BlockRunner r(12);
        // The engine's level of a 10000 sine scales the tone onto the target.
        RmsAgc probe(r.bus.bus);
        r.run(stepped_tone(seconds(0.5), 997.0, {0}, {10000.0f}), in_place(probe, r.context));
        const float amplitude = 10000.0f * 32767.0f / probe.level_now[0];

        RmsAgc e(r.bus.bus);
        e.soft_target = soft;
        r.run(stepped_tone(seconds(3.0), 997.0, {0}, {amplitude}), in_place(e, r.context));
        EXPECT_NEAR(e.level_now[0], 32767.0f, 60.0f);
        const float expected = soft ? 0.75f : 1.0f;
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(e.main_gain[c], expected, 0.01f);
            EXPECT_NEAR(e.block_gain[c], expected, 0.01f);
        }
    }
}

// Percent mode: with every follower at 0.01 the applied gain is exactly 1;
// whatever the signal does, no follower goes above 0.01 and no applied gain
// above 1.
TEST(RmsAgc, PercentModeNeverAmplifies) {
    BlockRunner r(11);
    RmsAgc e(r.bus.bus);
    e.percent_mode = 1;
    e.use_jump = 1;
    e.up_speed = 0.001f;  // fast rises, to press against the ceiling
    for (int c = 0; c < 2; ++c) e.main_gain[c] = e.jump_gain[c] = e.block_gain[c] = 0.01f;

    // A quiet tone passes bit for bit.
    const std::vector<float> quiet = stepped_tone(seconds(1.0), 440.0, {0}, {300.0f});
    std::vector<float> input(2 * r.frames());
    bool exact = true;
    r.run(quiet, [&](float* b) {
        input.assign(b, b + 2 * r.frames());
        e.run_block(&r.context, nullptr, b, b, b, r.frames());
        for (int i = 0; i < 2 * r.frames(); ++i) exact = exact && b[i] == input[i];
        exact = exact && e.max_applied[0] == 1.0f && e.max_applied[1] == 1.0f;
        return b;
    });
    EXPECT_TRUE(exact);

    // Bursts of loud, quiet and silent tone.
    const std::vector<float> bursts =
        stepped_tone(seconds(8.0), 523.0, {0, seconds(1), seconds(2), seconds(4), seconds(5), seconds(7)},
                     {30000.0f, 0.0f, 100.0f, 32000.0f, 3.0f, 20000.0f});
    float highest_follower = 0.0f, highest_applied = 0.0f;
    bool never_louder = true;
    r.run(bursts, [&](float* b) {
        input.assign(b, b + 2 * r.frames());
        e.run_block(&r.context, nullptr, b, b, b, r.frames());
        for (int i = 0; i < 2 * r.frames(); ++i) never_louder = never_louder && std::fabs(b[i]) <= std::fabs(input[i]);
        for (int c = 0; c < 2; ++c)
            highest_follower = std::max({highest_follower, e.main_gain[c], e.jump_gain[c]});
        highest_applied = std::max({highest_applied, e.max_applied[0], e.max_applied[1]});
        return b;
    });
    EXPECT_LE(highest_follower, 0.01f);
    EXPECT_LE(highest_applied, 1.0f);
    EXPECT_TRUE(never_louder);
}

// A sudden jump far above the target takes the jump follower down by all of
// the jump beyond the threshold at once, and after a quiet passage the block
// gain leans on it: 0.1 s after the jump the output is within the threshold
// (1.75, 4.9 dB) of its settled level, while without jump protection the slow
// main follower still leaves it near the section limit (4x, 12 dB).
TEST(RmsAgc, SuddenJumpIsCaughtAtOnce) {
    for (uint8_t jump : {1, 0}) {
        SCOPED_TRACE(jump ? "jump protection" : "main follower only");
        BlockRunner r(12);
        RmsAgc e(r.bus.bus);
        e.use_jump = jump;
        e.soft_target = 0;
        e.peak_factor[0] = e.peak_factor[1] = 4.0f;
        e.down_speed = 0.0001f;  // a slow main follower
        e.target_level[0] = e.target_level[1] = 8000;
        const long jump_at = seconds(2.0);
        const std::vector<float> in = stepped_tone(seconds(2.5), 2000.0, {0, jump_at}, {1500.0f, 30000.0f});
        float main_after = 0.0f, jump_after = 0.0f, target_after = 0.0f;
        const std::vector<float> out = r.run(in, in_place(e, r.context), [&](long next) {
            if (next <= jump_at + seconds(0.1)) return;
            if (target_after == 0.0f) {
                main_after = e.main_gain[0];
                jump_after = e.jump_gain[0];
                target_after = 8000.0f / e.level_now[0];
            }
        });
        ASSERT_GT(target_after, 0.0f);
        EXPECT_GT(main_after, 3.0f * target_after);
        const double settled = stereo_rms(in, jump_at, seconds(2.5)) * target_after;
        const double over = db(stereo_rms(out, jump_at + seconds(0.1), seconds(2.3)) / settled);
        if (jump) {
            EXPECT_LE(jump_after, 1.75f * target_after);
            EXPECT_LE(over, db(1.75));
            EXPECT_GE(over, 0.0);
        } else {
            EXPECT_GE(over, db(3.0));
        }
    }
}

// Sections combine with the block limit by maximum: a quiet section may take
// more gain than the loud block allows. From 1024 frames the ramp climbs into
// the quiet half of a block; at 512 frames only the block limit counts.
TEST(RmsAgc, SectionRampsNeedBlocksOfAThousandFrames) {
    for (int order : {9, 10}) {
        SCOPED_TRACE(order);
        BlockRunner r(order);
        RmsAgc e(r.bus.bus);
        e.down_speed = 0.0f;  // the followers, and so the caps, stay at 1
        e.target_level[0] = e.target_level[1] = 20000;
        const int n = r.frames();
        // The same block eight times fills the level ring: loud square
        // wave, then near silence.
        for (int repeat = 0; repeat < 8; ++repeat) {
            r.pool.empty();
            float* b = r.pool.claim("incoming");
            for (int i = 0; i < n; ++i) b[2 * i] = b[2 * i + 1] = i < n / 2 ? (i % 2 ? 30000.0f : -30000.0f) : 10.0f;
            e.run_block(&r.context, nullptr, b, b, b, n);
        }
        ASSERT_LT(e.block_limit[0], 0.9f);
        float largest_step = 0.0f;
        for (int j = 0; j < n / 256; ++j) largest_step = std::max(largest_step, e.section_step[j][0]);
        EXPECT_FLOAT_EQ(e.ramp_min[0], e.block_limit[0]);
        if (order == 9) EXPECT_EQ(largest_step, 0.0f);
        else EXPECT_GT(largest_step * 256.0f, 0.05f);
    }
}

// Without an output the engine only measures: the blocks stay as they were
// while the followers, the block gain and the ramp meter move.
TEST(RmsAgc, MeasuringOnlyWritesNothing) {
    BlockRunner r(11);
    RmsAgc e(r.bus.bus);
    const int n = r.frames();
    std::vector<float> before(2 * n);
    bool untouched = true;
    r.run(stepped_tone(seconds(0.5), 1000.0, {0}, {30000.0f}), [&](float* b) {
        before.assign(b, b + 2 * n);
        e.run_block(&r.context, nullptr, b, b, nullptr, n);
        untouched = untouched && std::equal(before.begin(), before.end(), b);
        return b;
    });
    EXPECT_TRUE(untouched);
    EXPECT_LT(e.main_gain[0], 0.5f);
    EXPECT_LT(e.block_gain[0], 0.5f);
    EXPECT_LT(e.ramp_min[0], 1.0f);
    EXPECT_EQ(e.max_applied[0], 0.0f);
}

// Settings and signals that would divide by zero or multiply an unbounded
// gain by zero: silence at the smallest block, targets of 0, speeds of 0, a
// jump slope of 0, followers at 0 with linked channels. No NaN and no
// infinity reaches a gain or the output.
TEST(RmsAgc, DegenerateSettingsGiveNoNaN) {
    const struct {
        const char* what;
        int order;
        std::function<void(RmsAgc&)> set;
    } cases[] = {
        {"silence at 512 frames", 9, [](RmsAgc&) {}},
        {"silence at 512 frames, sections by minimum", 9, [](RmsAgc& e) { e.section_min_mode = 1; }},
        {"rise speed 0", 12, [](RmsAgc& e) { e.up_speed = 0.0f; }},
        {"fall speed 0, target 0", 11,
         [](RmsAgc& e) {
             e.down_speed = 0.0f;
             e.target_level[0] = e.target_level[1] = 0;
             e.use_jump = 1;
         }},
        {"both speeds 0, percent mode", 10,
         [](RmsAgc& e) {
             e.up_speed = e.down_speed = 0.0f;
             e.percent_mode = 1;
             e.use_jump = 1;
         }},
        {"jump slope 0", 12,
         [](RmsAgc& e) {
             e.use_jump = 1;
             e.jump_slope = 0.0f;
         }},
        {"followers at 0, linked, target 0", 12,
         [](RmsAgc& e) {
             e.percent_mode = e.link_channels = e.use_jump = 1;
             e.target_level[0] = e.target_level[1] = 0;
             for (int c = 0; c < 2; ++c) e.main_gain[c] = e.jump_gain[c] = e.block_gain[c] = 0.0f;
         }},
        {"coupling to a partner at 0, normalisation on", 10,
         [](RmsAgc& e) {
             e.use_coupling = 1;
             e.coupling_range = 3.0f;
             e.use_level_norm = 1;
             e.level_norm_seconds = 0.0f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlockRunner r(c.order);
        RmsAgc e(r.bus.bus);
        c.set(e);
        // Silence, a loud burst, silence again.
        const std::vector<float> in =
            stepped_tone(seconds(1.5), 3000.0, {0, seconds(0.5), seconds(1.0)}, {0.0f, 32000.0f, 0.0f});
        bool finite = true;
        const std::vector<float> out = r.run(in, in_place(e, r.context), [&](long) {
            for (int i = 0; i < 2; ++i)
                finite = finite && std::isfinite(e.main_gain[i]) && std::isfinite(e.jump_gain[i]) &&
                         std::isfinite(e.block_gain[i]) && std::isfinite(e.max_applied[i]) &&
                         std::isfinite(e.ramp_min[i]) && !std::isnan(e.headroom_min[i]);
        });
        EXPECT_TRUE(finite);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

// Values that cannot be a level become the nearest integer target.
TEST(RmsAgc, TruncatedLevels) {
    EXPECT_EQ(truncate_level(42000.9f), 42000);
    EXPECT_EQ(truncate_level(-3.7f), -3);
    EXPECT_EQ(truncate_level(1e20f), 2147483647);
    EXPECT_EQ(truncate_level(-1e20f), -2147483647 - 1);
    EXPECT_EQ(truncate_level(std::nanf("")), 0);
}

// The inline minimum decides every pair as std::fmin does, bit for bit:
// signed zeros, infinities, NaNs and ordinary numbers.
TEST(RmsAgc, InlineMinimumMatchesFmin) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.125f, 1e-40f, -1e-40f, inf, -inf, nan, -nan, 3e38f};
    for (float a : values)
        for (float b : values)
            EXPECT_EQ(std::bit_cast<uint32_t>(smaller_or_number(a, b)), std::bit_cast<uint32_t>(std::fmin(a, b)))
                << a << " " << b;
}

// The rising followers run side by side; each ends where the scalar rise
// law (written out here) takes it, bit for bit, whatever its ramp, boost
// and gain.
TEST(RmsAgc, RisingFollowersMatchTheScalarLaw) {
    TestBus bus;
    RmsAgc agc(bus.bus);
    agc.use_jump = 1;
    agc.up_push = 0.37f;
    const float gains[4] = {0.21f, 0.5f, 0.013f, 0.9999f};  // main L, main R, jump L, jump R
    const float ramps[4] = {0.0f, 0.3f, 1.0f, 0.99f};
    const float boosts[4] = {2.0f, 1.0f, 0.5f, 2.0f};
    float* const follower[4] = {&agc.main_gain[0], &agc.main_gain[1], &agc.jump_gain[0], &agc.jump_gain[1]};
    for (int i = 0; i < 4; ++i) {
        *follower[i] = gains[i];
        agc.release_ramp[i] = ramps[i];
        agc.release_boost[i] = boosts[i];
    }
    RmsAgc::Block b;
    b.n = 1024;
    b.v = 1.0f;
    b.fp = 1.0f;
    b.rise_speed = 0.00123f;
    b.rate_factor = 1.0f;
    b.goal[0] = b.goal[1] = 1.0f;
    agc.follow_goals(b);
    for (int i = 0; i < 4; ++i) {
        float f = gains[i], r = std::min(f * b.fp, 1.0f), ramp = ramps[i];
        for (int s = 0; s < b.n / 2; ++s) {
            ramp = std::min(ramp + boosts[i] * b.rise_speed, 1.0f);
            const float step = b.rise_speed * ramp;
            f *= 1.0f + step * agc.up_push;
            r = r * (1.0f - step) + step;
        }
        const float want = std::min(std::min(std::max(r * b.v, f), 1.0f), b.v);
        EXPECT_EQ(std::bit_cast<uint32_t>(*follower[i]), std::bit_cast<uint32_t>(want)) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(agc.release_ramp[i]), std::bit_cast<uint32_t>(ramp)) << i;
    }
}
