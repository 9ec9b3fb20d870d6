#include "stage/history_ring16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "stage/fft_plans.h"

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

namespace {

// A ring of `length` slots with a bus whose FFT work area the upsampler uses.
struct UpsampledRing {
    explicit UpsampledRing(int length, int factor = 4) {
        setup_fft_plans();
        bus.allocate(fft_work_max());
        ring = std::make_unique<HistoryRing16>(bus, length);
        ring->upsample_factor = factor;
        ring->ring_rate = 44100.0f * static_cast<float>(factor);
    }
    ~UpsampledRing() {
        ring.reset();
        bus.free_work();
        bus.free_buffer();
    }
    BusBuffer bus;
    std::unique_ptr<HistoryRing16> ring;
};

}  // namespace

TEST(HistoryRing16, UpsamplerWritesFramesOf896AfterTheFirst256Pushes) {
    UpsampledRing r(3840000);
    for (int i = 0; i < 255; ++i) r.ring->push_upsampled(1000.0f);
    EXPECT_EQ(r.ring->write_pos, 0);
    r.ring->push_upsampled(1000.0f);
    EXPECT_EQ(r.ring->write_pos, 896);
    for (int i = 0; i < 223; ++i) r.ring->push_upsampled(1000.0f);
    EXPECT_EQ(r.ring->write_pos, 896);
    r.ring->push_upsampled(1000.0f);
    EXPECT_EQ(r.ring->write_pos, 2 * 896);
}

// A plain and an upsampled ring of the same signal read back the same peak:
// the upsampled one stores an eighth and is read with its factor.
TEST(HistoryRing16, PeakOverWindowReadsTheSampleScaleOnBothKinds) {
    UpsampledRing up(3840000);
    UpsampledRing plain(960000, 1);
    for (int i = 0; i < 44100; ++i) {
        const float x = 32767.0f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
        up.ring->push_upsampled(x);
        plain.ring->push_upsampled(x);
    }
    int stored = 0;
    for (int i = 0; i < up.ring->write_pos; ++i) stored = std::max(stored, std::abs(static_cast<int>(up.ring->ring[i])));
    EXPECT_NEAR(stored, 4096, 60);
    for (HistoryRing16* ring : {up.ring.get(), plain.ring.get()}) {
        ring->anchor_pos = ring->write_pos;
        EXPECT_NEAR(ring->peak_over_window(2048, 44100.0f), 32767.0f, 600.0f) << ring->upsample_factor;
    }
    // Only a pushed sample out of range lets an upsampled peak go over full
    // scale.
    for (int i = 0; i < 4410; ++i)
        up.ring->push_upsampled(40000.0f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)));
    up.ring->anchor_pos = up.ring->write_pos;
    EXPECT_GT(up.ring->peak_over_window(2048, 44100.0f), 38000.0f);
}

// The window ends 256 samples before the anchor: with the anchor at 0 on a
// plain ring of 960,000 it starts at 957,696.
TEST(HistoryRing16, PeakWindowStartsBehindTheAnchor) {
    BusBuffer no_bus;
    auto ring = std::make_unique<HistoryRing16>(no_bus, 960000);
    ring->ring_rate = 44100.0f;
    ring->ring[957695] = 9000;
    EXPECT_EQ(ring->peak_over_window(2048, 44100.0f), 0.0f);
    ring->ring[957696 + 2047] = 3000;
    EXPECT_EQ(ring->peak_over_window(2048, 44100.0f), 6000.0f);
    ring->ring[957696] = -5000;
    EXPECT_EQ(ring->peak_over_window(2048, 44100.0f), 10000.0f);
}

// A window that runs over the ring's end continues at its start: plain and
// upsampled rings read exactly the slots of the window on both sides of the
// wrap, and nothing just outside it.
TEST(HistoryRing16, PeakWindowWrapsAroundTheRingsEnd) {
    struct Slot {
        int index;
        int16_t value;
    };
    const struct {
        const char* what;
        int length, factor, anchor;
        std::vector<Slot> inside, outside;
        float peak;  // 2 x the largest inside value x the factor
    } cases[] = {
        // Window 2396 .. 2399, then 0 .. 2043.
        {"plain", 2400, 1, 2300, {{2396, 1000}, {2399, 2000}, {0, 2500}, {2043, 3000}}, {{2395, 9000}, {2044, 9000}},
         6000.0f},
        // Window 9784, 9788 .. 9996, then 0, 4 .. 7972.
        {"upsampled", 10000, 4, 9000, {{9784, 700}, {9996, 1000}, {0, 1200}, {7972, 1500}},
         {{9780, 9000}, {9998, 9000}, {2, 9000}, {7976, 9000}}, 12000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BusBuffer no_bus;
        auto ring = std::make_unique<HistoryRing16>(no_bus, c.length);
        ring->upsample_factor = c.factor;
        ring->ring_rate = 44100.0f * static_cast<float>(c.factor);
        ring->anchor_pos = c.anchor;
        for (const Slot& s : c.outside) ring->ring[s.index] = s.value;
        EXPECT_EQ(ring->peak_over_window(2048, 44100.0f), 0.0f);
        for (const Slot& s : c.inside) ring->ring[s.index] = s.value;
        EXPECT_EQ(ring->peak_over_window(2048, 44100.0f), c.peak);
        // Each inside slot alone is read, the first and last included.
        for (const Slot& s : c.inside) {
            for (const Slot& t : c.inside) ring->ring[t.index] = 0;
            ring->ring[s.index] = s.value;
            EXPECT_EQ(ring->peak_over_window(2048, 44100.0f), 2.0f * s.value * static_cast<float>(c.factor)) << s.index;
        }
    }
}

// The upsampler's vectorised store holds to the plain slot conversion on
// the clamp edges, truncation of both signs, NaN and infinities.
TEST(HistoryRing16, StoreHalvedMatchesTheSlotConversion) {
    std::vector<float> values;
    for (float edge : {65534.0f, 65535.0f, 65536.0f, -65536.0f, -65537.0f, -65538.0f, 0.0f, 1.0f, -1.0f, 3.0f})
        for (float f : {edge, std::nextafter(edge, 1e9f), std::nextafter(edge, -1e9f)}) values.push_back(f);
    for (float f : {NAN, -NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 1e-40f, -1e-40f}) values.push_back(f);
    for (float f = -70000.0f; f < 70000.0f; f += 13.37f) values.push_back(f);
    std::vector<int16_t> slots(values.size());
    HistoryRing16::store_halved(values.data(), slots.data(), static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(slots[i], HistoryRing16::to_slot(values[i] * 0.5f)) << values[i];
}

// A short ring that wraps inside a frame holds the same slots as the tail
// of a long one fed the same signal.
TEST(HistoryRing16, UpsamplerWrapsInsideAFrame) {
    constexpr int short_length = 1000;
    UpsampledRing long_ring(3840000);
    UpsampledRing short_ring(short_length);
    for (int i = 0; i < 256 + 224 * 6; ++i) {
        const float x = 30000.0f * std::sin(0.05f * static_cast<float>(i)) * (i % 7 == 0 ? 1.5f : 1.0f);
        long_ring.ring->push_upsampled(x);
        short_ring.ring->push_upsampled(x);
    }
    const int written = long_ring.ring->write_pos;
    ASSERT_EQ(written, 7 * 896);
    EXPECT_EQ(short_ring.ring->write_pos, written % short_length);
    for (int k = 1; k <= short_length; ++k) {
        const int at = written - k;
        ASSERT_EQ(short_ring.ring->ring[at % short_length], long_ring.ring->ring[at]) << k;
    }
}

// Pushing runs (any lengths, across frames and the ring's end) leaves both
// kinds of ring exactly as one push per value does, out-of-range values and
// NaN included.
TEST(HistoryRing16, RunsOfPushesMatchSinglePushes) {
    std::vector<float> values;
    for (int i = 0; i < 5000; ++i) values.push_back(40000.0f * std::sin(0.031f * static_cast<float>(i)));
    for (int i : {17, 700, 2333}) values[i] = NAN;
    for (int i : {18, 1500}) values[i] = 1e9f;
    const int lengths[] = {1, 255, 256, 3, 224, 1000, 7, 2000, 1254};
    for (int factor : {1, 4}) {
        for (int slots : {3000, 3840000}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " slots " << slots);
            UpsampledRing single(slots, factor);
            UpsampledRing runs(slots, factor);
            for (float x : values) single.ring->push_upsampled(x);
            size_t at = 0;
            for (int n : lengths) {
                runs.ring->push_upsampled_run(values.data() + at, n);
                at += static_cast<size_t>(n);
            }
            ASSERT_EQ(at, values.size());
            EXPECT_EQ(runs.ring->write_pos, single.ring->write_pos);
            EXPECT_EQ(runs.ring->frame_fill, single.ring->frame_fill);
            EXPECT_EQ(runs.ring->current_frame, single.ring->current_frame);
            EXPECT_EQ(runs.ring->in_range_run, single.ring->in_range_run);
            for (int i = 0; i < slots; ++i) ASSERT_EQ(runs.ring->ring[i], single.ring->ring[i]) << i;
        }
    }
}

// The peak holds to the plain largest magnitude over the window's slots on
// rings of any values, the most negative slot included, on both kinds of
// ring and across the ring's end.
TEST(HistoryRing16, PeakMatchesThePlainLargestMagnitude) {
    for (int factor : {1, 4}) {
        for (int anchor : {0, 700, 4999}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " anchor " << anchor);
            constexpr int length = 5000;
            constexpr int count = 700;
            BusBuffer no_bus;
            auto ring = std::make_unique<HistoryRing16>(no_bus, length);
            ring->upsample_factor = factor;
            ring->ring_rate = 44100.0f * static_cast<float>(factor);
            ring->anchor_pos = anchor;
            ring->write_pos = anchor;
            uint32_t state = 99;
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < length; ++i) {
                    state = state * 1664525u + 1013904223u;
                    ring->ring[i] = static_cast<int16_t>(static_cast<int>(state >> 16) % (4000 + 1500 * round) -
                                                         (2000 + 750 * round));
                }
                if (round % 3 == 1) ring->ring[(anchor + 3 * length - factor * (256 + 100)) % length & -factor] = -32768;
                if (round % 3 == 2) ring->ring[(anchor + 3 * length - factor * (256 + 10)) % length & -factor] = 32767;
                // The window: `count` slots `factor` apart ending 256 samples before the anchor.
                long start = anchor - static_cast<long>(factor) * 256 - static_cast<long>(factor) * count;
                start &= -static_cast<long>(factor);
                int largest = 0;
                for (int i = 0; i < count; ++i) {
                    const long slot = ((start + static_cast<long>(factor) * i) % length + length) % length;
                    largest = std::max(largest, std::abs(static_cast<int>(ring->ring[slot])));
                }
                EXPECT_EQ(ring->peak_over_window(count, 44100.0f), static_cast<float>(2 * largest * factor)) << round;
            }
        }
    }
}
