#include "stage/channel_delay.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Feeds an impulse on the first call of each channel (call 1 and call 2) and
// reports, for the odd and the even calls, the index of the call pair at
// which the impulse comes out.
struct Arrival {
    int odd = -1;
    int even = -1;
};

Arrival impulse_arrival(float delay_time, int pairs) {
    auto delay = std::make_unique<ChannelDelay>();
    delay->sample_rate = 44100.0f;
    delay->delay_time = delay_time;
    Arrival a;
    for (int p = 0; p < pairs; ++p) {
        delay->process(p == 0 ? 1.0f : 0.0f);  // odd call
        if (delay->delay_output == 1.0f && a.odd < 0) a.odd = p;
        delay->process(p == 0 ? 2.0f : 0.0f);  // even call
        if (delay->delay_output == 2.0f && a.even < 0) a.even = p;
    }
    return a;
}

}  // namespace

struct DelayCase {
    float seconds;
    int odd_delay;   // pairs by which the odd (left) calls come out late
    int even_delay;  // the same for the even (right) calls
};

class ChannelDelayTable : public ::testing::TestWithParam<DelayCase> {};

TEST_P(ChannelDelayTable, DelaysTheChannelTheSignSelects) {
    const DelayCase& c = GetParam();
    const Arrival a = impulse_arrival(c.seconds, 18000);
    EXPECT_EQ(a.odd, c.odd_delay);
    EXPECT_EQ(a.even, c.even_delay);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelDelayTable,
                         ::testing::Values(DelayCase{0.001f, 44, 0},      // trunc(0.001 x 44100)
                                           DelayCase{-0.001f, 0, 44},
                                           DelayCase{0.0f, 0, 0},
                                           DelayCase{0.0000226f, 0, 0},   // below one sample
                                           DelayCase{0.4f, 17639, 0},     // 17640 clamps to the maximum
                                           DelayCase{-1.0f, 0, 17639}));

TEST(ChannelDelay, ParityCountsOwnCallsAndClearKeepsTheLine) {
    auto delay = std::make_unique<ChannelDelay>();
    delay->sample_rate = 44100.0f;
    delay->delay_time = 0.001f;
    delay->process(5.0f);  // odd call: delayed, stored 44 ahead
    EXPECT_EQ(delay->call_parity, 1);
    delay->clear();
    EXPECT_EQ(delay->delay_time, 0.0f);
    EXPECT_EQ(delay->delay_output, 0.0f);
    EXPECT_EQ(delay->call_parity, 1);
    EXPECT_EQ(delay->delay_write_pos, 1);
    EXPECT_EQ(delay->delay_line[44], 5.0f);
    delay->process(7.0f);  // even call, delay time 0: passes
    EXPECT_EQ(delay->delay_output, 7.0f);
}
