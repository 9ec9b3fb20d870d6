// The band gain computer's hop meters on levels the detector cannot give.
#include "dynamics/band_gain_computer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "dynamics/band_gain_law.h"

// A NaN level takes the follower to NaN; the histogram then counts the
// block in its first bin instead of at an index outside it, one at a time
// and side by side.
TEST(BandGainComputer, NanGainCountsInTheFirstHistogramBin) {
    BandGainLaw law;
    law.update(6.0f, 4.0f, 3000.0f);
    GainComputerSetup k;
    k.attack = 0.3f;
    k.release = 0.01f;
    k.hold_step = 1.0f;
    k.gate_factor = 1.0f / 512.0f;
    k.limit = 20000.0f;
    constexpr int n = 64, l = 16;
    for (bool side_by_side : {false, true}) {
        std::vector<float> main(n, std::numeric_limits<float>::quiet_NaN()), fast(n, 10.0f), block(n, 1.0f),
            gain(n), amount(n);
        GainFollowerState state;
        state.gain = 0.5f;
        float at_hop = 0.0f, blended = 0.0f, limiter_min = 1.0f;
        uint64_t histogram[GainChannelMeters::histogram_bins + 1] = {};
        Random15 random(7);
        GainChannel ch;
        ch.setup = &k;
        ch.law = &law;
        ch.state = &state;
        ch.rows = GainChannelRows{main.data(), fast.data(), block.data(), gain.data(), amount.data(), nullptr};
        ch.meters = GainChannelMeters{&at_hop, &blended, &limiter_min, histogram, &random};
        if (side_by_side)
            compute_channel_gains(&ch, 1, n, l);
        else
            compute_channel_gain(k, law, state, ch.rows, ch.meters, n, l, false);
        EXPECT_NE(at_hop, at_hop) << side_by_side;
        EXPECT_EQ(histogram[0], 1u) << side_by_side;
        EXPECT_EQ(histogram[GainChannelMeters::histogram_bins], 1u) << side_by_side;
    }
}
