#include "engine/history_ring16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/fft_specs.h"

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
        setup_fft_specs();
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
