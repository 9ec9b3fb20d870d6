#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "stage/processing_stage.h"
#include "support/temp_log_folder.h"

namespace {

// What a test stage does to each frame it is given.
enum class Action { keep, double_it, silence, take_second };

class FrameStage : public ProcessingStage {
public:
    explicit FrameStage(Action a) : action(a) {}
    void process_block(ScratchPool*, float*, float* in, float* out, float* in2, int count, FrameForm mode,
                       SecondInput) override {
        ++calls;
        last_count = count;
        last_mode = static_cast<int>(mode);
        for (int i = 0; i < count; ++i) {
            switch (action) {
                case Action::keep: out[i] = in[i]; break;
                case Action::double_it: out[i] = 2.0f * in[i]; break;
                case Action::silence: out[i] = 0.0f; break;
                case Action::take_second: out[i] = in2[i]; break;
            }
        }
    }
    Action action;
    int calls = 0, last_count = 0, last_mode = -1;
};

std::vector<float> random_block(int floats, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-10000.0f, 10000.0f);
    std::vector<float> x(floats);
    for (float& v : x) v = d(gen);
    return x;
}

struct RunnerResult {
    std::vector<float> src, dst;
    int lead = 0, tail = 0;
};

RunnerResult run(FrameStage& stage, int stage_order, int block_order, int lead, int tail, int fade_in, int fade_out,
        const std::vector<float>* second = nullptr) {
    stage.set_frame_order(stage_order);
    RunnerResult r;
    r.src = random_block(2 << block_order, 4);
    r.dst.assign(r.src.size(), -99999.0f);
    r.lead = lead;
    r.tail = tail;
    std::vector<float> src2 = second ? *second : r.src;
    stage.process_overlapped(nullptr, nullptr, r.src.data(), src2.data(), block_order, r.dst.data(), &r.lead,
                             &r.tail, 0, 0, fade_in, fade_out);
    return r;
}

}  // namespace

TEST(OverlappedRunner, CrossfadeTablesHoldTheRisingHalfSine) {
    for (int i = 1; i <= 11; ++i) {
        const float* t = crossfade_table(i);
        const int size = 1 << i;
        for (int j = 0; j < size / 2; ++j) {
            ASSERT_NEAR(t[2 * j], std::sin(M_PI * j / size), 1e-6) << i << " " << j;
            ASSERT_EQ(t[2 * j + 1], t[2 * j]);
        }
    }
}

// With a stage that changes nothing, the sine windows of analysis and
// synthesis add up to 1 and the block comes back, for short and long blocks
// and the smallest and largest stage orders.
TEST(OverlappedRunner, IdentityStageReturnsTheSource) {
    struct Case {
        int k, b;
    };
    for (Case c : {Case{1, 1}, Case{1, 4}, Case{5, 9}, Case{8, 12}, Case{11, 11}, Case{11, 13}}) {
        crossfade_tables_pending.store(true);
        FrameStage stage(Action::keep);
        const RunnerResult r = run(stage, c.k, c.b, 0, 0, 0, 0);
        EXPECT_FALSE(crossfade_tables_pending.load());
        EXPECT_EQ(stage.calls, (1 << (c.b - c.k + 1)) - 1) << c.k << " " << c.b;
        EXPECT_EQ(stage.last_count, 2 << c.k);
        EXPECT_EQ(stage.last_mode, static_cast<int>(FrameForm::Samples));
        EXPECT_EQ(r.lead, 0);
        EXPECT_EQ(r.tail, 0);
        for (size_t i = 0; i < r.src.size(); ++i) ASSERT_NEAR(r.dst[i], r.src[i], 0.01f) << c.k << " " << c.b << " " << i;
    }
}

// A block as long as the stage's frame runs one frame without any window;
// only the one-frame crossfades at both ends restore the source.
TEST(OverlappedRunner, OneFrameBlockIsNotWindowed) {
    FrameStage stage(Action::double_it);
    const RunnerResult r = run(stage, 8, 8, 0, 0, 0, 0);
    EXPECT_EQ(stage.calls, 1);
    const int frames = 256;
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(r.dst[c], r.src[c]);
        EXPECT_EQ(r.dst[2 * (frames - 1) + c], r.src[2 * (frames - 1) + c]);
    }
    for (int i = 2; i < 2 * (frames - 1); ++i) ASSERT_EQ(r.dst[i], 2.0f * r.src[i]) << i;
}

// The fades blend from the source into the result over fade/10 frames
// (1 to 128); the processed side gets the second input, the fades never.
TEST(OverlappedRunner, FadesBlendFromTheSource) {
    struct Case {
        int fade_in, fade_out, in_frames, out_frames;
    };
    for (Case c : {Case{0, -30, 1, 1}, Case{1280, 50, 128, 5}, Case{5000, 19, 128, 1}}) {
        FrameStage stage(Action::silence);
        const RunnerResult r = run(stage, 6, 10, 0, 0, c.fade_in, c.fade_out);
        const int frames = 1024;
        for (int p = 0; p < frames; ++p) {
            float expected = 0.0f;
            if (p < c.in_frames) expected = r.src[2 * p] * (1.0f - float(p) / c.in_frames);
            const int q = frames - 1 - p;
            if (q < c.out_frames) expected = r.src[2 * p] * (1.0f - float(q) / c.out_frames);
            ASSERT_NEAR(r.dst[2 * p], expected, 0.05f) << c.fade_in << " " << p;
        }
    }
    FrameStage second(Action::take_second);
    const std::vector<float> other = random_block(2 << 10, 99);
    const RunnerResult r = run(second, 6, 10, 0, 0, 0, 0, &other);
    EXPECT_EQ(r.dst[0], r.src[0]);
    for (size_t i = 2; i + 2 < r.dst.size(); ++i) ASSERT_NEAR(r.dst[i], other[i], 0.01f) << i;
}

// Lead and tail that leave a span of no whole number of hops are widened
// symmetrically, moved back inside the block and written back; floats
// outside the framed span are left to the fades.
TEST(OverlappedRunner, LeadAndTailAreWidenedToWholeHops) {
    struct Case {
        int lead, tail, lead_used, tail_used;
    };
    // Stage order 6 (128 floats a frame, hop 64) on a block of 2048 floats.
    // The last case leaves an odd span of 7 floats: widened to one hop it
    // still ends with a whole frame.
    for (Case c : {Case{100, 50, 89, 39}, Case{0, 10, 0, 0}, Case{64, 64, 64, 64}, Case{3, 1910, 0, 1856}}) {
        FrameStage stage(Action::keep);
        const RunnerResult r = run(stage, 6, 10, c.lead, c.tail, 0, 0);
        EXPECT_EQ(r.lead, c.lead_used) << c.lead << " " << c.tail;
        EXPECT_EQ(r.tail, c.tail_used) << c.lead << " " << c.tail;
        const int end = 2048 - r.tail;
        for (int i = 0; i < 2048; ++i) {
            const bool fade = i < 2 || i >= 2046;
            if (i >= r.lead && i < end) {
                ASSERT_NEAR(r.dst[i], r.src[i], 0.01f) << i;
            } else if (!fade) {
                ASSERT_EQ(r.dst[i], -99999.0f) << i;
            }
        }
    }
}

// A stage frame longer than the block, or beyond the frame buffers, is not
// run: the block is copied and the fault logged. The order setter for
// overlapped runs keeps the stage within both limits.
TEST(OverlappedRunner, StageOrderAboveTheBlockOrderIsRefused) {
    TempLogFolder log;
    FrameStage stage(Action::silence);
    const RunnerResult r = run(stage, 9, 8, 0, 0, 0, 0);
    EXPECT_EQ(stage.calls, 0);
    EXPECT_EQ(r.dst, r.src);
    EXPECT_NE(log.log_text().find("process_overlapped"), std::string::npos);

    struct Case {
        int k, b, used;
    };
    for (Case c : {Case{12, 13, 11}, Case{9, 8, 8}, Case{5, 12, 5}, Case{0, 12, 1}}) {
        stage.set_overlapped_order(c.k, c.b);
        EXPECT_EQ(stage.order, c.used) << c.k << " " << c.b;
        EXPECT_EQ(stage.frame_size, 1 << c.used);
    }
}
