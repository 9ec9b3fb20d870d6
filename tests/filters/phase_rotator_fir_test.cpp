// The phase rotator FIR's block run against the plain one-interleaved-
// sample-at-a-time form: same outputs, input copy and delay lines, bit for
// bit.
#include "filters/phase_rotator_fir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "filters/filter_fixture.h"
#include "filters/phase_rotator_convolver.h"
#include "filters/rotator_fir_core.h"
#include "stage/block_context.h"
#include "stage/scratch_pool.h"
#include "stage/window_masks.h"
#include "support/block_geometry.h"

namespace {

// The block as the serial form runs it, through filtered(), the state put
// back after the tail.
void plain_block(RotatorFirCore& core, const BlockContext& context, float* block) {
    const int total = 2 * context.frames, head = 2 * context.length, tail_start = total - 2 * context.overlap;
    const WindowMasks& w = *context.windows;
    float* copy = core.input_copy;
    for (int k = 0; k < head; ++k) {
        const float x = block[k];
        const float joined = copy[tail_start + k] * w.hp_carry_window[tail_start + k] + x * w.hp_carry_window[k];
        copy[k] = x;
        block[k] = core.filtered(joined) * w.analysis_window[k];
    }
    for (int k = head; k < tail_start; ++k) {
        copy[k] = block[k];
        block[k] = core.filtered(block[k]);
    }
    core.save_state();
    for (int k = tail_start; k < total; ++k) {
        copy[k] = block[k];
        block[k] = core.filtered(block[k] * w.hp_pre_window[k]) * w.analysis_window[k];
    }
    core.restore_state();
}

bool same_float_bits(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * n) == 0; }

}  // namespace

// Random taps and inputs over enough blocks to wrap the line, with look
// values from none (one tap) to the largest, odd and even tap counts, and
// geometries with and without a middle segment.
TEST(PhaseRotatorFir, BlockRunMatchesTheSerialFormBitForBit) {
    struct Geometry {
        int order, length;
    };
    struct Look {
        int ahead, back;
    };
    std::mt19937 random(99);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    TestBus t;
    for (Geometry g : {Geometry{9, 256}, Geometry{10, 256}, Geometry{10, 512}})
        for (Look look : {Look{0, 0}, Look{1, 0}, Look{20, 112}, Look{33, 0}, Look{100, 400}, Look{2048, 2047}}) {
            PhaseRotatorConvolver model(t.bus);
            model.sample_rate = 44100.0f;
            model.set_order(g.order);
            model.design_phase();
            WindowMasks masks;
            ScratchPool pool;
            BlockContext context{&masks, &pool};
            set_overlap_windows(context, g.order, g.length);
            std::vector<float> work(4 * 4096, 0.0f);
            auto fir = std::make_unique<PhaseRotatorFir>();
            fir->build_taps(&context, work.data(), &model);  // the taps stay current from here on
            auto plain = std::make_unique<RotatorFirCore>();
            RotatorFirCore& fast = *fir->core;
            for (RotatorFirCore* core : {&fast, plain.get()}) {
                core->lookahead = look.ahead;
                core->lookback = look.back;
            }
            for (float& x : fast.taps) x = uniform(random);
            std::copy(std::begin(fast.taps), std::end(fast.taps), plain->taps);
            for (int block = 0; block < 10; ++block) {
                std::vector<float> samples(2 * context.frames);
                for (float& x : samples) x = uniform(random);
                std::vector<float> expected = samples;
                fir->process(&context, work.data(), samples.data(), &model);
                plain_block(*plain, context, expected.data());
                const auto where = ::testing::Message() << "order " << g.order << ", look " << look.ahead << "/"
                                                        << look.back << ", block " << block;
                ASSERT_TRUE(same_float_bits(samples.data(), expected.data(), static_cast<int>(samples.size()))) << where;
                ASSERT_TRUE(same_float_bits(&fast.lines[0][0], &plain->lines[0][0], 2 * 4096)) << where;
                ASSERT_TRUE(same_float_bits(fast.input_copy, plain->input_copy, RotatorFirCore::input_copy_floats)) << where;
                ASSERT_EQ(fast.write_pos, plain->write_pos) << where;
                ASSERT_EQ(fast.channel, plain->channel) << where;
            }
        }
}
