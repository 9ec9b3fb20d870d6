// The split-filter runner's two paths. With a kernel that scales each
// channel by a constant (bins and frame means alike), both paths must give
// that scaled block back, sample for sample: the ring path without any
// shift once its start-up passes are over.
#include "filters/split_filter_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "stage/scratch_pool.h"
#include "filters/filter_fixture.h"
#include "support/temp_log_folder.h"

namespace {

constexpr float left_gain = 0.5f;
constexpr float right_gain = -1.25f;

// A stage whose kernel scales the left channel by 0.5 and the right by
// -1.25 (every bin, the Nyquist bin too), and counts its frames.
class ScalingStage : public SplitFilterRunner {
public:
    ScalingStage(const BusBuffer& bus, float* difference) : SplitFilterRunner(bus, difference, 12) {
        set_order(10);
    }
    int frames_run = 0;

protected:
    void process_spectrum(float* packed) override {
        ++frames_run;
        for (int k = 0; k <= half_size; ++k) {
            packed[4 * k] *= left_gain;
            packed[4 * k + 1] *= left_gain;
            packed[4 * k + 2] *= right_gain;
            packed[4 * k + 3] *= right_gain;
        }
        frame_mean_left *= left_gain;
        frame_mean_right *= right_gain;
    }
};

struct RunnerRig {
    TestBus t;
    std::vector<float> difference = std::vector<float>(16384, 0.0f);
    std::unique_ptr<ScalingStage> stage = std::make_unique<ScalingStage>(t.bus, difference.data());
    ScratchPool pool;
    std::vector<float> scratch = std::vector<float>(33024, 0.0f);

    // One block through the ring path; returns the result.
    std::vector<float> ring(const std::vector<float>& in, int block_order, bool diff) {
        pool.empty();
        float* block = pool.claim("incoming");
        std::copy(in.begin(), in.end(), block);
        stage->run_ring(&pool, &block, block_order, diff);
        EXPECT_EQ(pool.claimed_count(), 1);
        return std::vector<float>(block, block + in.size());
    }
};

std::vector<float> scaled(const std::vector<float>& x) {
    std::vector<float> y(x);
    for (size_t i = 0; i < y.size(); i += 2) {
        y[i] *= left_gain;
        y[i + 1] *= right_gain;
    }
    return y;
}

}  // namespace

// Block order 11 at stage order 10: after the first call (which starts the
// rings: silence, then the priming copies, then frames), every call runs six
// frames and returns the kernel's result lined up with its block, and a DC
// offset passes through the frame means. Difference mode then returns
// silence for the identity.
TEST(SplitFilterRunner, RingPathReturnsTheKernelsResultWithoutShift) {
    RunnerRig r;
    const int floats = 2 << 11;
    std::vector<float> first = noise(floats, 8000.0f, 1);
    const std::vector<float> out1 = r.ring(first, 11, false);
    // The first call after construction: silence for at least the first
    // 1024 floats (the first pass).
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(out1[i], 0.0f) << i;

    for (unsigned seed = 2; seed < 5; ++seed) {
        std::vector<float> in = noise(floats, 8000.0f, seed);
        for (size_t i = 0; i < in.size(); i += 2) in[i] += 1500.0f;  // a DC offset on the left
        r.stage->frames_run = 0;
        const std::vector<float> out = r.ring(in, 11, false);
        EXPECT_EQ(r.stage->frames_run, 6);
        EXPECT_LT(max_difference(out, scaled(in)), 0.02) << seed;
    }

    // Difference: the stage's own kernel stays, so the block minus it is the
    // block times (1 - gain).
    const std::vector<float> in = noise(floats, 8000.0f, 7);
    const std::vector<float> out = r.ring(in, 11, true);
    std::vector<float> expected(in);
    for (size_t i = 0; i < in.size(); i += 2) {
        expected[i] -= left_gain * in[i];
        expected[i + 1] -= right_gain * in[i + 1];
    }
    EXPECT_LT(max_difference(out, expected), 0.02);
}

// The direct path at the block's own order gives the same result as the
// ring path: the kernel's, on every frame of the block, in place. Mode
// Difference changes only the first `frames` frames.
TEST(SplitFilterRunner, DirectPathMatchesRingPath) {
    RunnerRig r;
    for (int order : {9, 10, 11, 12}) {
        r.stage->set_order(order);
        const int floats = 2 << order;
        std::vector<float> in = noise(floats, 8000.0f, unsigned(order));
        for (size_t i = 1; i < in.size(); i += 2) in[i] -= 900.0f;
        std::vector<float> block(in);
        r.stage->run_direct(r.scratch.data(), block.data(), 1 << order, SplitFilterRunner::Output::Processed);
        EXPECT_LT(max_difference(block, scaled(in)), 0.02) << order;

        block = in;
        const int frames = (1 << order) / 2;
        r.stage->run_direct(r.scratch.data(), block.data(), frames, SplitFilterRunner::Output::Difference);
        const std::vector<float> want = scaled(in);
        for (int i = 0; i < floats; ++i) {
            const float expected = i < 2 * frames ? in[i] - want[i] : in[i];
            ASSERT_NEAR(block[i], expected, 0.02) << order << " " << i;
        }
    }

    // Ring path at order 10 against the direct path at order 11 on the same
    // block (the ring primed by a first block).
    r.stage->set_order(10);
    r.ring(noise(2 << 11, 8000.0f, 20), 11, false);
    const std::vector<float> in = noise(2 << 11, 8000.0f, 21);
    const std::vector<float> ring = r.ring(in, 11, false);
    r.stage->set_order(11);
    std::vector<float> direct(in);
    r.stage->run_direct(r.scratch.data(), direct.data(), 1 << 11, SplitFilterRunner::Output::Processed);
    EXPECT_LT(max_difference(ring, direct), 0.02);
}

// What the runner cannot serve it logs and leaves alone: a block shorter
// than the stage's frame on the ring path (its frames would read past the
// block), an order beyond the direct path's largest.
TEST(SplitFilterRunner, UnservableBlocksStayUnchanged) {
    TempLogFolder log;
    RunnerRig r;
    r.stage->set_order(11);
    const std::vector<float> in = noise(2 << 10, 8000.0f, 3);
    const std::vector<float> out = r.ring(in, 10, false);
    EXPECT_EQ(out, in);
    EXPECT_EQ(r.stage->frames_run, 0);
    EXPECT_NE(log.log_text().find("SplitFilterRunner::run_ring"), std::string::npos);

    r.stage->set_order(13);
    std::vector<float> block = noise(2 << 13, 8000.0f, 4);
    const std::vector<float> before(block);
    r.stage->run_direct(r.scratch.data(), block.data(), 1 << 13, SplitFilterRunner::Output::Processed);
    EXPECT_EQ(block, before);
}
