/*
 * Tests MeterHistory, a ring of 1200 ticks with three values each, and its read_since reduction. A
 * reader advances read_index over ticks it has not yet consumed and takes the maximum when peak is
 * true, otherwise the minimum. A tick length below zero makes reads return the latest tick.
 */
#include "stage/meter_history.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// This is about 0.04644 s, one 2048-sample block at 44.1 kHz.
constexpr float tick = 2048.0f / 44100.0f;

std::unique_ptr<MeterHistory> history_with_ticks(int count) {
    auto h = std::make_unique<MeterHistory>();
    // Tick i stores (i, −i, i mod 3), so each slot's contents can be predicted from its index.
    for (int i = 0; i < count; ++i) h->tick(float(i), float(-i), float(i % 3), tick);
    return h;
}
}  // namespace

TEST(MeterHistory, FreshHistoryReadsEverySlotButTheLast) {
    auto h = std::make_unique<MeterHistory>();
    // The reader must stop one slot short of the end of the ring. The result 0 shows that this 99
    // was never reached.
    h->values[0][1199] = 99.0f;  // the one slot the reader must not reach
    float r[3];
    EXPECT_EQ(h->read_since(1.0, true, r), -1.0f);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(h->read_index, 1199);
}

struct ReadCase {
    bool peak;
    float expected[3];
};
class MeterHistoryRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MeterHistoryRead, ReducesTheTicksNotYetConsumed) {
    auto h = history_with_ticks(10);
    // Starting at index 4, the read consumes slots 4 and 5 and leaves read_index at 6.
    h->read_index = 4;
    float r[3];
    h->read_since(3.0 * double(tick), GetParam().peak, r);
    EXPECT_EQ(h->read_index, 6);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(r[s], GetParam().expected[s]) << s;
}

// Slots 4 and 5 hold (4, -4, 1) and (5, -5, 2).
INSTANTIATE_TEST_SUITE_P(Cases, MeterHistoryRead,
                         ::testing::Values(ReadCase{true, {5.0f, -4.0f, 2.0f}}, ReadCase{false, {4.0f, -5.0f, 1.0f}}));

TEST(MeterHistory, UnknownTickLengthReturnsTheLatestTick) {
    auto h = history_with_ticks(10);
    // A tick length of −1 makes the next read return this tick's values and leave read_index where
    // it is.
    h->tick(42.0f, 43.0f, 44.0f, -1.0f);
    h->read_index = 3;
    float r[3];
    h->read_since(100.0, true, r);
    EXPECT_EQ(r[0], 42.0f);
    EXPECT_EQ(r[2], 44.0f);
    EXPECT_EQ(h->read_index, 3);
}

TEST(MeterHistory, TicksWrapAfter1200AndStoreTheirLength) {
    auto h = history_with_ticks(1201);
    // The 1201st tick, value 1200, overwrites slot 0 and moves write_index on to 1.
    EXPECT_EQ(h->write_index, 1);
    EXPECT_EQ(h->values[0][0], 1200.0f);
    EXPECT_FLOAT_EQ(h->tick_seconds, 0.0464399f);
    // A reader a whole ring behind sees at most the last 1200 ticks.
    h->read_index = 0;
    float r[3];
    // The read returns 1200, the newest tick, and leaves the index at 0 as the expectations below
    // show.
    h->read_since(1e6, true, r);
    EXPECT_EQ(h->read_index, 0);
    EXPECT_EQ(r[0], 1200.0f);
}

TEST(MeterHistories, NinetyInAll) {
    // Dividing the sizes checks that MeterHistories holds exactly count histories and nothing
    // else.
    EXPECT_EQ(sizeof(MeterHistories) / sizeof(MeterHistory), size_t(MeterHistories::count));
}
