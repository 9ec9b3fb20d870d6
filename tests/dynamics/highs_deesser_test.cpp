#include "dynamics/highs_deesser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dynamics/block_runner.h"
#include "dynamics/rms_agc.h"

// The highs are limited section by section to the de-esser limit over
// (1 + drive), as a level (RMS x 3.3); the part below the crossover passes
// untouched, and highs under the limit pass too. The result comes back in a
// fresh buffer and the old one returns to the pool.
TEST(HighsDeEsser, LimitsTheHighsToTheLimitOverTheDrive) {
    const struct {
        const char* what;
        float limit, drive, high;
        bool limited;
    } cases[] = {
        {"highs under the limit", 131072.0f, 0.0f, 20000.0f, false},
        {"highs over the limit", 20000.0f, 0.0f, 20000.0f, true},
        {"the drive lowers the limit", 40000.0f, 1.0f, 20000.0f, true},
    };
    for (int order : {9, 12}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", order " << order);
            BlockRunner r(order);
            HighsDeEsser d(r.bus.bus, r.bus.shared.data());
            d.deesser_limit = c.limit;
            d.drive_copy = c.drive;
            bool handed_over = true;
            const std::vector<float> in = stereo_tones(seconds(1.5), {{1000.0, 10000.0f}, {10000.0, c.high}});
            const std::vector<float> out = r.run(in, [&](float* b) {
                float* block = b;
                d.process(&r.context, r.work.floats, &block);
                handed_over = handed_over && block != b && r.pool.claimed_count() == 1;
                return block;
            });
            EXPECT_TRUE(handed_over);
            const long at = seconds(0.5), span = seconds(0.9);
            EXPECT_NEAR(tone_at(out, 0, 1000.0, at, span), 10000.0, 10.0);
            const double high_out = tone_at(out, 0, 10000.0, at, span);
            if (c.limited) {
                // The level of the limited highs: amplitude / sqrt 2 x 3.3.
                const double level = high_out / std::sqrt(2.0) * 1.4142135 * 2.3333333;
                EXPECT_LT(level, 1.02 * c.limit / (1.0 + c.drive));
                EXPECT_GT(level, 0.8 * c.limit / (1.0 + c.drive));
            } else {
                EXPECT_NEAR(high_out, c.high, 0.002 * c.high);
            }
        }
    }
}
