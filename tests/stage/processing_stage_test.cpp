#include "stage/processing_stage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

TEST(ProcessingStage, StartsWithTheBaseGeometryAndSetsTheCrossfadeFlag) {
    crossfade_tables_pending.store(false);
    auto s = std::make_unique<ProcessingStage>();
    EXPECT_TRUE(crossfade_tables_pending.load());
    EXPECT_EQ(s->order, 13);
    EXPECT_EQ(s->frame_size, 8192);
    EXPECT_EQ(s->hop, 1024);
    EXPECT_EQ(s->input_offset, 14272);
    EXPECT_EQ(s->history_floats, 14336);
    EXPECT_EQ(s->tail_floats, 12288);
    EXPECT_EQ(s->ring_length, 14338);
    EXPECT_EQ(s->ring_end, 14337);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.get()) % 64, 0u);
}

struct LayoutCase {
    int order;
    int hop_shift;
    int hop, input_offset, history_floats, ring_length, tail_floats;
};
class StageLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StageLayout, FrameOrderSetsTheGeometry) {
    const LayoutCase& c = GetParam();
    auto s = std::make_unique<ProcessingStage>();
    s->hop_shift = c.hop_shift;
    s->frame_pos = s->ring_write = s->ring_read_step = 7;
    s->set_frame_order(c.order);
    EXPECT_EQ(s->frame_size, 1 << c.order);
    EXPECT_EQ(s->frame_mask, (1 << c.order) - 1);
    EXPECT_EQ(s->half_size, 1 << (c.order - 1));
    EXPECT_EQ(s->half_mask, (1 << (c.order - 1)) - 1);
    EXPECT_EQ(s->block_multiple, 8);
    EXPECT_EQ(s->hop, c.hop);
    EXPECT_EQ(s->input_offset, c.input_offset);
    EXPECT_EQ(s->history_floats, c.history_floats);
    EXPECT_EQ(s->ring_length, c.ring_length);
    EXPECT_EQ(s->ring_end, c.ring_length - 1);
    EXPECT_EQ(s->tail_floats, c.tail_floats);
    EXPECT_EQ(s->frame_pos, 0);
    EXPECT_EQ(s->ring_write, 0);
    EXPECT_EQ(s->ring_read_step, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StageLayout,
                         ::testing::Values(LayoutCase{8, 0, 128, 512, 256, 258, 0},
                                           LayoutCase{11, 0, 1024, 4096, 2048, 2050, 0},
                                           LayoutCase{13, 2, 1024, 16384, 14336, 14338, 12288},
                                           LayoutCase{12, 1, 1024, 8192, 6144, 6146, 4096}));

TEST(ProcessingStage, CrossfadeRampRisesAsARaisedCosine) {
    auto s = std::make_unique<ProcessingStage>();
    std::vector<float> ramp(1024, -1.0f);
    s->ramp_table = ramp.data();
    s->build_crossfade_ramp();
    for (int i = 0; i <= 102; ++i) ASSERT_EQ(ramp[i], 0.0f) << i;
    EXPECT_GT(ramp[103], 0.0f);
    EXPECT_NEAR(ramp[512], 0.5f, 1e-6f);
    EXPECT_LT(ramp[921], 1.0f);
    for (int i = 922; i < 1024; ++i) ASSERT_EQ(ramp[i], 1.0f) << i;
    s->ramp_steep = 1;  // from a quarter over half the hop
    s->build_crossfade_ramp();
    EXPECT_EQ(ramp[256], 0.0f);
    EXPECT_NEAR(ramp[512], 0.5f, 1e-6f);
    EXPECT_EQ(ramp[768], 1.0f);
    s->ramp_table = nullptr;
}

TEST(ProcessingStage, EndOfBlockAppendsPairsAndWraps) {
    auto s = std::make_unique<ProcessingStage>();  // base geometry: 14336 floats into a ring of 14338
    std::vector<float> block(s->history_floats), ring(s->ring_length, 0.0f);
    s->block_buffer = block.data();
    s->history_ring = ring.data();
    for (int call = 0; call < 3; ++call) {
        for (int i = 0; i < s->history_floats; ++i) block[i] = float(call * 100000 + i);
        s->end_of_block();
    }
    // 3 x 14336 floats written: the position moved on by that much, modulo 14338.
    EXPECT_EQ(s->ring_write, (3 * 14336) % 14338);
    // The newest float is just before the write position; pairs stay together
    // (left at even distance from the newest right).
    const int newest = (s->ring_write + s->ring_length - 1) % s->ring_length;
    EXPECT_EQ(ring[newest], float(200000 + 14335));
    EXPECT_EQ(ring[(newest + s->ring_length - 1) % s->ring_length], float(200000 + 14334));
    s->block_buffer = nullptr;
    s->history_ring = nullptr;
}

TEST(ProcessingStage, AttachBusSeesTheThreeRegions) {
    BusBuffer bus;
    bus.allocate(1024);
    auto s = std::make_unique<ProcessingStage>();
    s->attach_bus(bus);
    EXPECT_EQ(s->bus_frame, bus.buffer);
    EXPECT_EQ(reinterpret_cast<char*>(s->bus_left_spectrum) - reinterpret_cast<char*>(bus.buffer), 528384);
    EXPECT_EQ(reinterpret_cast<char*>(s->bus_right_spectrum) - reinterpret_cast<char*>(bus.buffer), 790592);
    EXPECT_EQ(s->fft_work, bus.fft_work);
    // The last region (65,552 floats) ends exactly at the end of the buffer.
    s->bus_right_spectrum[65552 - 1] = 1.0f;
    EXPECT_EQ(bus.buffer[BusBuffer::buffer_floats - 1], 1.0f);
    bus.free_work();
    bus.free_buffer();
}

namespace {

// A stage with the streaming rings of an N = 8 frame layout that counts its
// blocks; the base end_of_block appends the input to the output ring.
class CountingStage : public ProcessingStage {
public:
    CountingStage() {
        block_buffer = in.data();
        history_ring = out.data();
        set_frame_order(3);
    }
    void end_of_block() override {
        ++blocks;
        ProcessingStage::end_of_block();
    }
    std::vector<float> in = std::vector<float>(16);
    std::vector<float> out = std::vector<float>(18);
    int blocks = 0;
};

}  // namespace

TEST(ProcessingStage, PushPullStreamsThroughTheStage) {
    CountingStage s;
    ASSERT_EQ(s.history_floats, 8);  // a block is 2N - 2 hop values
    ASSERT_EQ(s.ring_length, 10);
    s.out[9] = 42.0f;
    // Until the first block has run every call returns the last slot.
    for (int i = 1; i <= 7; ++i) {
        float v = static_cast<float>(i);
        s.push_pull(&v);
        EXPECT_EQ(v, 42.0f) << i;
    }
    EXPECT_EQ(s.blocks, 0);
    float v = 8.0f;
    s.push_pull(&v);
    EXPECT_EQ(s.blocks, 1);
    // The buffers were cleared first: the first block comes out as silence.
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(s.ring_end, 0);  // the read position wrapped from the last slot
    std::vector<float> pulled;
    for (int i = 9; i <= 24; ++i) {
        float x = static_cast<float>(i);
        s.push_pull(&x);
        pulled.push_back(x);
    }
    EXPECT_EQ(s.blocks, 3);
    // One value out per value in: silence, then the second block's input,
    // each value a block (8 calls) after it went in.
    EXPECT_EQ(pulled, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16}));
}
