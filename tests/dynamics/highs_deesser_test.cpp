#include "dynamics/highs_deesser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dynamics/block_runner.h"
#include "dynamics/rms_agc.h"

namespace {

constexpr long seconds(double s) { return static_cast<long>(s * 44100.0); }

// A 1 kHz tone at `low` and a 10 kHz tone at `high`, both channels.
std::vector<float> low_and_high(long frames, float low, float high) {
    std::vector<float> x(2 * frames);
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        x[2 * i] = x[2 * i + 1] =
            low * float(std::sin(2 * M_PI * 1000.0 * t)) + high * float(std::sin(2 * M_PI * 10000.0 * t));
    }
    return x;
}

double tone(const std::vector<float>& x, double hz, long from, long span) {
    return tone_amplitude(x.data() + 2 * from, 0, static_cast<int>(span), hz * static_cast<double>(span) / 44100.0);
}

}  // namespace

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
            const std::vector<float> in = low_and_high(seconds(1.5), 10000.0f, c.high);
            const std::vector<float> out = r.run(in, [&](float* b) {
                float* block = b;
                d.process(&r.context, r.work.floats, &block);
                handed_over = handed_over && block != b && r.pool.claimed_count() == 1;
                return block;
            });
            EXPECT_TRUE(handed_over);
            const long at = seconds(0.5), span = seconds(0.9);
            EXPECT_NEAR(tone(out, 1000.0, at, span), 10000.0, 10.0);
            const double high_out = tone(out, 10000.0, at, span);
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
