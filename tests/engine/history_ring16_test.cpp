#include "engine/history_ring16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
struct PushCase {
    float in;
    int16_t stored;
};
class HistoryRingPush : public ::testing::TestWithParam<PushCase> {};
}  // namespace

TEST_P(HistoryRingPush, StoresHalfClampedAndTruncated) {
    BusBuffer no_bus;
    auto ring = std::make_unique<HistoryRing16>(no_bus, 8);
    ring->push(GetParam().in);
    EXPECT_EQ(ring->ring[0], GetParam().stored);
    EXPECT_EQ(ring->write_pos, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryRingPush,
                         ::testing::Values(PushCase{70000.0f, 32767}, PushCase{-70000.0f, -32768},
                                           PushCase{3.9f, 1}, PushCase{-3.9f, -1}, PushCase{40000.0f, 20000},
                                           PushCase{65535.0f, 32767}, PushCase{-65536.0f, -32768},
                                           PushCase{NAN, -32768}, PushCase{INFINITY, 32767}));

TEST(HistoryRing16, WrapsAndOverwritesTheOldest) {
    BusBuffer no_bus;
    auto ring = std::make_unique<HistoryRing16>(no_bus, 3);
    for (float x : {2.0f, 4.0f, 6.0f, 8.0f}) ring->push(x);
    EXPECT_EQ(ring->write_pos, 1);
    EXPECT_EQ(ring->ring[0], 4);
    EXPECT_EQ(ring->ring[1], 2);
    EXPECT_EQ(ring->ring[2], 3);
    EXPECT_EQ(ring->upsample_factor, 1);
}
